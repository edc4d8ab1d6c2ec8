/*
 * Checks the lower-casing against a reference list covering the whole code point range, then
 * trimming and normalisation against short hand-written cases. The expected text is built with a
 * local encoder, so a fault in the encoder under test cannot hide itself.
 */
#include "street/unicode.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "numerics_reference.hpp"

namespace velkora {
namespace {

std::string utf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    s.push_back(static_cast<char>(0xC0 | (c >> 6)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    s.push_back(static_cast<char>(0xE0 | (c >> 12)));
    s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    s.push_back(static_cast<char>(0xF0 | (c >> 18)));
    s.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return s;
}

// Every code point's lower-case form against Python's str.lower(), an
// implementation independent of the generated tables.
TEST(TagValueText, LowerCaseOfEveryCodePointMatchesPython) {
  // The last path component of the fixtures directory is cut off, because the reference folder
  // lies beside it.
  std::string ref = VELKORA_FIXTURES;
  ref.resize(ref.rfind('/'));
  const auto lines = testing::read_reference_lines(ref + "/reference/unicode/lower.txt.gz");
  // An empty or cut-off reference file would make nearly every code point expect itself, so its
  // size is checked first.
  ASSERT_GT(lines.size(), 1000u);
  std::map<char32_t, std::string> expected;
  for (const auto& line : lines) {
    const auto f = testing::fields(line);
    std::string lower;
    // The first field is the code point in hexadecimal and the rest are its lower-case form, which
    // may be several code points long.
    for (size_t i = 1; i < f.size(); ++i) lower += utf8(static_cast<char32_t>(std::stoul(f[i], nullptr, 16)));
    expected[static_cast<char32_t>(std::stoul(f[0], nullptr, 16))] = lower;
  }
  size_t wrong = 0;
  for (char32_t c = 0; c < 0x110000; ++c) {
    // Surrogates have no valid UTF-8 form.
    if (c >= 0xD800 && c < 0xE000) continue;
    const std::string in = utf8(c);
    std::string out;
    append_lower_case(in, out);
    auto it = expected.find(c);
    // A code point absent from the reference must come out unchanged.
    const std::string& want = it == expected.end() ? in : it->second;
    // Only the first five mismatches are printed, while the total is still counted for the final
    // check.
    if (out != want && ++wrong <= 5) ADD_FAILURE() << "U+" << std::hex << static_cast<uint32_t>(c);
  }
  EXPECT_EQ(wrong, 0u);
}

TEST(TagValueText, TrimsUnicodeWhiteSpaceOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  yes\t\r\n", "yes"},
      {"\u00a0yes\u3000", "yes"},
      {"\u0085\u2028no\u205f\u1680", "no"},
      {"\u200byes", "\u200byes"},   // zero width space: not White_Space
      {"\x1fyes\x1c", "\x1fyes\x1c"},  // information separators: not White_Space
      {"a b", "a b"},
      {" \u00a0 ", ""},
      {"", ""},
      {"\u00e9 ", "\u00e9"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(trim_white_space(in), want) << in;
}

TEST(TagValueText, NormalisedValues) {
  std::string scratch;
  EXPECT_EQ(normalize_tag_value(" YES ", true, scratch), "yes");
  EXPECT_EQ(normalize_tag_value(" YES ", false, scratch), " yes ");
  EXPECT_EQ(normalize_tag_value("\u0130stanbul", false, scratch), "i\u0307stanbul");
  EXPECT_EQ(normalize_tag_value("\u212A\u00c9", true, scratch), "k\u00e9");
  // The last capital sigma becomes the ordinary small sigma, not the word-final form, since that
  // mapping depends on context.
  EXPECT_EQ(normalize_tag_value("\u03a3\u0391\u03a3", true, scratch), "\u03c3\u03b1\u03c3");
  // A view of the input when nothing changes.
  const std::string plain = "residential";
  // Comparing the data pointers proves that no copy was made, which equal text would not show.
  EXPECT_EQ(normalize_tag_value(plain, true, scratch).data(), plain.data());
}

}  // namespace
}  // namespace velkora
