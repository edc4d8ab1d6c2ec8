/*
 * Checks the CSV writer by comparing whole output texts, so separators, quoting and line ends are
 * all covered at once. Small tables fix the form of each kind of field, generated texts exercise
 * the scan for bytes that need quoting, and a long table passes through the size estimate. The
 * columns borrow numbers and texts from local vectors, which therefore have to stay alive and
 * unchanged until the call returns.
 */
#include "io/fwrite.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace velkora {
namespace {

TEST(FwriteTable, FieldsOfEveryKind) {
  const double na = std::nan("");
  // 1e5 comes out as 1e+05 because that is five characters against six for 100000.
  std::vector<double> a = {2.5, na, 1e5};
  std::vector<FwriteColumn> cols;
  cols.push_back({"a", FwriteColumn::Double(a)});
  // A missing text and an empty one side by side: the first must give an empty field, the second
  // two quotes.
  cols.push_back({"b", FwriteColumn::Text{"x", std::nullopt, ""}});
  cols.push_back({"c", FwriteColumn::Logical{true, std::nullopt, false}});
  cols.push_back({"d", FwriteColumn::Integer{1, std::nullopt, -2147483647}});
  cols.push_back({"e", FwriteColumn::Text{"a,b", "q\"r", "l\r\nm"}});
  // Blanks, the letters NA, a semicolon, a tab and non-ASCII bytes must not cause quoting.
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
  // The switch of the fare-structure files: a present empty text as an empty
  // field, like a missing one; other texts as before.
  EXPECT_EQ(fwrite_table(std::span(cols).subspan(1, 1), "\r\n", EmptyTextField::kBare).value(), "b\r\nx\r\n\r\n\r\n");
  EXPECT_EQ(fwrite_table(std::span(cols).subspan(5, 1), "\n", EmptyTextField::kBare).value(), "f\n NA \nNA\né;\t\n");
}

TEST(FwriteTable, QuotesAtAnyPositionOfLongTexts) {
  // Texts are scanned eight bytes at a time: a special byte at every place.
  std::vector<std::string> texts;
  // Lengths up to 24 cover up to three full words and every tail of one to seven bytes; 'x' is the
  // control that must stay unquoted.
  for (size_t len = 1; len <= 24; ++len)
    for (size_t at = 0; at < len; ++at)
      for (char special : {',', '"', '\r', '\n', 'x'}) {
        std::string t(len, 'a');
        t[at] = special;
        texts.push_back(t);
      }
  FwriteColumn::Text col;
  // The column holds views into texts, so it is filled only after texts has stopped growing.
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
  // Names follow the quoting rules of text cells, and the empty name is written as two quotes.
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
  // One header line and 10000 rows.
  EXPECT_EQ(lines, 10001u);
  EXPECT_NE(t.find("\r\n2499.75,9999\r\n"), std::string::npos);
  EXPECT_EQ(t.substr(t.size() - 14), "2499.75,9999\r\n");
}

}  // namespace
}  // namespace velkora
