#include "numerics/number_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace velkora {
namespace {

TEST(PlainNumberText, ShortestDigitsWithoutExponent) {
  struct Case {
    double v;
    std::string want;
  } cases[] = {
      {1.0, "1"},
      {0.5, "0.5"},
      {-9999.0, "-9999"},
      {30.0, "30"},
      {-30.0, "-30"},
      {0.0, "0"},
      {-0.0, "-0"},
      {0.1, "0.1"},
      {123.456, "123.456"},
      {1e-7, "0.0000001"},
      {-122.6765, "-122.6765"},
      {1e21, "1000000000000000000000"},
      {1.5e308, "15" + std::string(307, '0')},
      {5e-324, "0." + std::string(323, '0') + "5"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(plain_number_text(c.v), c.want);
  // Whatever the value, the text reads back to it.
  for (double v : {0.1 + 0.2, 1.0 / 3, 6356752.314245179, -1.862645149230957e-09, 4.4e-300})
    EXPECT_EQ(std::strtod(plain_number_text(v).c_str(), nullptr), v) << plain_number_text(v);
}

}  // namespace
}  // namespace velkora
