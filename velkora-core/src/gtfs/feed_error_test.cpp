/*
 * Checks the exact display text of each error kind through text(), fmt_feed_error() and a copy.
 * The cases sit in one table of error and expected text, and a single loop runs the same checks
 * over it. Errors that wrap another are built from the inside out, so they also cover the
 * recursion in text().
 */
#include "gtfs/feed_error.hpp"

#include <gtest/gtest.h>


namespace velkora {
namespace {

TEST(FeedError, TextsOfEveryKind) {
  // The values are the kind, the line and the field; the text for too many fields shows the line
  // alone.
  const CsvError too_many{CsvError::Kind::TooManyFields, 7, 0};
  const CsvError too_long{CsvError::Kind::FieldTooLong, 12, 3};
  // In the path with the byte 0xFF, which is never valid UTF-8, the expected text has the three
  // bytes of U+FFFD instead.
  struct Case {
    FeedError error;
    std::string text;
  } cases[] = {
      {FeedError::zip(ZipError::malformed("no end of central directory record")),
       "malformed zip file: no end of central directory record"},
      {FeedError::zip(ZipError::io("Permission denied")), "cannot read the zip file: Permission denied"},
      {FeedError::csv("stops.txt", too_many), "stops.txt line 7: more than 100000 fields"},
      {FeedError::csv("stop_times.txt", too_long),
       "stop_times.txt line 12: field 3 is longer than 100000 characters (an opening quote without "
       "a closing one?)"},
      {FeedError::message("as it stands: 100%"), "as it stands: 100%"},
      {FeedError::transit_build("no stops, and a transit network cannot be built from the feed"),
       "no stops, and a transit network cannot be built from the feed"},
      {FeedError::high_priority_errors({{"a.zip", 3}, {"b.zip", 1}}),
       "high priority GTFS errors found in a.zip (3 errors), b.zip (1 error); network build failed"},
      {FeedError::high_priority_errors({{"/d/\xff.zip", 0}}),
       "high priority GTFS errors found in /d/\xEF\xBF\xBD.zip (0 errors); network build failed"},
      {FeedError::load_failed(with_context("f.zip", FeedError::csv("trips.txt", too_many))),
       "f.zip: trips.txt line 7: more than 100000 fields (the GTFS errors of this feed are not of "
       "priority HIGH, but velkora cannot read it)"},
      {with_context("a", with_context("b", FeedError::message("inner"))), "a: b: inner"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.error.text(), c.text);
    EXPECT_EQ(fmt_feed_error(c.error), c.text);
    FeedError copy = c.error;  // copies are deep
    EXPECT_EQ(copy.text(), c.text);
  }
}

}  // namespace
}  // namespace velkora
