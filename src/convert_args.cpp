// Argument parsers shared by several routines, and the output settings.
#include <cstring>

#include "convert_args.h"

namespace vk {

using velkora::err;

// The refused text is quoted unchanged in the error. search_options_from_args uses this for the
// access and the egress mode alike, so the message does not tell which of the two was wrong.
velkora::Result<velkora::StreetMode, RoutineError> parse_street_mode(const std::string& text) {
  if (auto m = velkora::street_mode_from_text(text)) return *m;
  return err(RoutineError("unsupported street mode '" + text + "'"));
}

// Splits at ';' and keeps the order and any duplicates. Empty pieces and the word TRANSIT add
// nothing, so "", ";" and "TRANSIT" all succeed with an empty vector. The first piece that is not
// a known mode ends the parse with an error.
velkora::Result<std::vector<velkora::TransitMode>, RoutineError> parse_transit_modes(
    const std::string& text) {
  std::vector<velkora::TransitMode> modes;
  size_t start = 0;
  while (true) {
    size_t end = text.find(';', start);
    // substr takes a length, not an end. For "A;BC" the first pass has start 0 and end 1 and cuts
    // "A"; the second has start 2 and no further ';' and takes the rest, "BC".
    std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!piece.empty() && piece != "TRANSIT") {
      auto m = velkora::parse_transit_mode(piece);
      if (!m) return err(RoutineError("unknown transit mode '" + piece + "'"));
      modes.push_back(*m);
    }
    // Must come before the step to end + 1: npos + 1 wraps to 0, and the loop would start over at
    // the beginning of the text without end.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return modes;
}

// Starts from the core's defaults and overwrites the fields given here without judging their
// ranges, so it cannot fail.
velkora::StreetOptions street_options_from_args(double walk_speed, double bike_speed,
                                                int32_t max_lts, int32_t max_trip_duration,
                                                int32_t n_threads) {
  velkora::StreetOptions o = velkora::default_street_options();
  o.walk_speed = walk_speed;
  o.bike_speed = bike_speed;
  // A negative value wraps instead of being refused: -1 becomes 4294967295.
  o.max_lts = static_cast<uint32_t>(max_lts);
  o.max_trip_duration = max_trip_duration;
  // Tested before the cast, since a negative count would become a huge size_t. R's NA integer is
  // the smallest int and so ends up as 0 too.
  o.n_threads = n_threads >= 1 ? static_cast<size_t>(n_threads) : 0;
  o.cancel = velkora::new_cancel_flag();
  return o;
}

velkora::Result<velkora::SearchOptions, RoutineError> search_options_from_args(
    const std::string& transit_modes, const std::string& access_mode,
    const std::string& egress_mode, int32_t date, int32_t departure_time, int32_t time_window,
    const std::vector<int32_t>& percentiles, int32_t max_walk_time, int32_t max_bike_time,
    int32_t max_car_time, int32_t max_trip_duration, double walk_speed, double bike_speed,
    int32_t max_lts, int32_t max_rides, int32_t draws_per_minute, bool has_seed, int32_t seed,
    int32_t n_threads) {
  velkora::SearchOptions o = velkora::default_search_options();
  // Each VK_TRY returns from the function on failure, so the modes are settled before any number
  // is stored.
  VK_TRY(o.transit_modes, parse_transit_modes(transit_modes));
  VK_TRY(o.access_mode, parse_street_mode(access_mode));
  VK_TRY(o.egress_mode, parse_street_mode(egress_mode));
  o.date = static_cast<uint32_t>(date);  // a negative date shows as its unsigned value
  o.departure_time = departure_time;
  o.time_window = time_window;
  o.percentiles = percentiles;
  o.max_walk_time = max_walk_time;
  o.max_bike_time = max_bike_time;
  o.max_car_time = max_car_time;
  o.max_trip_duration = max_trip_duration;
  o.walk_speed = walk_speed;
  o.bike_speed = bike_speed;
  o.max_lts = static_cast<uint32_t>(max_lts);
  // The test keeps negative values away from the unsigned cast, where -1 would become
  // 18446744073709551615.
  o.max_rides = max_rides >= 1 ? static_cast<uint64_t>(max_rides) : 0;
  o.draws_per_minute = draws_per_minute;
  if (has_seed) o.seed = seed;
  o.n_threads = n_threads >= 1 ? static_cast<uint64_t>(n_threads) : 0;
  o.cancel = velkora::new_cancel_flag();
  return o;
}

// `name` only labels the messages. R NULL has neither accepted type and is refused, while a vector
// of length 0 gives an empty result; logical_column_r handles NULL before calling this.
velkora::Result<std::vector<bool>, RoutineError> check_no_na(SEXP x, const std::string& name) {
  std::vector<bool> out;
  if (TYPEOF(x) != LGLSXP && TYPEOF(x) != INTSXP)
    return err(RoutineError(name + " must be TRUE or FALSE"));
  R_xlen_t n = Rf_xlength(x);
  out.reserve(static_cast<size_t>(n));
  for (R_xlen_t i = 0; i < n; ++i) {
    // R stores NA_LOGICAL and NA_INTEGER as the same int, so one test below serves both types.
    const int v = TYPEOF(x) == LGLSXP ? logical_elt(x, i) : integer_elt(x, i);
    if (v == NA_LOGICAL) return err(RoutineError(name + " must not hold NA"));
    // Any integer other than 0 counts as true, 2 and -1 included.
    out.push_back(v != 0);
  }
  return out;
}

// NULL and an empty list both give an empty result. Integer vectors are refused rather than
// converted, so list(1:3) is an error while list(c(1, 2, 3)) passes. The lengths of the elements
// are not compared here.
velkora::Result<std::vector<std::vector<double>>, RoutineError> check_opportunities(SEXP list) {
  std::vector<std::vector<double>> out;
  if (TYPEOF(list) == NILSXP) return out;
  if (TYPEOF(list) != VECSXP) return err(RoutineError("opportunities must be double vectors"));
  R_xlen_t n = Rf_xlength(list);
  for (R_xlen_t i = 0; i < n; ++i) {
    SEXP e = VECTOR_ELT(list, i);
    if (TYPEOF(e) != REALSXP) return err(RoutineError("opportunities must be double vectors"));
    DoubleView v = arg_doubles(e);
    out.emplace_back(v.begin(), v.end());
  }
  return out;
}

// ---- output settings ---------------------------------------------------------------------

namespace {

// R's message of the latest error, without the "Error in <call> : " prefix
// and the final line end.
std::string r_error_text() {
  // Copies the text at once, because the buffer belongs to R and a later error overwrites it.
  std::string s = R_curErrorBuf();
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  // Cuts through the first ": ", so "Error in x$a : $ operator is invalid for atomic vectors"
  // becomes "$ operator is invalid for atomic vectors". Without that separator the text stays
  // whole.
  if (s.rfind("Error", 0) == 0) {
    size_t colon = s.find(": ");
    if (colon != std::string::npos) s = s.substr(colon + 2);
  }
  return s;
}

bool is_character(SEXP x) { return TYPEOF(x) == STRSXP; }

// STRING_ELT needs a character vector, so callers test with is_character first.
std::vector<std::string> texts_of(SEXP x) {
  // NA strings read as "NA".
  materialize_strings(x);
  std::vector<std::string> out;
  R_xlen_t n = Rf_xlength(x);
  out.reserve(static_cast<size_t>(n));
  for (R_xlen_t i = 0; i < n; ++i) out.push_back(char_text(STRING_ELT(x, i)));
  return out;
}

}  // namespace

velkora::Result<Protected, RoutineError> list_element(SEXP list, const char* name) {
  // Declared first and therefore destroyed last: the Protected locals below are released while the
  // lock is still held.
  RLock lock(r_api_lock());
  Protected sym(unwind_protect([&] { return Rf_install(name); }));
  SEXP s = sym.get();
  // Builds the call `$`(list, name). The name goes in as a symbol because `$` does not evaluate
  // its second argument.
  Protected call(unwind_protect([&] { return Rf_lang3(R_DollarSymbol, list, s); }));
  SEXP c = call.get();
  int error = 0;
  // R_tryEvalSilent traps an R error and reports it through `error`. The value is unprotected
  // until the return wraps it, so no R allocation may be placed in between.
  SEXP value = unwind_protect([&] { return R_tryEvalSilent(c, R_BaseEnv, &error); });
  if (error) return err(RoutineError(r_error_text()));
  return Protected(value);
}

// An absent element reads as NULL and gets the "must be a character vector" message. When `$`
// itself fails, R's own text is passed on, unlike in output_strings.
velkora::Result<std::vector<std::string>, RoutineError> output_ids(SEXP list, const char* name) {
  VK_TRY(Protected e, list_element(list, name));
  if (!is_character(e))
    return err(RoutineError(std::string("output$") + name + " must be a character vector"));
  return texts_of(e);
}

// Reads dir, then from_ids, then to_ids; the first that fails decides the error. NULL is a success
// without a value, so callers must tell "no output asked for" from an error.
velkora::Result<std::optional<Output>, RoutineError> output_from_robj(SEXP output) {
  if (TYPEOF(output) == NILSXP) return std::optional<Output>();
  if (TYPEOF(output) != VECSXP) return err(RoutineError("output must be NULL or a list"));
  Output o;
  {
    VK_TRY(Protected d, list_element(output, "dir"));
    // An unquoted name is accepted as well: an element holding the symbol out gives the directory
    // "out". Otherwise exactly one string is needed, so character(0) and c("a", "b") are refused.
    if (TYPEOF(d) == SYMSXP)
      o.dir = char_text(PRINTNAME(d));
    else if (is_character(d) && XLENGTH(d) == 1)
      o.dir = char_text(string_elt(d, 0));
    else
      return err(RoutineError("output$dir must be a string"));
  }
  VK_TRY(o.from_ids, output_ids(output, "from_ids"));
  VK_TRY(o.to_ids, output_ids(output, "to_ids"));
  // Keeps the R list protected for as long as the Output lives, so that output_element can still
  // read from it later.
  o.list = Protected(output);
  return std::optional<Output>(std::move(o));
}

velkora::Result<Protected, RoutineError> output_element(const Output& out, const char* name) {
  return list_element(out.list, name);
}

// Takes the raw R value, so it needs no Output. A failed lookup and a wrong type give the same
// message, and R's own error text is dropped.
velkora::Result<std::vector<std::string>, RoutineError> output_strings(SEXP output,
                                                                       const char* name) {
  std::string msg = std::string("output$") + name + " must be a character vector";
  auto e = list_element(output, name);
  if (!e.ok()) return err(RoutineError(msg));
  SEXP v = e.value();
  if (is_character(v)) return texts_of(v);
  return err(RoutineError(msg));
}

}  // namespace vk
