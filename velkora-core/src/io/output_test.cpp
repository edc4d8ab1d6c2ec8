/*
 * Checks the result writers and the id checks in front of them by comparing exact bytes and exact
 * message texts. The early tests take the helpers alone: CSV quoting, file-name rules, opening a
 * directory, chunk sizes and headers. The writer tests build small results by hand, open a
 * temporary directory through dir_of, run a writer and read the directory back as a map from file
 * name to content. Later ones cover failed writes, equal output across thread counts, and the
 * separate checks for origin-destination pair files. Since texts are compared whole, a change of
 * wording, column order or number format has to be made here as well.
 */
#include "io/output.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <stdexcept>

#include "test_support.hpp"

namespace velkora {
namespace {

using testing::dir_files;
using testing::read_file;
using testing::TempDir;
namespace fs = std::filesystem;

// Semicolons, tabs, outer spaces and non-ASCII letters pass through unquoted. An empty text stays
// empty rather than becoming a pair of quotes, and NA gets no special treatment.
TEST(CsvText, QuotesOnlyCommaQuoteAndLineBreaks) {
  const std::pair<const char*, const char*> cases[] = {
      {"a,b", "\"a,b\""},
      {"a\"b", "\"a\"\"b\""},
      {"a\nb", "\"a\nb\""},
      {"a\rb", "\"a\rb\""},
      {"a;b", "a;b"},
      {" a\tb ", " a\tb "},
      {"", ""},
      {"NA", "NA"},
      {"Zürich", "Zürich"},
  };
  for (auto [in, want] : cases) {
    std::string out;
    write_csv_text(in, out);
    EXPECT_EQ(out, want) << in;
  }
  // double_quotes doubles the quotes but adds no enclosing ones: the input has three quotes and
  // one letter, the result six quotes and the letter.
  EXPECT_EQ(double_quotes("\"a\"\""), "\"\"a\"\"\"\"");
}

// A null expectation means the id is accepted. Dots alone pass, since the id becomes just a part
// of from_<id>.csv and cannot name a directory by itself.
TEST(FileNameIds, ReasonsInRuleOrder) {
  const char* sep = "a path separator";
  const char* win = "a character Windows does not allow in file names";
  // The ids are std::string so that one can hold a NUL; the explicit length 4 keeps the text from
  // ending at it. That id also contains a colon, which shows that the NUL rule is tested before
  // the Windows rule.
  const std::pair<std::string, const char*> cases[] = {
      {"a/b", sep},
      {"a\\b", sep},
      {"a:b/c", sep},  // the separator rule is tested first over the whole id
      {std::string("a\0b:", 4), "a NUL character"},
      {"a\tb", win},
      {"a:b", win},
      {"x*", win},
      {"<>", win},
      {"q?", win},
      {"p|", win},
      {"\"", win},
      {"\x1f", win},
      {"é", nullptr},
      {".", nullptr},
      {"..", nullptr},
      {"", nullptr},
      {" zone A ", nullptr},
      {"\x7f", nullptr},
  };
  for (const auto& [id, want] : cases) {
    // value_or turns a wrongly accepted id into a readable mismatch instead of an access to an
    // empty optional.
    auto got = bad_file_name_char(id);
    if (want)
      EXPECT_EQ(got.value_or("(none)"), want) << id;
    else
      EXPECT_FALSE(got) << id;
  }
}

TEST(FileNameIds, RefusalListsDistinctQuotedIds) {
  const std::string head =
      "with output_dir the file names are built from the ids (from_<id>.csv), and ";
  // None of these is refused, so the function returns no message at all. The empty id passes as
  // well.
  std::vector<std::string> ok = {"1", "2", "zone A", "", ".", ".."};
  EXPECT_FALSE(refused_ids_message(ok));
  EXPECT_EQ(refused_ids_message(std::vector<std::string>{"1", "a/b"}).value(),
            head + "this id cannot be part of a file name in the directory (a path separator): "
                   "\"a/b\"");
  // The repeated a/b is listed once, in order of first appearance. The reason of the first bad id
  // is spelled out, and the differing reason of c?d is covered by the general phrase.
  EXPECT_EQ(refused_ids_message(std::vector<std::string>{"a/b", "c?d", "a/b"}).value(),
            head + "these ids cannot be part of a file name in the directory (a path separator, "
                   "or another character not allowed): \"a/b\", \"c?d\"");
  // With the order swapped, the Windows reason is the one spelled out, so the wording depends on
  // which bad id comes first.
  EXPECT_EQ(refused_ids_message(std::vector<std::string>{"c:d", "a/b"}).value(),
            head + "these ids cannot be part of a file name in the directory (a character "
                   "Windows does not allow in file names, or another character not allowed): "
                   "\"c:d\", \"a/b\"");
  // The same bad id twice counts as one: singular form.
  EXPECT_EQ(refused_ids_message(std::vector<std::string>{"x|", "ok", "x|"}).value(),
            head + "this id cannot be part of a file name in the directory (a character Windows "
                   "does not allow in file names): \"x|\"");
  // Quoting inside the list.
  EXPECT_EQ(refused_ids_message(std::vector<std::string>{"a\\b", "t\tb", "u\x01", "q\"/",
                                                         std::string("n\0", 2)})
                .value(),
            head + "these ids cannot be part of a file name in the directory (a path separator, "
                   "or another character not allowed): \"a\\\\b\", \"t\\tb\", \"u\\u{1}\", "
                   "\"q\\\"/\", \"n\\0\"");
}

// ---- the output directory ------------------------------------------------------

TEST(OpenOutputDir, RefusesCountsBadIdsAndDuplicates) {
  // The arguments after the ids are the origin count, the destination count and the thread count.
  // The directory is not looked up on disk at this point.
  std::vector<std::string> from = {"a", "b", "c"}, to = {"x", "y"};
  auto ok = open_output_dir("/d", from, to, 3, 2, 4);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->dir, "/d");
  EXPECT_EQ(ok->n_threads, 4u);
  EXPECT_EQ(output_file_path(*ok, 1), "/d/from_b.csv");
  // Index 3 is one past the last of three ids and raises a fault rather than building a path.
  EXPECT_THROW(output_file_path(*ok, 3), std::logic_error);

