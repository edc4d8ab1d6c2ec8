/*
 * Checks that parsing a model name accepts any mix of ASCII letter case and nothing else, so
 * padding, extra letters and non-ASCII lookalikes give no value, and that each model's own name
 * parses back to it.
 */
#include "elevation/model.hpp"

#include <gtest/gtest.h>

#include <string>


namespace velkora {
namespace {

TEST(ElevationModel, ParseAnyLetterCaseOnly) {
  struct Case {
    const char* text;
    std::optional<ElevationModel> want;
  } cases[] = {
      {"tobler", ElevationModel::Tobler},   {"Tobler", ElevationModel::Tobler},
      {"TOBLER", ElevationModel::Tobler},   {"MiNeTtI", ElevationModel::Minetti},
      {"none", ElevationModel::None},       {"NONE", ElevationModel::None},
      {" tobler", std::nullopt},            {"tobler ", std::nullopt},
      {"TOBLERS", std::nullopt},            {"", std::nullopt},
      {"slope", std::nullopt},              {"TOBL\xC3\x89R", std::nullopt},
      {"\xC5\xBF" "obler", std::nullopt},  // long s: only ASCII letters change case
  };
  for (const auto& c : cases) EXPECT_EQ(parse_elevation_model(c.text), c.want) << c.text;
  for (auto m : {ElevationModel::None, ElevationModel::Tobler, ElevationModel::Minetti})
    EXPECT_EQ(parse_elevation_model(elevation_model_name(m)), m);
  // Pins the number behind Minetti, so reordering the enumerators fails here even while names
  // still round-trip.
  EXPECT_EQ(static_cast<int>(ElevationModel::Minetti), 2);
}

}  // namespace
}  // namespace velkora
