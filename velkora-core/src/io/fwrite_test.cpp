#include "io/fwrite.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

namespace velkora {
namespace {

std::string field(double x) {
  std::string s;
  write_fwrite_number(x, s);
  return s;
}

TEST(FwriteNumber, FifteenDigitsShorterFormWins) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<double, const char*> cases[] = {
      {100000, "1e+05"},
      {123456, "123456"},
      {1e15, "1e+15"},
      {1234.5, "1234.5"},
      {0.1, "0.1"},
      {0.001, "0.001"},  // five characters either way: the fixed form
      {0.0001, "1e-04"},
      {1.5e-7, "1.5e-07"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {123456789012345678.0, "123456789012346000"},
      {-2.5, "-2.5"},
      {-0.0, "0"},
      {0.0, "0"},
      {std::nan(""), ""},
      {-inf, "-Inf"},
      {inf, "Inf"},
      {1e100, "1e+100"},
      {std::numeric_limits<double>::max(), "1.79769313486232e+308"},
      {0.1 + 0.2, "0.3"},
      {1e-300, "1e-300"},
      // Subnormals: correctly rounded like any other value.
      {std::numeric_limits<double>::denorm_min(), "4.94065645841247e-324"},
      {3 * std::numeric_limits<double>::denorm_min(), "1.48219693752374e-323"},
      {2.225073858507201e-308, "2.2250738585072e-308"},
      // 0.1 + 0.7 is 0.79999999999999993338...: 15 digits round it to 0.8.
      {0.1 + 0.7, "0.8"},
      {1234567.1, "1234567.1"},
      // Shortest digits end in a 5 at the 16th place: the exact value decides.
      {4740.535365471265, "4740.53536547127"},
      {634.8606582851885, "634.860658285188"},
      {19.17441039952995, "19.17441039953"},
      {0.9999999999999999, "1"},  // rounding carries into the exponent
      {99999999999999.99, "1e+14"},
  };
  for (auto [x, want] : cases) EXPECT_EQ(field(x), want) << x;
}

// printf("%.14e") (correctly rounded, ties to even, in glibc) and a plain
// layout that builds both forms and keeps the shorter.
std::string printf_reference(double x) {
  if (std::isnan(x)) return "";
  if (std::isinf(x)) return x > 0 ? "Inf" : "-Inf";
  if (x == 0) return "0";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14e", std::fabs(x));
  std::string s(buf);
  const size_t epos = s.find('e');
  std::string d = s.substr(0, 1) + s.substr(2, epos - 2);
  const int e = std::stoi(s.substr(epos + 1));
  while (d.size() > 1 && d.back() == '0') d.pop_back();
  std::string fixed;
  if (e >= 0) {
    const size_t k = static_cast<size_t>(e) + 1;
    fixed = k >= d.size() ? d + std::string(k - d.size(), '0') : d.substr(0, k) + "." + d.substr(k);
  } else {
    fixed = "0." + std::string(static_cast<size_t>(-e - 1), '0') + d;
  }
  char ex[8];
  std::snprintf(ex, sizeof ex, "%c%02d", e >= 0 ? '+' : '-', std::abs(e));
  std::string sci = d.substr(0, 1) + (d.size() > 1 ? "." + d.substr(1) : "") + "e" + ex;
  return (x < 0 ? "-" : "") + (sci.size() < fixed.size() ? sci : fixed);
}

TEST(FwriteNumber, MatchesCorrectlyRoundedPrintf) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> unit(0, 1);
  size_t bad = 0;
  for (int i = 0; i < 300000; ++i) {
    double x;
    switch (i % 4) {
      case 0: x = std::bit_cast<double>(rng()); break;                        // any double
      case 1: x = std::bit_cast<double>(rng() >> (i % 3 ? 12 : 11)); break;   // subnormals, tiny
      case 2: x = std::round(unit(rng) * 1e6) / std::pow(10.0, i % 9); break; // decimal-looking
      default: x = unit(rng) * std::pow(10.0, int(rng() % 40) - 20); break;
    }
    if (field(x) != printf_reference(x) && ++bad <= 10)
      ADD_FAILURE() << std::hexfloat << x << ": " << field(x) << " vs " << printf_reference(x);
  }
  EXPECT_EQ(bad, 0u);
}

TEST(FwriteTable, FieldsOfEveryKind) {
  const double na = std::nan("");
  std::vector<double> a = {2.5, na, 1e5};
  std::vector<FwriteColumn> cols;
  cols.push_back({"a", FwriteColumn::Double(a)});
  cols.push_back({"b", FwriteColumn::Text{"x", std::nullopt, ""}});
  cols.push_back({"c", FwriteColumn::Logical{true, std::nullopt, false}});
  cols.push_back({"d", FwriteColumn::Integer{1, std::nullopt, -2147483647}});
  cols.push_back({"e", FwriteColumn::Text{"a,b", "q\"r", "l\r\nm"}});
  cols.push_back({"f", FwriteColumn::Text{" NA ", "NA", "é;\t"}});
  auto r = fwrite_crlf(cols);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r,
            "a,b,c,d,e,f\r\n"
            "2.5,x,TRUE,1,\"a,b\", NA \r\n"
            ",,,,\"q\"\"r\",NA\r\n"
            "1e+05,\"\",FALSE,-2147483647,\"l\r\nm\",é;\t\r\n");
  // The line end is the caller's.
  EXPECT_EQ(fwrite_table(std::span(cols).first(1), "\n").value(), "a\n2.5\n\n1e+05\n");
}