  // Returns a marker on success, so an unexpected acceptance shows up as a text mismatch instead
  // of a read of an error that is not there.
  auto text = [](const Result<OutputDir, CoreError>& r) {
    return r.ok() ? std::string("(ok)") : r.error().text();
  };
  EXPECT_EQ(text(open_output_dir("/d", from, to, 4, 2, 0)),
            "output$from_ids must hold one id per origin: it holds 3 ids for 4 origins");
  // The counts must be equal, so a surplus id is refused too. Singular and plural follow the
  // numbers: 2 ids, 1 destination.
  EXPECT_EQ(text(open_output_dir("/d", from, to, 3, 1, 0)),
            "output$to_ids must hold one id per destination: it holds 2 ids for 1 destination");
  // No origin id for one origin is a count that differs too.
  std::vector<std::string> none;
  EXPECT_EQ(text(open_output_dir("/d", none, to, 1, 2, 0)),
            "output$from_ids must hold one id per origin: it holds 0 ids for 1 origin");
  // An empty directory is refused first: the files would go to the root.
  EXPECT_EQ(text(open_output_dir("", none, to, 1, 2, 0)),
            "output$dir is empty: give the directory to write the files into");
  // Here the counts fit, so the empty directory is the sole reason for refusal.
  EXPECT_EQ(text(open_output_dir("", from, to, 3, 2, 0)),
            "output$dir is empty: give the directory to write the files into");
  std::vector<std::string> one = {"a"};
  EXPECT_EQ(text(open_output_dir("/d", one, to, 2, 2, 0)),
            "output$from_ids must hold one id per origin: it holds 1 id for 2 origins");

