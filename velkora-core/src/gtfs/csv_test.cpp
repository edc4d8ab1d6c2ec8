/*
 * Checks the reader in two ways. The first group of tests runs whole tables through
 * read_csv_records() and compares a text rendering, or the error text, with expected strings
 * written by hand or taken from a reference table. The second group feeds the same bytes to
 * CsvStream in pieces and compares the outcome with that of the whole-table reading, so it relies
 * on the first group for what is right. A stream is fed until the data or its success ends, and is
 * then finished.
 */
#include "gtfs/csv.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "test_support.hpp"
#include "zip_builder.hpp"

namespace velkora {
namespace {

// The table as text: the header, then one line per record, fields in [].
std::string render(std::string_view bytes) {
  // Collects what the handler sees. A header is printed only with the first record after it, so a
  // table with a header alone renders as the empty text, just like a table with no header.
  std::string out;
  bool first = true;
  auto st = read_csv_records(bytes, [&](const CsvRecord& r) {
    if (first) {
      for (const auto& h : r.header()) out += "[" + h + "]";
      out += "\n";
      first = false;
    }
    for (std::size_t i = 0; i < r.size(); ++i) out += "[" + std::string(r.field(i)) + "]";
    out += "\n";
  });
  // The error goes after the records already handed over, so one expected string covers both.
  if (!st.ok()) out += "error: " + st.error().text();
  return out;
}

// Reads the table for its outcome alone: "ok", or the display text without a file name, since
// callers put that in front.
std::string failure(std::string_view bytes) {
  auto st = read_csv_records(bytes, [](const CsvRecord&) {});
  return st.ok() ? std::string("ok") : st.error().text();
}

TEST(CsvRead, SplitsRecordsAndFields) {
  // Expected texts have one line per record, the header first. Literals such as "\xff" "a" are
  // split because a hex escape takes in each hex digit that follows, and the a would become part
  // of the byte value.
  struct Case {
    const char* what;
    std::string in, out;
  } cases[] = {
      {"only a byte-order mark", "\xEF\xBB\xBF", ""},
      {"only blank lines", "\n\r\n\r\r\n", ""},
      {"header only", "a,b\n", ""},
      {"byte-order mark before the header", "\xEF\xBB\xBFstop_id\nA\n", "[stop_id]\n[A]\n"},
      {"line endings of every kind", "h\r\na\rb\nc\r\n\r\nd", "[h]\n[a]\n[b]\n[c]\n[d]\n"},
      {"blanks around unquoted fields", "h\n \t a b\t , c \n", "[h]\n[a b][c]\n"},
      {"a line of blanks is a record", "h\n \t\nx\n", "[h]\n[]\n[x]\n"},
      {"trailing comma gives an empty last field", "h\na,\nb,,\n", "[h]\n[a][]\n[b][][]\n"},
      {"comma at the very end", "h\na,", "[h]\n[a][]\n"},
      {"escaped quote and text after the closing quote", "h\n  \"ab\"\"c\"x\n",
       "[h]\n[ab\"c]\n"},
      {"text after the closing quote up to the comma", "h\n\"a\" b,\"c\"\"\",d\n",
       "[h]\n[a][c\"][d]\n"},
      {"quote inside an unquoted field", "h\nab\"c,d\"\n", "[h]\n[ab\"c][d\"]\n"},
      {"quoted field keeps its blanks", "h\n\" a \t\",x\n", "[h]\n[ a \t][x]\n"},
      {"quoted line breaks are kept", "h\n\"a\r\nb\nc\rd\",e\n", "[h]\n[a\r\nb\nc\rd][e]\n"},
      {"closing quote as the last byte", "h\n\"abc\"", "[h]\n[abc]\n"},
      {"unclosed quote runs to the end", "h\n\"abc\nd,e\n", "[h]\n[abc\nd,e\n]\n"},
      {"empty quoted field", "h\n\"\",\"\"\"\"\n", "[h]\n[][\"]\n"},
      {"records longer and shorter than the header", "a,b\n1\n1,2,3\n",
       "[a][b]\n[1]\n[1][2][3]\n"},
      {"invalid UTF-8 in quoted and unquoted fields", "h\n\xff" "a,\"\xe2\x82\"\n",
       "[h]\n[\xEF\xBF\xBD" "a][\xEF\xBF\xBD]\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(render(c.in), c.out) << c.what;
}

// Separators found word by word must land right wherever they sit in a word
// and whatever the table's length: fields of every length from 0 to 70, in
// records ended by each kind of line end, non-ASCII text included.
TEST(CsvRead, SplitsFieldsAtEveryByteOffset) {
  // The header is 1 to 9 bytes long, so the first record starts at offsets 2 to 10. That covers
  // each position within an 8-byte word, and shifts everything behind it as well.
  for (int start = 0; start < 9; ++start) {
    std::string table = "h" + std::string(start, 'p') + "\n";
    std::vector<std::vector<std::string>> want;
    const char* ends[] = {"\n", "\r\n", "\r"};
    int k = 0;
    // k runs in step with len. It moves the two-byte characters through the fields and picks the
    // line end, so both vary from record to record.
    for (int len = 0; len <= 70; ++len, ++k) {
      std::vector<std::string> rec;
      // The three fields have len, len + 1 and len + 2 characters. For len 0 the record is
      // ",b,cd": it begins with an empty field but is no blank line, so it must be handed over.
      for (int f = 0; f < 3; ++f) {
        std::string field;
        for (int i = 0; i < len + f; ++i) field += (i + k) % 11 == 3 ? "\xC3\xA9" : std::string(1, 'a' + (i + f) % 26);
        rec.push_back(field);
      }
      // LF, CR LF and CR take turns. No record after a lone CR begins with LF, which would merge
      // the two into one line end.
      table += rec[0] + "," + rec[1] + "," + rec[2] + ends[k % 3];
      want.push_back(rec);
    }
    table += "x,y";  // a last record without a line end
    want.push_back({"x", "y"});
    std::vector<std::vector<std::string>> got;
    auto st = read_csv_records(table, [&](const CsvRecord& r) {
      std::vector<std::string> rec;
      for (std::size_t i = 0; i < r.size(); ++i) rec.emplace_back(r.field(i));
      got.push_back(rec);
    });
    ASSERT_TRUE(st.ok());
    EXPECT_EQ(got, want) << "header padding " << start;
  }
}

TEST(CsvRead, ColumnsByHeaderNameFromTheRight) {
  std::vector<std::string> seen;
  auto st = read_csv_records("stop_id,stop_name,stop_id,\xff\n1,n,3\n1,n\n", [&](const CsvRecord& r) {
    // In the first record stop_id resolves to index 2 and gives "3". "Stop_name" differs in case,
    // so find_column() returns kCsvNoColumn, and at() turns that into the empty text because the
    // value is beyond any record's size. The header byte FF was replaced by U+FFFD while reading,
    // so looking up the raw byte finds nothing.
    seen.push_back(std::string(column_value(r, "stop_id")) + "/" +
                   std::string(column_value(r, "stop_name")) + "/" +
                   std::string(column_value(r, "Stop_name")) + "/" +
                   std::string(column_value(r, "\xff")));
  });
  ASSERT_TRUE(st.ok());
  // The later stop_id decides, even when the record only reaches the earlier
  // one; a header name with invalid bytes matches no plain name.
  EXPECT_EQ(seen, (std::vector<std::string>{"3/n//", "/n//"}));
  EXPECT_EQ(find_column({"a", "b", "a"}, "a"), 2u);
  EXPECT_EQ(find_column({"a", "b"}, "c"), kCsvNoColumn);
}

TEST(CsvRead, ErrorsGiveThePhysicalLineOfTheRecord) {
  const std::string many = std::string(kCsvMaxFields, ',');  // kCsvMaxFields + 1 fields
  // n commas separate n + 1 fields, so this is a record of exactly 100000 empty fields, the
  // largest one allowed.
  const std::string enough = std::string(kCsvMaxFields - 1, ',');
  struct Case {
    const char* what;
    std::string in, error;
  } cases[] = {
      {"100000 fields are read", "h\n" + enough + "\n", "ok"},
      {"100001 fields are too many", "h\n" + many + "\n", "line 2: more than 100000 fields"},
      {"a blank line counts", "h\n\n" + many, "line 3: more than 100000 fields"},
      {"a quoted CR LF counts once", "h\n\"a\r\nb\"\n" + many, "line 4: more than 100000 fields"},
      {"a quoted CR and LF count twice", "h\n\"a\n\rb\"\n" + many, "line 5: more than 100000 fields"},
      {"the line where the record begins", "h\n\"a\nb\"," + many,
       "line 2: more than 100000 fields"},
      {"a byte-order mark is not a line", "\xEF\xBB\xBF" + many, "line 1: more than 100000 fields"},
  };
  for (const Case& c : cases) EXPECT_EQ(failure(c.in), c.error) << c.what;
}

TEST(CsvRead, FieldLengthIsCountedInUtf16Units) {
  auto repeat = [](std::string_view s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  const std::string too_long = "field 1 is longer than 100000 characters (an opening quote without a closing one?)";
  // The cases tell units from bytes: 100000 three-byte characters are 300000 bytes and still fit,
  // while 50001 four-byte characters are only 200004 bytes but 100002 units and fail. An invalid
  // byte counts as the one unit of its replacement.
  struct Case {
    const char* what;
    std::string in, error;
  } cases[] = {
      {"100000 two-byte characters", "h\n" + repeat("\xC3\xA9", 100000), "ok"},
      {"100000 three-byte characters", "h\n" + repeat("\xE2\x82\xAC", 100000), "ok"},
      {"the same quoted", "h\n\"" + repeat("\xE2\x82\xAC", 100000) + "\"", "ok"},
      {"100000 characters and one more", "h\n" + repeat("\xE2\x82\xAC", 100000) + "a",
       "line 2: " + too_long},
      {"50000 characters outside the BMP", "h\n" + repeat("\xF0\x9F\x98\x80", 50000), "ok"},
      {"50001 characters outside the BMP", "h\n" + repeat("\xF0\x9F\x98\x80", 50001),
       "line 2: " + too_long},
      {"100000 invalid bytes become 100000 replacements", "h\n" + repeat("\xFF", 100000), "ok"},
      {"100001 invalid bytes", "h\n" + repeat("\xFF", 100001), "line 2: " + too_long},
      {"100001 ASCII characters in the third field", "h\na,b," + std::string(100001, 'x'),
       "line 2: field 3 is longer than 100000 characters (an opening quote without a closing one?)"},
      {"an unclosed quote in a 300 kB table", "h\n\"" + repeat("a,b,c\n", 50000),
       "line 2: " + too_long},
  };
  for (const Case& c : cases) EXPECT_EQ(failure(c.in), c.error) << c.what;
}

TEST(CsvRead, RecordsBeforeAFailureAreHandedOver) {
  std::vector<std::string> got;
  auto st = read_csv_records("h\na\nb\n\"" + std::string(300001, 'x'), [&](const CsvRecord& r) {
    got.emplace_back(r.field(0));
  });
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().kind, CsvError::Kind::FieldTooLong);
  EXPECT_EQ(st.error().line, 4u);
  EXPECT_EQ(st.error().field, 1u);
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b"}));
}

// A file under velkora-core/tests/reference.
std::string reference_file(std::string_view rel) {
  // The path is cut at the last "/src/" of this source's own path, so
  // ".../velkora-core/src/gtfs/csv_test.cpp" leads to ".../velkora-core/tests/reference/". The
  // lookup needs __FILE__ to contain that part and to be valid from the directory where the test
  // runs.
  std::string here = __FILE__;
  return here.substr(0, here.rfind("/src/")) + "/tests/reference/" + std::string(rel);
}

std::string unhex(std::string_view h) {
  std::string out;
  // Takes two digits per byte; a single digit left at the end is ignored. std::stoi throws on a
  // pair that does not start with a hex digit.
  for (std::size_t i = 0; i + 1 < h.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  return out;
}

// Invalid UTF-8 becomes one U+FFFD per maximal invalid subpart, as Python's
// bytes.decode('utf-8', 'replace') does (tests/reference/utf8).
TEST(CsvRead, RepairsUtf8LikeTheReference) {
  std::ifstream in(reference_file("utf8/cases.tsv"));
  ASSERT_TRUE(in) << "reference cases missing";
  std::string line;
  std::size_t n = 0;
  while (std::getline(in, line)) {
    // Each line holds the raw bytes and the expected text, both in hex, with a tab between them.
    auto tab = line.find('\t');
    std::string raw = unhex(line.substr(0, tab)), want = unhex(line.substr(tab + 1));
    std::string got;
    // The same bytes go in once unquoted and once quoted, so both ways of reading a field must
    // repair them alike. This works only for cases without commas, quotes, line breaks or outer
    // blanks, which the CSV rules would treat as syntax.
    auto st = read_csv_records("h\n" + raw + ",\"" + raw + "\"\n", [&](const CsvRecord& r) {
      EXPECT_EQ(r.field(0), r.field(1));
      got = r.field(0);
    });
    ASSERT_TRUE(st.ok());
    EXPECT_EQ(got, want) << line.substr(0, tab);
    ++n;
  }
  // Keeps the test from passing on an empty or cut-off reference file, where the loop would
  // compare little or nothing.
  EXPECT_GT(n, 1000u);
}


// ---- reading in pieces ---------------------------------------------------------

// What a reading shows: the header (at the first record after it), every
// record's fields, and the failure.
struct Trace {
  std::string text;
  // Counts handler calls, not records read: the header never reaches the handler, so 0 also marks
  // the moment to print it.
  std::size_t calls = 0;
  void operator()(const CsvRecord& r) {
    if (calls++ == 0) {
      for (const auto& h : r.header()) text += "[" + h + "]";
      text += "\n";
    }
    for (std::size_t i = 0; i < r.size(); ++i) text += "[" + std::string(r.field(i)) + "]";
    text += "\n";
  }
};

std::string whole_trace(std::string_view bytes) {
  Trace t;
  // t is passed as an lvalue, so the reader calls this very object and its text can be read
  // afterwards.
  auto st = read_csv_records(bytes, t);
  if (!st.ok()) t.text += "error: " + st.error().text();
  return t.text;
}

// The same table fed in pieces that end at `cuts` (ascending), then finished.
std::string piece_trace(std::string_view bytes, const std::vector<std::size_t>& cuts,
                        int byte_order_marks = 1, std::uint64_t* records = nullptr) {
  // Declared before the stream because CsvStream keeps only its address; it has to outlive csv.
  Trace t;
  CsvStream csv(t, byte_order_marks);
  std::size_t from = 0;
  Status<CsvError> st = Unit{};
  // Runs once more than there are cuts, to feed the rest after the last one. Two equal cuts, or
  // one at either end of the data, produce an empty piece, which must change nothing. Cuts must
  // not exceed the size of the table.
  for (std::size_t i = 0; i <= cuts.size() && st.ok(); ++i) {
    const std::size_t to = i < cuts.size() ? cuts[i] : bytes.size();
    st = csv.feed(testing::as_bytes(bytes.substr(from, to - from)));
    from = to;
  }
  // Finishing hands over a record still open at the end of the data. After a failed feed() it is
  // left out, so the error is written once, as in whole_trace().
  if (st.ok()) st = csv.finish();
  if (!st.ok()) t.text += "error: " + st.error().text();
  if (records) *records = csv.records();
  return t.text;
}

std::vector<std::size_t> every(std::size_t step, std::size_t size) {
  std::vector<std::size_t> cuts;
  // Cuts stay below size, so the remainder forms the last piece: every(2, 5) gives 2 and 4, hence
  // pieces of 2, 2 and 1 bytes. step must not be 0, or the loop would not end.
  for (std::size_t p = step; p < size; p += step) cuts.push_back(p);
  return cuts;
}

// Tables whose line ends, quotes, blanks, byte-order marks and multi-byte
// characters meet a piece boundary at every position: one cut anywhere, two
// cuts anywhere, and pieces of one to five bytes all read as the whole.
TEST(CsvStream, ReadsAsTheWholeWhereverPiecesEnd) {
  // At many of these cuts the next byte decides the meaning: a CR may be half of a CR LF, a quote
  // may close the field or begin an escaped pair, and a blank may be trailing or lie inside the
  // text. Tables that stop at such a point check that finish() settles it.
  const std::string tables[] = {
      "h1,h2\r\na,b\r\nc,d",
      "\xEF\xBB\xBFstop_id,name\n1,\"x\r\ny\"\n2,\"\"\"q\"\"\"\n",
      "h\r\r\n\r\na\r\"b\rc\"\r\"d\r\n\"\r\n",
      "h\n  \"ab\"\"c\"x  ,  d  \t,\"e\"  \t \n \t\nz",
      "h,\xC3\xA9\n\xC3\xA9,\xE2\x82\xAC\xF0\x9F\x98\x80,\"\xE2\x82\xAC\xF0\x9F\x98\x80\"\n"
      "\xff\xfe,\xE2\x82,\"\xF0\x9F\x98\"\n",
      "h\n\"unclosed,\nstill\r\n",
      "h\na,\n,\n,,",
      "h\n\"a\"",
      "h\n\"a\"\"",
      "h\n\"\"\r",
      "\xEF\xBB",
      "\xEF\xBB\xBF",
      "\xEF\xBB\xBF\xEF\xBB\xBFh\nx\n",
      "",
      "\n\r\n\r",
      "h\n\n\n\r\n\ra \t",
  };
  for (const std::string& t : tables) {
    const std::string want = whole_trace(t);
    for (std::size_t p = 0; p <= t.size(); ++p) {
      EXPECT_EQ(piece_trace(t, {p}), want) << "cut at " << p << " of " << ::testing::PrintToString(t);
      // Starting at q = p includes an empty middle piece. The ASSERT leaves the test at the first
      // mismatch, since one mistake could otherwise be reported for a great many pairs of cuts.
      for (std::size_t q = p; q <= t.size(); ++q)
        ASSERT_EQ(piece_trace(t, {p, q}), want) << "cuts at " << p << ", " << q << " of "
                                                << ::testing::PrintToString(t);
    }
    for (std::size_t k = 1; k <= 5; ++k)
      EXPECT_EQ(piece_trace(t, every(k, t.size())), want) << k << "-byte pieces of "
                                                          << ::testing::PrintToString(t);
  }
}

// The limits and the failures' lines come out the same in pieces, including
// where the carried record must not keep what the reading drops: blanks
// before a field, trailing blanks past the limit, text after a closing quote.
TEST(CsvStream, LimitsAndFailuresAsTheWhole) {
  auto repeat = [](std::string_view s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  // The blanks show both outcomes: 400000 spaces between "a" and a comma are dropped and the field
  // is fine, while 400000 tabs between "c" and "d" belong to the field and make it too long. A
  // reader cannot tell which it has until the next byte that is not blank.
  const std::string tables[] = {
      "h\n" + std::string(kCsvMaxFields - 1, ',') + "\n",
      "h\n\"a\nb\",\n" + std::string(kCsvMaxFields, ','),
      "h\na,b," + std::string(100001, 'x'),
      "h\n" + repeat("\xE2\x82\xAC", 100000) + "\n" + repeat("\xE2\x82\xAC", 100000) + "a",
      "h\n\"" + repeat("\xF0\x9F\x98\x80", 50000) + "\"\n\"" + repeat("\xF0\x9F\x98\x80", 50001),
      "h\n" + repeat("\xFF", 100000) + "\n" + repeat("\xFF", 100001),
      "h\na" + std::string(400000, ' ') + ",b\r\nc" + std::string(400000, '\t') + "d",
      "h\n\"a\"" + std::string(1 << 20, 'x') + ",b\nc\n",
      "h\n" + std::string(1 << 20, ' ') + "a\n",
      "h\n\"" + repeat("a,b,c\n", 50000),
      "h\nx,\"" + std::string(299999, 'q') + "\"\"\"\n",
  };
  for (const std::string& t : tables) {
    const std::string want = whole_trace(t);
    // With 3-byte pieces and the two-byte start "h\n", each cut in the first record of three-byte
    // characters falls after a character's first byte, so the stream has to join characters over
    // and over.
    for (std::size_t k : {std::size_t{1}, std::size_t{3}, std::size_t{4096}, std::size_t{65543}})
      EXPECT_EQ(piece_trace(t, every(k, t.size())), want)
          << k << "-byte pieces of a table of " << t.size() << " bytes";
    // Late cuts leave the decision to the last bytes. For the field of 100001 letters, the cut at
    // size - 1 ends the first piece exactly at the limit and the final byte breaks it.
    for (std::size_t p : {t.size() / 2, t.size() - 1, t.size() - 2})
      EXPECT_EQ(piece_trace(t, {p}), want) << "cut at " << p;
  }
}

TEST(CsvStream, CountsRecordsAndSkipsTheCallersByteOrderMark) {
  std::uint64_t records = 0;
  // records() tells apart two tables that produce the same empty trace: one with blank lines only
  // has 0 records, one with just a header has 1.
  EXPECT_EQ(piece_trace("\n\r\n", {1}, 1, &records), "");
  EXPECT_EQ(records, 0u);
  EXPECT_EQ(piece_trace("h\r", {1}, 1, &records), "");
  EXPECT_EQ(records, 1u);
  // Two marks: the caller's and the reader's own; a third starts the header.
  const std::string two = "\xEF\xBB\xBF\xEF\xBB\xBFh\nx\n";
  for (std::size_t p = 0; p <= two.size(); ++p) {
    EXPECT_EQ(piece_trace(two, {p}, 2, &records), "[h]\n[x]\n") << p;
    EXPECT_EQ(records, 2u);
    // Three marks with two skipped must read like two marks with one skipped: in both, one mark is
    // left and becomes part of the header name.
    EXPECT_EQ(piece_trace("\xEF\xBB\xBF" + two, {p}, 2), whole_trace(two)) << p;
  }
  // The second mark breaks off after two bytes, so it is not skipped; those bytes are text and
  // form the header, which makes one record.
  EXPECT_EQ(piece_trace("\xEF\xBB\xBF\xEF\xBB", {4}, 2, &records), "");
  EXPECT_EQ(records, 1u);
}

TEST(CsvStream, AFailureEndsTheReading) {
  Trace t;
  CsvStream csv(t);
  ASSERT_TRUE(csv.feed(testing::as_bytes("h\na\n")).ok());
  // The piece also holds a good record, "b", behind the failing one. Neither it nor the "c" fed
  // later may reach the handler, so the trace has to end at "[a]".
  auto st = csv.feed(testing::as_bytes(std::string(kCsvMaxFields, ',') + "\nb\n"));
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "line 3: more than 100000 fields");
  EXPECT_FALSE(csv.feed(testing::as_bytes("c\n")).ok());
  EXPECT_FALSE(csv.finish().ok());
  EXPECT_EQ(t.text, "[h]\n[a]\n");
}

}  // namespace
}  // namespace velkora