TEST(FwriteTable, QuotesAtAnyPositionOfLongTexts) {
  // Texts are scanned eight bytes at a time: a special byte at every place.
  std::vector<std::string> texts;
  for (size_t len = 1; len <= 24; ++len)
    for (size_t at = 0; at < len; ++at)
      for (char special : {',', '"', '\r', '\n', 'x'}) {
        std::string t(len, 'a');
        t[at] = special;
        texts.push_back(t);
      }
  FwriteColumn::Text col;
  for (const auto& t : texts) col.push_back(t);
  std::vector<FwriteColumn> cols;
  cols.push_back({"t", std::move(col)});
  std::string want = "t\n";
  for (const auto& t : texts) {
    if (t.find_first_of(",\"\r\n") == std::string::npos) {
      want += t;
    } else {
      want += '"';
      for (char c : t) want += c == '"' ? std::string("\"\"") : std::string(1, c);
      want += '"';
    }
    want += '\n';
  }
  EXPECT_EQ(fwrite_table(cols, "\n").value(), want);
}

TEST(FwriteTable, HeaderOnlyNoColumnsAndLengthError) {
  std::vector<FwriteColumn> none;
  EXPECT_EQ(fwrite_crlf(none).value(), "\r\n");
  std::vector<FwriteColumn> empty;
  empty.push_back({"x,y", FwriteColumn::Integer{}});
  empty.push_back({"", FwriteColumn::Text{}});
  empty.push_back({"q\"", FwriteColumn::Logical{}});
  EXPECT_EQ(fwrite_crlf(empty).value(), "\"x,y\",\"\",\"q\"\"\"\r\n");
  std::vector<FwriteColumn> uneven;
  uneven.push_back({"a", FwriteColumn::Text{"1", "2", "3"}});
  uneven.push_back({"b", FwriteColumn::Text{"1", "2"}});
  auto r = fwrite_crlf(uneven);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "the columns of a fare structure table differ in length");
}

TEST(FwriteTable, ManyRowsKeepEveryLine) {
  // Crosses the point where the text reserves its estimated size.
  std::vector<double> v(10000);
  FwriteColumn::Integer k(10000);
  for (size_t i = 0; i < v.size(); ++i) {
    v[i] = i * 0.25;
    k[i] = static_cast<int32_t>(i);
  }
  std::vector<FwriteColumn> cols;
  cols.push_back({"v", FwriteColumn::Double(v)});
  cols.push_back({"k", std::move(k)});
  const std::string t = fwrite_crlf(cols).value();
  size_t lines = 0;
  for (size_t p = 0; (p = t.find("\r\n", p)) != std::string::npos; p += 2) ++lines;
  EXPECT_EQ(lines, 10001u);
  EXPECT_NE(t.find("\r\n2499.75,9999\r\n"), std::string::npos);
  EXPECT_EQ(t.substr(t.size() - 14), "2499.75,9999\r\n");
}

}  // namespace
}  // namespace velkora