  // The id a is repeated as well, but the forbidden character is reported, so characters are
  // checked before duplicates.
  std::vector<std::string> bad = {"a", "b/c", "a"};
  EXPECT_EQ(text(open_output_dir("/d", bad, to, 3, 2, 0)),
            "with output_dir the file names are built from the ids (from_<id>.csv), and this id "
            "cannot be part of a file name in the directory (a path separator): \"b/c\"");
  // The message names the id whose repetition comes first in the list: b repeats at position 4, a
  // not until position 5.
  std::vector<std::string> dup = {"a", "b", "c", "b", "a"};
  EXPECT_EQ(text(open_output_dir("/d", dup, to, 5, 2, 0)),
            "output$from_ids holds the id \"b\" more than once");
  // Destination ids never become file names.
  std::vector<std::string> odd_to = {"x/y", "x/y"};
  EXPECT_TRUE(open_output_dir("/d", from, odd_to, 3, 2, 0).ok());
}

// The expected size is 8388608 divided by the values per origin, rounded down and never below 64,
// with 0 treated like 1. For 1000 values that gives 8388 origins, and 20000 origins need 3 chunks.
// For 200000 the quotient is 41, which is raised to 64 and gives 313 chunks.
TEST(OriginChunks, SizesFromValuesPerOrigin) {
  std::vector<std::string> ids(20000, "");
  for (size_t i = 0; i < ids.size(); ++i) ids[i] = std::to_string(i);
  OutputDir out{"/d", ids, {}, 0};
  struct Case {
    uint64_t item;
    size_t size, chunks;
  } cases[] = {{0, 8388608, 1},  {1, 8388608, 1},    {1000, 8388, 3},
               {200000, 64, 313}, {8388609, 64, 313}, {131072, 64, 313}};
  for (auto c : cases) {
    auto ch = origin_chunks(out, c.item);
    EXPECT_EQ(ch.chunk_size, c.size) << c.item;
    EXPECT_EQ(ch.n_chunks, c.chunks) << c.item;
  }
  auto ch = origin_chunks(out, 1000);
  // The last chunk starts at 2 * 8388 = 16776 and ends at the number of origins, not at the 25164
  // a full chunk would reach.
  EXPECT_EQ(ch.begin(2), 16776u);
  EXPECT_EQ(ch.end(2), 20000u);
  OutputDir none{"/d", {}, {}, 0};
  // No origins means no chunks, so a loop over the chunks does nothing.
  EXPECT_EQ(origin_chunks(none, 10).n_chunks, 0u);
}

// Numbers are padded to two digits, and 100 keeps its three. Without percentiles the two id
// columns remain.
TEST(MatrixHeader, PercentilesZeroPadded) {
  std::vector<int32_t> p = {5, 50, 95};
  EXPECT_EQ(matrix_header(p), "from_id,to_id,travel_time_p05,travel_time_p50,travel_time_p95");
  std::vector<int32_t> q = {1, 100};
  EXPECT_EQ(matrix_header(q), "from_id,to_id,travel_time_p01,travel_time_p100");
  EXPECT_EQ(matrix_header({}), "from_id,to_id");
}

// ---- the four writers ------------------------------------------------------------

// Every file of a directory, by name.

struct Ids {
  std::vector<std::string> from, to;
};

// Throws instead of using ASSERT, because the fatal assertions of GoogleTest work only in
// functions that return void. The counts are taken from the ids themselves, so the count checks
// cannot fail here.
OutputDir dir_of(const TempDir& t, const Ids& ids, size_t threads) {
  auto r = open_output_dir(t.path(), ids.from, ids.to, ids.from.size(), ids.to.size(), threads);
  if (!r.ok()) throw std::runtime_error(r.error().text());
  return r.value();
}

TEST(TransitMatrixFiles, RowsFollowTheFirstPercentile) {
  // 3 origins x 3 destinations x percentiles 5, 50, 95.
  const std::optional<int32_t> na;
  TravelTimeMatrix m;
  m.percentiles = {5, 50, 95};
  m.n_origins = 3;
  m.n_destinations = 3;
  // Nine values per origin: three percentiles for each of three destinations in turn.
  m.values = {
      // origin "o,1": d0 full, d1 only later percentiles (no row), d2 last absent
      12, 15, 20, na, 30, 40, 7, 9, na,
      // origin "o2": reaches nothing: no file
      na, na, na, na, na, na, na, na, na,
      // origin "o3": one destination
      na, na, na, 0, 0, 0, na, na, na};
  // The first origin id and the second destination id need CSV quoting. The file name uses the raw
  // id o,1 while the rows carry it quoted.
  Ids ids{{"o,1", "o2", "o3"}, {"d0", "d\"1", "d2"}};
  TempDir t;
  ASSERT_TRUE(write_transit_matrix_files(dir_of(t, ids, 2), 0, m).ok());
  auto files = dir_files(t.path());
  ASSERT_EQ(files.size(), 2u);
  const std::string header = "from_id,to_id,travel_time_p05,travel_time_p50,travel_time_p95\r\n";
  EXPECT_EQ(files["from_o,1.csv"], header + "\"o,1\",d0,12,15,20\r\n\"o,1\",d2,7,9,\r\n");
  // Zero minutes is a real time and gives a row; only absent values leave one out.
  EXPECT_EQ(files["from_o3.csv"], header + "o3,\"d\"\"1\",0,0,0\r\n");
}

// The same time stands under each percentile, since a street cell holds a single value.
TEST(StreetMatrixFiles, TimeRepeatedPerPercentileColumn) {
  StreetTimeMatrix m;
  m.n_origins = 2;
  m.n_destinations = 2;
  // Each cell is the reached flag followed by the minutes. The second cell is unreached and gives
  // no row; the last is reached in 0 minutes and does.
  m.cells = {{1, 5}, {0, 0}, {1, 119}, {1, 0}};
  Ids ids{{"a", "b"}, {"x", "y"}};
  // Deliberately unsorted: the header must keep the given order, p50 before p05.
  std::vector<int32_t> percentiles = {50, 5};  // as the routine passes them
  TempDir t;
  // A chunk starting at origin 0 of a longer id list would work the same way.
  ASSERT_TRUE(write_street_matrix_files(dir_of(t, ids, 1), 0, m, percentiles).ok());
  auto files = dir_files(t.path());
  const std::string header = "from_id,to_id,travel_time_p50,travel_time_p05\r\n";
  EXPECT_EQ(files["from_a.csv"], header + "a,x,5,5\r\n");
  EXPECT_EQ(files["from_b.csv"], header + "b,x,119,119\r\nb,y,0,0\r\n");
}

TEST(StreetMatrixFiles, ChunkOriginsTakeTheirGlobalIds) {
  StreetTimeMatrix m;
  m.n_origins = 1;
  m.n_destinations = 1;
  m.cells = {{1, 3}};
  Ids ids{{"a", "b", "c"}, {"x"}};
  TempDir t;
  auto out = dir_of(t, ids, 1);
  // The matrix holds one origin, and the start of 2 maps it to the third id, so from_c.csv is the
  // one file expected.
  ASSERT_TRUE(write_street_matrix_files(out, 2, m, std::vector<int32_t>{50}).ok());
  auto files = dir_files(t.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files["from_c.csv"], "from_id,to_id,travel_time_p50\r\nc,x,3\r\n");
  // A chunk reaching past the ids is a fault of the caller.
  try {
    (void)write_street_matrix_files(out, 3, m, std::vector<int32_t>{50});
    // Reached only if the call returns without throwing, which would otherwise let the test pass
    // unnoticed.
    ADD_FAILURE() << "no fault";
  } catch (const std::logic_error& e) {
    // The end in the message is exclusive: origin 3 alone reads as 3..4, while the valid indexes
    // are 0 to 2.
    EXPECT_STREQ(e.what(), "internal error: origins 3..4 of 3");
  }
}

// One origin with four rows and one with none. The rows cover a full trip, a missing breakdown, a
// walk without rides and a routes text that needs quoting.
ExpandedRows expanded_fixture() {
  // The total comes before the ride count in this initializer, whereas the file puts n_rides
  // before total_time.
  BreakdownRow trip{"12|7A", 1.5, 1.7, 10.0, 0.0, 0.8, 14.0, 2};
  BreakdownRow walk{"[WALK]", 0, 0, 0, 0, 0, 20.6, 0};
  BreakdownRow odd{"a,b", 0.1, 0, 0, 0, 0, 0.1, 1};
  return {
      {
          {0, 7 * 3600 + 5 * 60 + 9, 1, trip},
          {0, 7 * 3600 + 6 * 60, 2, std::nullopt},
          {1, 30 * 3600 + 5, 1, walk},
          {1, 0, 3, odd},
      },
      {},  // no rows: no file
  };
}

// The same rows are written with both flag values. The flag picks the columns, while a row without
// a breakdown keeps its place in either form, with empty fields.
TEST(ExpandedFiles, WithAndWithoutBreakdown) {
  Ids ids{{"o1", "o2"}, {"d0", "d1"}};
  auto rows = expanded_fixture();
  {
    TempDir t;
    ASSERT_TRUE(write_expanded_files(dir_of(t, ids, 1), 0, rows, true).ok());
    auto files = dir_files(t.path());
    ASSERT_EQ(files.size(), 1u);
    // The departure at 30 hours and 5 seconds prints as 30:00:05, so the clock runs past 24 hours
    // without wrapping. The row of draw 2 ends in eight commas, one for each column from
    // access_time on.
    EXPECT_EQ(files["from_o1.csv"],
              "from_id,to_id,departure_time,draw_number,access_time,wait_time,ride_time,"
              "transfer_time,egress_time,routes,n_rides,total_time\r\n"
              "o1,d0,07:05:09,1,1.5,1.7,10.0,0.0,0.8,12|7A,2,14.0\r\n"
              "o1,d0,07:06:00,2,,,,,,,,\r\n"
              "o1,d1,30:00:05,1,0.0,0.0,0.0,0.0,0.0,[WALK],0,20.6\r\n"
              "o1,d1,00:00:00,3,0.1,0.0,0.0,0.0,0.0,\"a,b\",1,0.1\r\n");
  }
  {
    TempDir t;
    ASSERT_TRUE(write_expanded_files(dir_of(t, ids, 1), 0, rows, false).ok());
    // The short form keeps routes and total_time, so the row without a breakdown ends in two
    // commas.
    EXPECT_EQ(dir_files(t.path())["from_o1.csv"],
              "from_id,to_id,departure_time,draw_number,routes,total_time\r\n"
              "o1,d0,07:05:09,1,12|7A,14.0\r\n"
              "o1,d0,07:06:00,2,,\r\n"
              "o1,d1,30:00:05,1,[WALK],20.6\r\n"
              "o1,d1,00:00:00,3,\"a,b\",0.1\r\n");
  }
}

TEST(AccessibilityFiles, EveryColumnPercentileAndCutoff) {
  AccessibilityArray a;
  a.percentiles = {25, 75};
  a.cutoffs = {30, 60};
  a.column_count = 2;
  // 2 origins x (2 columns x 2 percentiles x 2 cutoffs); the second origin is all 0.
  a.values = {1, 2, 3, 4, 5.5, 6, 1e-5, 8e7, 0, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(accessibility_value(a, 0, 1, 1, 0), 1e-5);
  // Both calls are one past the end, first in the origin and then in the cutoff, and must raise a
  // fault.
  EXPECT_THROW(accessibility_value(a, 2, 0, 0, 0), std::logic_error);
  EXPECT_THROW(accessibility_value(a, 0, 0, 0, 2), std::logic_error);
  Ids ids{{"x", "y"}, {"d"}};
  const std::string header = "id,opportunity,percentile,cutoff,accessibility\r\n";
  {
    TempDir t;
    std::vector<std::string> names = {"jobs", "schools, all"};
    ASSERT_TRUE(write_accessibility_files(dir_of(t, ids, 3), 0, a, names).ok());
    auto files = dir_files(t.path());
    // Whole numbers keep a trailing .0, and very small or large ones switch to an exponent, as in
    // 1.0E-5 and 8.0E7.
    EXPECT_EQ(files["from_x.csv"], header +
                                       "x,jobs,25,30,1.0\r\nx,jobs,25,60,2.0\r\n"
                                       "x,jobs,75,30,3.0\r\nx,jobs,75,60,4.0\r\n"
                                       "x,\"schools, all\",25,30,5.5\r\n"
                                       "x,\"schools, all\",25,60,6.0\r\n"
                                       "x,\"schools, all\",75,30,1.0E-5\r\n"
                                       "x,\"schools, all\",75,60,8.0E7\r\n");
    // Zeros are results here, not gaps, so this origin gets a full file of eight rows.
    EXPECT_EQ(files["from_y.csv"], header +
                                       "y,jobs,25,30,0.0\r\ny,jobs,25,60,0.0\r\n"
                                       "y,jobs,75,30,0.0\r\ny,jobs,75,60,0.0\r\n"
                                       "y,\"schools, all\",25,30,0.0\r\n"
                                       "y,\"schools, all\",25,60,0.0\r\n"
                                       "y,\"schools, all\",75,30,0.0\r\n"
                                       "y,\"schools, all\",75,60,0.0\r\n");
  }
  {
    // Only as many columns as there are names; none gives no file.
    TempDir t;
    // The array has two columns but one name is given, so the rows of the second column are left
    // out.
    std::vector<std::string> one = {"jobs"};
    ASSERT_TRUE(write_accessibility_files(dir_of(t, ids, 1), 0, a, one).ok());
    EXPECT_EQ(dir_files(t.path())["from_x.csv"],
              header + "x,jobs,25,30,1.0\r\nx,jobs,25,60,2.0\r\nx,jobs,75,30,3.0\r\nx,jobs,75,60,4.0\r\n");
    TempDir u;
    ASSERT_TRUE(write_accessibility_files(dir_of(u, ids, 1), 0, a, {}).ok());
    EXPECT_TRUE(dir_files(u.path()).empty());
  }
}

TEST(OutputFiles, UnwritableDirectoryAndFirstFailureStops) {
  StreetTimeMatrix m;
  m.n_origins = 4;
  m.n_destinations = 1;
  m.cells = {{1, 1}, {1, 2}, {1, 3}, {1, 4}};
  Ids ids{{"a", "b", "c", "d"}, {"x"}};
  std::vector<int32_t> pct = {50};
  {
    TempDir t;
    const std::string missing = t.path() + "/missing";
    // Opening succeeds although the directory does not exist; the failure appears when the first
    // file is written.
    auto out = open_output_dir(missing, ids.from, ids.to, 4, 1, 8).value();
    auto r = write_street_matrix_files(out, 0, m, pct);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, ENOENT);
    // Which origin fails first depends on the threads; the text has one form.
    EXPECT_EQ(r.error().text.rfind("cannot write '" + missing + "/from_", 0), 0u);
    EXPECT_NE(r.error().text.find(".csv': No such file or directory"), std::string::npos);
  }
  {
    // One thread: a, then b fails (a directory stands in its place); c and d
    // are not written, a stays.
    TempDir t;
    // A directory of that name makes the write fail even for root, whom missing write permission
    // would not stop.
    ASSERT_EQ(mkdir(t.file("from_b.csv").c_str(), 0755), 0);
    // A single thread takes the origins in order, so it is certain that a is written before b
    // fails.
    auto r = write_street_matrix_files(dir_of(t, ids, 1), 0, m, pct);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text, "cannot write '" + t.path() + "/from_b.csv': Is a directory");
    auto files = dir_files(t.path());
    EXPECT_EQ(files.size(), 2u);  // from_a.csv and the directory
    EXPECT_TRUE(files.count("from_a.csv"));
    EXPECT_FALSE(files.count("from_c.csv"));
  }
  {
    // A file of the same name is replaced whole.
    TempDir t;
    // The old content is far longer than the new 38 bytes, so any remainder of it would show in
    // the comparison.
    testing::write_file(t.file("from_a.csv"), std::string(1000, 'z'));
    ASSERT_TRUE(write_street_matrix_files(dir_of(t, ids, 2), 0, m, pct).ok());
    EXPECT_EQ(read_file(t.file("from_a.csv")), "from_id,to_id,travel_time_p50\r\na,x,1\r\n");
  }
}

