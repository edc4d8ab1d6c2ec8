#include "base/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velkora {
namespace {

TEST(QuotedText, EscapesWhatDoesNotPrint) {
  const std::pair<std::string, const char*> cases[] = {
      {"plain 'single'", "\"plain 'single'\""},
      {"a\r\nb", "\"a\\r\\nb\""},
      {"\x7f", "\"\\u{7f}\""},
      {"e\xCC\x81", "\"e\\u{301}\""},          // combining acute accent
      {"\xE2\x80\x8B", "\"\\u{200b}\""},       // zero-width space
      {"Zürich", "\"Zürich\""},
      {"\xff", "\"\xEF\xBF\xBD\""},            // invalid UTF-8 is repaired first
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(quoted_text(in), want) << in;
}

TEST(QuotedFareText, EscapesControlsOnly) {
  const std::pair<std::string, const char*> cases[] = {
      {"A\"B", "\"A\\\"B\""},
      {"a\\b", "\"a\\\\b\""},
      {"a\tb", "\"a\\tb\""},
      {std::string("a\0b", 3), "\"a\\0b\""},
      {"\x01", "\"\\u{1}\""},
      {"\x1f\x7f", "\"\\u{1f}\\u{7f}\""},
      {"\xC2\x9F", "\"\\u{9f}\""},             // the last C1 control
      {"\xC2\xA0", "\"\xC2\xA0\""},            // no-break space stands
      {"e\xCC\x81", "\"e\xCC\x81\""},          // combining acute accent stands
      {"\xE2\x80\x8B", "\"\xE2\x80\x8B\""},    // zero-width space stands
      {"a\xff\xC3", "\"a\xEF\xBF\xBD\xEF\xBF\xBD\""},  // invalid UTF-8 is repaired first
      {"", "\"\""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(quoted_fare_text(in), want) << in;
}

// Validation skips ASCII eight bytes at a time: a bad byte or a multi-byte
// sequence at any place of a long text is still seen.
TEST(Utf8, LongTextsAtEveryOffset) {
  const std::string R = "\xEF\xBF\xBD";
  for (size_t len = 1; len <= 40; ++len)
    for (size_t at = 0; at < len; ++at) {
      std::string bad(len, 'a');
      bad[at] = '\xff';
      EXPECT_FALSE(is_valid_utf8(bad)) << len << " " << at;
      EXPECT_EQ(repair_utf8(bad), std::string(at, 'a') + R + std::string(len - at - 1, 'a'));
      std::string good = std::string(at, 'a') + "\xC3\xA9" + std::string(len - at, 'b');
      EXPECT_TRUE(is_valid_utf8(good)) << len << " " << at;
      std::string cut = std::string(len, 'a') + "\xE2\x82";  // truncated at the end
      EXPECT_FALSE(is_valid_utf8(cut));
    }
}

}  // namespace
}  // namespace velkora
