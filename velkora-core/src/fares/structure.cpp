/*
 * Checks a fare structure and reports the first failure as a message text, or nothing when it
 * passes. The small checks for presence, fare value and type reference return an optional message,
 * so validate_fare_structure can chain them and return at the first one that is filled. The rows
 * of fares_per_type come before the other two tables because they fill the set of known types that
 * legs and route fare types are looked up in. check_fare_structure wraps the same result as a
 * CoreError.
 */
#include "fares/structure.hpp"

#include <cmath>

#include "base/text.hpp"
#include "numerics/number_text.hpp"

namespace velkora {

namespace {

// The row number is printed as passed in, so callers with a zero-based index add 1: index 1 of
// fares_per_type gives "fare_structure$fares_per_type row 2: ".
std::string row_prefix(std::string_view table, size_t row) {
  return "fare_structure$" + std::string(table) + " row " + std::to_string(row) + ": ";
}

std::optional<std::string> check_present(std::string_view table, std::string_view field, size_t row,
                                         const std::optional<std::string>& value) {
  // Tests presence, not content, so an empty text passes.
  if (value) return std::nullopt;
  return row_prefix(table, row) + std::string(field) + " is missing";
}

}  // namespace

std::string quoted_optional_fare_text(const std::optional<std::string>& s) {
  return s ? quoted_fare_text(*s) : std::string("\"NA\"");
}

std::optional<std::string> check_fare_value(std::string_view table, size_t row, double fare) {
  // isfinite turns away NaN and both infinities, which leaves the comparison to refuse negative
  // numbers.
  if (std::isfinite(fare) && fare >= 0) return std::nullopt;
  return row_prefix(table, row) + "fares must be finite and >= 0, got " + plain_number_text(fare);
}

std::optional<std::string> check_fare_type_ref(const FareTypeSet& types, std::string_view table,
                                               std::string_view field, size_t row,
                                               const std::optional<std::string>& value) {
  // Must come first: the lines below dereference value.
  if (auto e = check_present(table, field, row, value)) return e;
  if (types.contains(*value)) return std::nullopt;
  return row_prefix(table, row) + std::string(field) + " " + quoted_fare_text(*value) +
         " is not a type of fares_per_type";
}

std::optional<std::string> validate_fare_structure(const FareStructure& s) {
  const std::pair<const char*, double> settings[] = {
      {"max_discounted_transfers", s.max_discounted_transfers},
      {"transfer_time_allowance", s.transfer_time_allowance},
      {"fare_cap", s.fare_cap},
  };
  // Written as a negated >= because a comparison with NaN is false; value < 0 would let NaN
  // through.
  for (const auto& [name, value] : settings)
    if (!(value >= 0))
      return "fare_structure$" + std::string(name) + " must be a number >= 0, got " + plain_number_text(value);

  FareTypeSet types;
  for (size_t i = 0; i < s.fares_per_type.size(); ++i) {
    const FareTypeRow& r = s.fares_per_type[i];
    if (auto e = check_present("fares_per_type", "type", i + 1, r.type)) return e;
    // insert reports false in second when an equal text is already in the set, so the later of two
    // equal rows is the one that fails, before its fare is looked at.
    if (!types.insert(*r.type).second)
      return "fare_structure$fares_per_type: type " + quoted_fare_text(*r.type) + " is repeated";
    if (auto e = check_fare_value("fares_per_type", i + 1, r.fare)) return e;
  }

  for (size_t i = 0; i < s.fares_per_transfer.size(); ++i) {
    const FareTransferRow& r = s.fares_per_transfer[i];
    if (auto e = check_fare_type_ref(types, "fares_per_transfer", "first_leg", i + 1, r.first_leg)) return e;
    if (auto e = check_fare_type_ref(types, "fares_per_transfer", "second_leg", i + 1, r.second_leg)) return e;
    if (auto e = check_fare_value("fares_per_transfer", i + 1, r.fare)) return e;
  }

  for (size_t i = 0; i < s.fares_per_route.size(); ++i) {
    const RouteFareRow& r = s.fares_per_route[i];
    // Holds pointers so that the optional texts are not copied for each route; the order of the
    // entries decides which missing column is reported.
    const std::pair<const char*, const std::optional<std::string>*> texts[] = {
        {"agency_id", &r.agency_id},
        {"agency_name", &r.agency_name},
        {"route_id", &r.route_id},
        {"route_short_name", &r.route_short_name},
        {"route_long_name", &r.route_long_name},
        {"mode", &r.mode},
    };
    for (const auto& [field, value] : texts)
      if (auto e = check_present("fares_per_route", field, i + 1, *value)) return e;
    if (auto e = check_fare_value("fares_per_route", i + 1, r.route_fare)) return e;
    if (auto e = check_fare_type_ref(types, "fares_per_route", "fare_type", i + 1, r.fare_type)) return e;
  }
  return std::nullopt;
}

Status<CoreError> check_fare_structure(const FareStructure& s) {
  if (auto e = validate_fare_structure(s)) return err(CoreError::message(std::move(*e)));
  return Unit{};
}

}  // namespace velkora