// Larger handmade results with a pseudo-random pattern of gaps, written on one
// thread and on fifteen: the directories must be byte-identical.
TEST(OutputFiles, SameBytesForOneAndFifteenThreads) {
  // Enough origins for fifteen workers to interleave, each taking many origins through its reused
  // buffer.
  const size_t no = 300, nd = 40;
  Ids ids;
  for (size_t i = 0; i < no; ++i) ids.from.push_back("o" + std::to_string(i));
  // Every seventh destination id, starting with the first, contains a comma and so needs quoting.
  for (size_t k = 0; k < nd; ++k) ids.to.push_back(k % 7 ? "d" + std::to_string(k) : "d,q" + std::to_string(k));
  // A fixed start value gives the same data in every run. It must not be zero, because these
  // shifts and exclusive ors would then yield zero forever.
  uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  TravelTimeMatrix tm;
  tm.percentiles = {10, 50, 90};
  tm.n_origins = no;
  tm.n_destinations = nd;
  StreetTimeMatrix sm;
  sm.n_origins = no;
  sm.n_destinations = nd;
  for (size_t i = 0; i < no * nd; ++i) {
    uint64_t r = next();
    // All three percentiles share one r, so a destination is either absent in all of them or has
    // three consecutive minutes.
    for (int j = 0; j < 3; ++j)
      tm.values.push_back(r % 5 == 0 ? std::nullopt : std::optional<int32_t>(int32_t(r % 120 + j)));
    sm.cells.push_back(r % 3 ? StreetCell{1, int32_t(r % 90)} : StreetCell{});
  }
  ExpandedRows er(no);
  for (size_t i = 0; i < no; ++i)
    for (size_t k = 0; k < (next() % 30); ++k) {
      uint64_t r = next();
      // Departures fall between 07:00:00 and 08:59:59, and draws run from 1 to 5.
      ExpandedRow row{uint32_t(r % nd), int32_t(25200 + r % 7200), int32_t(1 + r % 5), std::nullopt};
      // One row in four on average stays without a breakdown, which mixes empty and filled fields
      // in the same file.
      if (r % 4) row.breakdown = BreakdownRow{"r" + std::to_string(r % 9), (r % 97) / 10.0, 1.3, 20.1, 0.0, 2.2, (r % 997) / 10.0, int32_t(r % 3)};
      er[i].push_back(row);
    }
  AccessibilityArray aa;
  aa.percentiles = {50};
  aa.cutoffs = {15, 30, 45};
  aa.column_count = 2;
  // Six values per origin: two columns, one percentile and three cutoffs. Dividing by 7 yields
  // long decimals, which exercises the number formatting.
  for (size_t i = 0; i < no * 6; ++i) aa.values.push_back(double(next() % 100000) / 7.0);
  std::vector<std::string> names = {"jobs", "pop"};

  auto write_all = [&](const TempDir& t, size_t threads) {
    // Each writer needs its own directory, since all four name their files from_<id>.csv and would
    // replace each other's output.
    for (const char* sub : {"tm", "sm", "er", "aa"}) fs::create_directory(t.file(sub));
    auto at = [&](const char* sub) {
      return open_output_dir(t.file(sub), ids.from, ids.to, no, nd, threads).value();
    };
    ASSERT_TRUE(write_transit_matrix_files(at("tm"), 0, tm).ok());
    ASSERT_TRUE(write_street_matrix_files(at("sm"), 0, sm, tm.percentiles).ok());
    ASSERT_TRUE(write_expanded_files(at("er"), 0, er, true).ok());
    ASSERT_TRUE(write_accessibility_files(at("aa"), 0, aa, names).ok());
  };
  TempDir one, many;
  write_all(one, 1);
  write_all(many, 15);
  for (const char* sub : {"tm", "sm", "er", "aa"}) {
    auto a = dir_files(one.file(sub)), b = dir_files(many.file(sub));
    // Two empty directories would also compare equal, so this makes sure files were written.
    // Origins without rows have no file, hence a lower bound instead of an exact count.
    EXPECT_GT(a.size(), no / 2) << sub;
    EXPECT_TRUE(a == b) << sub;
  }
}

}  // namespace
}  // namespace velkora

