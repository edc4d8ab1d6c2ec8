/*
 * Pins down the exact wording of the core, street and network build errors, and how a path given
 * as context is put in front of a nested error. It also checks when the list of refused feeds can
 * be got back from an error, and how invalid UTF-8 is repaired for display.
 */
#include "base/core_error.hpp"
#include "street/build_error.hpp"
#include "network/build_error.hpp"
#include "gtfs/feed_error.hpp"

#include <gtest/gtest.h>

#include "base/text.hpp"

namespace velkora {
namespace {

TEST(CoreError, Texts) {
  EXPECT_EQ(CoreError::cancelled().text(), "the computation was cancelled");
  // The percent sign comes through unchanged: the message is plain text and not a format string.
  EXPECT_EQ(CoreError::message("x 100% y").text(), "x 100% y");
}

TEST(StreetBuildError, TextsNestUnderThePath) {
  EXPECT_EQ(StreetBuildError::context("/d/x.pbf", StreetBuildError::no_streets()).text(),
            "/d/x.pbf: no street network: the file has no way that can be walked, cycled or driven");
  EXPECT_EQ(StreetBuildError::context("/d/x.pbf", StreetBuildError::malformed("trailing bytes")).text(),
            "/d/x.pbf: malformed PBF file: trailing bytes");
  EXPECT_EQ(StreetBuildError::io("No such file").text(), "cannot read the PBF file: No such file");
  // The copied error has another one nested inside, so the copy must carry the path and the inner
  // text alike.
  auto copy = StreetBuildError::context("a", StreetBuildError::io("e"));
  auto other = copy;
  EXPECT_EQ(other.text(), "a: cannot read the PBF file: e");
}

TEST(NetworkBuildError, Texts) {
  EXPECT_EQ(no_pbf_error("/d").text(), "/d: the directory has no .pbf file");
  EXPECT_EQ(NetworkBuildError::io("Permission denied").text(), "Permission denied");
  EXPECT_EQ(feed_load_error("/d/f.zip", "bad").text(), "/d/f.zip: bad");
  // rfind from position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(NetworkBuildError::street(StreetBuildError::context("/p", StreetBuildError::no_streets()))
                .text()
                .rfind("/p: no street network", 0),
            0u);
  // Paths that are not valid UTF-8 are shown with replacement characters.
  EXPECT_EQ(no_pbf_error("/d\xff").text(), "/d\xEF\xBF\xBD: the directory has no .pbf file");
}

TEST(NetworkBuildError, FeedsShowTheFeedErrorAndListRefusedFeeds) {
  auto refused = NetworkBuildError::feeds(FeedError::high_priority_errors({{"a.zip", 3}, {"b.zip", 1}}));
  // Each count picks its own noun form: 3 errors, but 1 error.
  EXPECT_EQ(refused.text(),
            "high priority GTFS errors found in a.zip (3 errors), b.zip (1 error); network build failed");
  // The entries refer to names held by the error, so refused has to outlive the list.
  auto list = failing_feeds(refused);
  ASSERT_TRUE(list.has_value());
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].name, "a.zip");
  EXPECT_EQ((*list)[0].count, 3u);
  EXPECT_EQ((*list)[1].name, "b.zip");
  EXPECT_EQ((*list)[1].count, 1u);
  // The names are borrowed from the error.
  EXPECT_EQ(&(*list)[0].name, &refused.feed_error()->failing()->at(0).name);

  // Only the refusal itself gives the list.
  auto wrapped = NetworkBuildError::feeds(
      with_context("x.zip", FeedError::high_priority_errors({{"a.zip", 3}})));
  // The added context hides the list, although the text still names the refused feed.
  EXPECT_FALSE(failing_feeds(wrapped).has_value());
  EXPECT_EQ(wrapped.text().rfind("x.zip: high priority GTFS errors found in a.zip (3 errors)", 0), 0u);
  EXPECT_FALSE(failing_feeds(no_pbf_error("/d")).has_value());
  auto load = NetworkBuildError::feeds(
      with_context("f.zip", FeedError::zip(ZipError::malformed("no end of central directory record"))));
  EXPECT_EQ(load.text(), "f.zip: malformed zip file: no end of central directory record");
  EXPECT_FALSE(failing_feeds(load).has_value());
  NetworkBuildError copy = load;
  EXPECT_EQ(copy.text(), load.text());
}

// An incomplete sequence is replaced as a whole as far as it was well formed, and every other bad
// byte by itself. F1 80 80 E1 80 C0 therefore gives three replacements: for F1 80 80, for E1 80
// and for C0.
TEST(Utf8, MaximalSubpartsBecomeOneReplacementEach) {
  // The UTF-8 bytes of U+FFFD, the replacement character.
  const std::string R = "\xEF\xBF\xBD";
  // Literals such as "\x80" "b" are split because a hex escape takes in all hex digits that
  // follow, and b is one.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"a\x80" "b", "a" + R + "b"},
      {"\xE2\x82", R},                        // truncated 3-byte sequence: one subpart
      {"\xE2\x82" "A", R + "A"},
      {"\xF0\x9F\x98", R},                    // truncated 4-byte sequence
      {"\xC0\xAF", R + R},                    // overlong: each byte invalid
      {"\xED\xA0\x80", R + R + R},            // surrogate: E0..9F range violated at byte 2
      {"\xF4\x90\x80\x80", R + R + R + R},    // above U+10FFFF
      {"\xF1\x80\x80\xE1\x80\xC0", R + R + R},
      {"\xFF", R},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(repair_utf8(c.in), c.out) << c.in;
    // Repair must leave valid text alone, so in these cases the input is valid exactly when the
    // output equals it.
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out);
  }
}

}  // namespace
}  // namespace velkora