namespace velkora {
namespace {

TEST(PairOutput, FileNames) {
  EXPECT_EQ(pair_file_name("a", "b"), "from_a_to_b.csv");
  // An empty origin id is allowed and leaves two underscores in a row. Spaces in an id are kept.
  EXPECT_EQ(pair_file_path("/tmp/x", "", "b c"), "/tmp/x/from__to_b c.csv");
  EXPECT_EQ(pair_file_path("d/", "a", "b"), "d//from_a_to_b.csv");  // used as given
}

// The cases fix the order of the checks: empty directory, origin count, destination count,
// characters, then colliding names. Inputs that break several rules show which one is reported.
TEST(PairOutput, ChecksInOrder) {
  const std::string refused =
      "cannot write out: with output_dir the file names are built from the ids (from_<id>.csv), and ";
  // Origins and destinations are paired by position, so a repeated id is fine as long as the
  // resulting file names differ.
  struct Case {
    std::string dir;
    std::vector<std::string> from, to;
    size_t n_origins, n_destinations;
    std::string want;  // empty: accepted
  } cases[] = {
      {"out", {"a", "b"}, {"c", "d"}, 2, 2, ""},
      // Ids that differ only in case are distinct files.
      {"out", {"a", "A"}, {"b", "b"}, 2, 2, ""},
      // An empty directory comes before everything else.
      {"", {"a/b"}, {"c"}, 2, 1, "output$dir is empty: give the directory to write the files into"},
      {"out", {"a"}, {"c", "d"}, 2, 2, "output$from_ids must hold one id per origin: it holds 1 id for 2 origins"},
      {"out", {"a", "b", "c"}, {"c", "d"}, 2, 2, "output$from_ids must hold one id per origin: it holds 3 ids for 2 origins"},
      {"out", {"a"}, {"c", "d"}, 1, 1, "output$to_ids must hold one id per destination: it holds 2 ids for 1 destination"},
      {"out", {"a", "b"}, {}, 2, 2, "output$to_ids must hold one id per destination: it holds 0 ids for 2 destinations"},
      // Counts before characters.
      {"out", {"a/b"}, {"c"}, 1, 2, "output$to_ids must hold one id per destination: it holds 1 id for 2 destinations"},
      {"out", {"a/b", "e"}, {"c:d", "f"}, 2, 2,
       refused + "these ids cannot be part of a file name in the directory (a path separator, or "
                 "another character not allowed): \"a/b\", \"c:d\""},
      {"out", {"x", "a\tb", "a\tb"}, {"a\tb", "y", "z"}, 3, 3,
       refused + "this id cannot be part of a file name in the directory (a character Windows does "
                 "not allow in file names): \"a\\tb\""},
      // Characters before collisions.
      {"out", {"a", "a", "?"}, {"b", "b", "c"}, 3, 3,
       refused + "this id cannot be part of a file name in the directory (a character Windows does "
                 "not allow in file names): \"?\""},
      {"out", {"a", "x", "a"}, {"b", "y", "b"}, 3, 3,
       "cannot write out: pairs 1 and 3 would both be written to the file from_a_to_b.csv; give "
       "each origin-destination pair its own ids"},
      {"out", {"q", "a_to_b", "a"}, {"r", "c", "b_to_c"}, 3, 3,
       "cannot write out: pairs 2 and 3 would both be written to the file from_a_to_b_to_c.csv; "
       "give each origin-destination pair its own ids"},
  };
  // Collisions are judged on the finished name, not on the ids: a_to_b with c and a with b_to_c
  // both give from_a_to_b_to_c.csv. The message counts pairs from 1, so positions 0 and 2 read as
  // 1 and 3. Bad ids from both lists are merged, and one that occurs in both is named once.
  for (const Case& c : cases) {
    auto r = open_pair_output(c.dir, c.from, c.to, c.n_origins, c.n_destinations);
    if (c.want.empty()) {
      ASSERT_TRUE(r.ok()) << r.error().text();
      EXPECT_EQ(r->dir, c.dir);
      EXPECT_EQ(r->from_ids.size(), c.from.size());
      // Equal addresses mean the destination ids are not copied, so the caller's vector must
      // outlive the opened output.
      EXPECT_EQ(r->to_ids.data(), c.to.data());
    } else {
      ASSERT_FALSE(r.ok()) << c.want;
      EXPECT_EQ(r.error().text(), c.want);
    }
  }
}

}  // namespace
}  // namespace velkora
