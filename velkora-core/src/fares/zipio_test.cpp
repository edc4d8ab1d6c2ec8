/*
 * Checks the fare-structure reader and writer against each other and against outside results. The
 * writing tests compare member texts with literal strings and stored reference files, then have
 * Python and unzip open the archive. The round trips feed written bytes back to the reader and pin
 * down what changes on the way. The reading tests start from one small valid set of members,
 * replace or drop some, pack the rest and compare either the structure or the exact error text.
 * The last two tests go below the archive, to the CSV dialect and to the conversion of single
 * cells and columns.
 */
#include "fares/zipio.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "zip_builder.hpp"

namespace velkora {
namespace {

// An infinite fare cap is written as Inf and is the default, so tests need it as an expected
// value.
constexpr double kInf = std::numeric_limits<double>::infinity();
// NaN compares unequal even to itself, so EXPECT_EQ cannot check for it; tests use std::isnan or
// same_number instead.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using testing::as_bytes;

// ---- writing -----------------------------------------------------------------

TEST(FareStructureTexts, DefaultStructure) {
  // The default structure has no type, transfer or route rows, so those three members consist of a
  // header line alone. Its output_file is a present empty text and must leave nothing after the
  // comma, not a pair of quotes.
  const auto texts = fare_structure_texts(default_fare_structure());
  ASSERT_TRUE(texts.ok());
  // The order must be that of kFareStructureMembers, because the loop below pairs these texts with
  // the member names by index.
  const std::array<std::string, 5> want = {
      "setting,value\r\nmax_discounted_transfers,1\r\ntransfer_time_allowance,120\r\nfare_cap,Inf\r\n",
      "type,unlimited_transfers,allow_same_route_transfer,use_route_fare,fare\r\n",
      "first_leg,second_leg,fare\r\n",
      "agency_id,agency_name,route_id,route_short_name,route_long_name,mode,route_fare,fare_type\r\n",
      "setting,value\r\noutput_file,\r\ntrip_info,MODE\r\n",
  };
  EXPECT_EQ(*texts, want);
  // The pairs must carry the same texts as fare_structure_texts, so the expected array serves for
  // both functions.
  const auto members = fare_structure_members(default_fare_structure());
  ASSERT_TRUE(members.ok());
  // The size is asserted before the loop indexes the pairs; a shorter vector would otherwise be
  // read past its end.
  ASSERT_EQ(members->size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ((*members)[i].first, kFareStructureMembers[i]);
    EXPECT_EQ((*members)[i].second, want[i]);
  }
}

// A structure whose member texts data.table::fwrite writes alike (no empty
// texts, where the two differ by design); the same structure as in
// tests/reference/fares/make_fwrite_members.R.
FareStructure fwrite_structure() {
  // Any change to a value here must be matched in the R script and in the stored texts it
  // produces, or EqualDataTableFwrite fails. The round-trip test also relies on the number and
  // order of the rows.
  FareStructure s = default_fare_structure();
  s.max_discounted_transfers = 2;
  // Written as it stands, with its fraction; it is the reader that makes this setting whole, so it
  // comes back as 90.
  s.transfer_time_allowance = 90.5;
  s.fare_cap = 12.75;
  // The types cover a comma and a double quote, which both need care in CSV, and an absent text.
  // The fares cover the limit of 15 significant digits: 1/3 is cut to 0.333333333333333, while
  // 123456789012345 has exactly 15 digits and keeps them all.
  s.fares_per_type = {{"bus", false, true, false, 2.5},
                      {"rail, express", true, false, true, 1.0 / 3},
                      {"q\"uote", false, false, false, 1e-5},
                      {std::nullopt, true, true, true, 123456789012345}};
  // The third row sets the text NA beside an absent text: the first is written as NA, the second
  // as an empty field. NaN also becomes an empty field, and the infinite fare becomes Inf.
  s.fares_per_transfer = {{"bus", "rail, express", kNaN}, {"rail, express", "bus", 1.5e20}, {"NA", std::nullopt, kInf},
                          {"bus", "bus", -0.0}};
  // 0.1 + 0.2 is 0.30000000000000004 as a double and is written as 0.3 at 15 digits. The route
  // names cover a line break inside a field, blanks at the ends and a tab at the start, which read
  // back differently depending on whether the field was quoted.
  s.fares_per_route = {{"ag", "Agency, Inc.", "r1", " 1 ", "line\r\nbreak", "BUS", 0.1 + 0.2, "bus"},
                       {"ag", "A \"B\"", "r2", "2", "\tTabbed", "RAIL", 1e-7, "rail, express"},
                       {std::nullopt, "é ü", "r:3", "NA", "x", "TRAM", 1e15, std::nullopt}};
  s.output_file = "debug.csv";
  s.trip_info = "ROUTE";
  return s;
}

// The texts equal data.table::fwrite(eol = "\r\n") of the same columns
// (r-cran-data.table 1.14.8), committed under tests/reference/fares/fwrite/.
TEST(FareStructureTexts, EqualDataTableFwrite) {
  const auto texts = fare_structure_texts(fwrite_structure());
  ASSERT_TRUE(texts.ok());
  for (size_t i = 0; i < 5; ++i) {
    const std::string want = testing::read_file(testing::reference_file("fares/fwrite/" + std::string(kFareStructureMembers[i])));
    // An empty reference text stops the test here, before the comparison. Each member has at least
    // a header line, so no correct reference is empty.
    ASSERT_FALSE(want.empty()) << kFareStructureMembers[i];
    EXPECT_EQ((*texts)[i], want) << kFareStructureMembers[i];
  }
}

// Independent ZIP programs judge the archive, since a mistake shared by the project's own writer
// and reader would not show in a round trip.
TEST(WriteFareStructureZip, ArchivePassesZipfileAndUnzip) {
  const auto bytes = write_fare_structure_zip(fwrite_structure());
  ASSERT_TRUE(bytes.ok());
  testing::TempDir dir;
  const std::string path = dir.file("fares.zip");
  // The outside programs take a path, so the bytes must be on disk before any command runs.
  testing::write_file(path, testing::to_string(*bytes));
  std::string out, unzip_out, member;
  // The script stands in single quotes for the shell, so its line breaks and double quotes reach
  // Python unchanged. testzip reads every member and returns None when all checksums match; a
  // failed assertion gives a nonzero exit status and fails the test.
  ASSERT_EQ(testing::run_command("python3 -c 'import sys, zipfile\n"
                                 "z = zipfile.ZipFile(sys.argv[1])\n"
                                 "assert z.testzip() is None\n"
                                 "print(\",\".join(z.namelist()))' " + path, &out), 0);
  // namelist follows the order of the archive's directory, so this fixes the member order as well
  // as the names. The final line end comes from print.
  EXPECT_EQ(out, "global_settings.csv,fares_per_type.csv,fares_per_transfer.csv,fares_per_route.csv,debug_settings.csv\n");
  // The -t option tests the members without extracting them, and -q keeps the output short; what
  // is printed goes into the failure message.
  ASSERT_EQ(testing::run_command("unzip -tq " + path, &unzip_out), 0) << unzip_out;
  const auto texts = fare_structure_texts(fwrite_structure());
  // With -p, unzip sends the member's bytes unconverted to standard output, so CR LF line ends and
  // the break inside a quoted name must match exactly. Index 3 is fares_per_route.csv.
  ASSERT_EQ(testing::run_command("unzip -p " + path + " fares_per_route.csv", &member), 0);
  EXPECT_EQ(member, (*texts)[3]);
}

// ---- round trips ------------------------------------------------------------------

FareStructure round_trip(const FareStructure& s) {
  // Uses EXPECT and not ASSERT because the ASSERT macros return without a value, which a function
  // with a result does not allow. When reading fails, the failure is recorded and the caller goes
  // on with a default-constructed structure.
  const auto bytes = write_fare_structure_zip(s);
  EXPECT_TRUE(bytes.ok());
  auto back = read_fare_structure_zip(*bytes, "UTF-8");
  EXPECT_TRUE(back.ok()) << back.error();
  return back.ok() ? std::move(back).value() : FareStructure{};
}

// Treats two NaNs as equal and otherwise compares exactly, without a tolerance. Zero and negative
// zero count as equal.
bool same_number(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// The trip is not lossless, and the expected values say where: fractions of whole-number settings,
// digits past the fifteenth, blanks around unquoted texts, and the difference between an absent
// and an empty text.
TEST(FareStructureFile, RoundTrips) {
  FareStructure s = fwrite_structure();
  // A present empty type, to stand beside the absent type already in the structure; both are
  // written as an empty field and read back as empty.
  s.fares_per_type.push_back({"", false, false, true, 2.75});
  // Blanks alone do not make the writer quote a field, so the reader trims this text to "spaced".
  // In the next row the comma forces quotes, and the blanks survive.
  s.fares_per_type.push_back({"  spaced\t", false, false, false, 0.1});
  s.fares_per_type.push_back({"  kept, with a comma ", false, false, false, 3.14159265358979});
  s.fares_per_route.push_back({"ag", "", "r4", std::nullopt, "", "BUS", 4, ""});
  s.output_file = "";
  const FareStructure b = round_trip(s);

  EXPECT_EQ(b.max_discounted_transfers, 2);
  EXPECT_EQ(b.transfer_time_allowance, 90);  // made whole on reading
  EXPECT_EQ(b.fare_cap, 12.75);
  // The loop below takes its bound from the structure read back and indexes the original and the
  // expected arrays with it, so the sizes must agree first.
  ASSERT_EQ(b.fares_per_type.size(), s.fares_per_type.size());
  const std::optional<std::string> want_types[] = {"bus", "rail, express", "q\"uote", "", "", "spaced",
                                                   "  kept, with a comma "};
  // Up to 15 significant digits come back unchanged, 1/3 as its 15 digits.
  const double want_fares[] = {2.5, 0.333333333333333, 1e-5, 123456789012345, 2.75, 0.1, 3.14159265358979};
  for (size_t i = 0; i < b.fares_per_type.size(); ++i) {
    const FareTypeRow &got = b.fares_per_type[i], &was = s.fares_per_type[i];
    EXPECT_EQ(got.type, want_types[i]) << i;  // absent comes back empty; unquoted blanks are trimmed
    EXPECT_EQ(got.unlimited_transfers, was.unlimited_transfers) << i;
    EXPECT_EQ(got.allow_same_route_transfer, was.allow_same_route_transfer) << i;
    EXPECT_EQ(got.use_route_fare, was.use_route_fare) << i;
    EXPECT_EQ(got.fare, want_fares[i]) << i;
  }
  ASSERT_EQ(b.fares_per_transfer.size(), 4u);
  EXPECT_TRUE(std::isnan(b.fares_per_transfer[0].fare));
  EXPECT_EQ(b.fares_per_transfer[1].fare, 1.5e20);
  EXPECT_EQ(b.fares_per_transfer[2].first_leg, std::nullopt);  // the text NA comes back absent
  // The second leg was absent. An empty cell is a present empty text to the reader, as only an
  // unquoted NA is absent, so absence does not survive the trip.
  EXPECT_EQ(b.fares_per_transfer[2].second_leg, "");
  EXPECT_EQ(b.fares_per_transfer[2].fare, kInf);
  ASSERT_EQ(b.fares_per_route.size(), 4u);
  const RouteFareRow& r0 = b.fares_per_route[0];
  EXPECT_EQ(r0.agency_name, "Agency, Inc.");
  // The text was " 1 " and was written without quotes, so the blanks are trimmed. The line break
  // in the next check forces quotes and is kept, CR included.
  EXPECT_EQ(r0.route_short_name, "1");
  EXPECT_EQ(r0.route_long_name, "line\r\nbreak");
  EXPECT_EQ(r0.route_fare, 0.3);  // 0.1 + 0.2 to 15 digits
  EXPECT_EQ(b.fares_per_route[1].agency_name, "A \"B\"");
  EXPECT_EQ(b.fares_per_route[1].route_long_name, "Tabbed");
  EXPECT_EQ(b.fares_per_route[1].route_fare, 1e-7);
  EXPECT_EQ(b.fares_per_route[2].agency_id, "");
  EXPECT_EQ(b.fares_per_route[2].agency_name, "é ü");
  // A short name that is literally NA is written without quotes and so cannot be told from an
  // absent one when read.
  EXPECT_EQ(b.fares_per_route[2].route_short_name, std::nullopt);
  EXPECT_EQ(b.fares_per_route[2].fare_type, "");
  EXPECT_EQ(b.fares_per_route[2].route_fare, 1e15);
  EXPECT_EQ(b.fares_per_route[3].route_short_name, "");
  EXPECT_EQ(b.fares_per_route[3].fare_type, "");
  EXPECT_EQ(b.output_file, "");
  EXPECT_EQ(b.trip_info, "ROUTE");

  // Infinite whole-number settings are written Inf and read back NaN; an
  // infinite cap stays infinite; NaN stays NaN.
  s = default_fare_structure();
  // Both settings pass through the reader's conversion to whole numbers, which has no infinity and
  // gives NaN. The fare cap skips that conversion and keeps its Inf.
  s.max_discounted_transfers = kInf;
  s.transfer_time_allowance = kInf;
  FareStructure d = round_trip(s);
  EXPECT_TRUE(std::isnan(d.max_discounted_transfers));
  EXPECT_TRUE(std::isnan(d.transfer_time_allowance));
  EXPECT_EQ(d.fare_cap, kInf);
  s.fare_cap = kNaN;
  EXPECT_TRUE(std::isnan(round_trip(s).fare_cap));
  d = round_trip(default_fare_structure());
  EXPECT_TRUE(same_number(d.max_discounted_transfers, 1) && d.transfer_time_allowance == 120 && d.fare_cap == kInf);
  EXPECT_EQ(d.output_file, "");
  EXPECT_EQ(d.trip_info, "MODE");
  EXPECT_TRUE(d.fares_per_type.empty() && d.fares_per_transfer.empty() && d.fares_per_route.empty());

  // A debug text NA is written unquoted and refused on reading.
  s = default_fare_structure();
  s.trip_info = "NA";
  const auto bytes = write_fare_structure_zip(s);
  // Writing succeeds and only reading refuses the text, so a structure can be written to a file
  // that does not read back. An output_file of NA meets the same rule.
  EXPECT_EQ(read_fare_structure_zip(*bytes, "unknown").error(), "debug_settings.csv: trip_info is NA");
}

// ---- reading --------------------------------------------------------------------

// Member texts of a small valid file; a test replaces or drops some.
std::map<std::string, std::string> valid_members() {
  // The members mix CR LF and LF line ends and several spellings of the logical values, all of
  // which must be accepted. The map sorts by name, so archives built from it start with
  // debug_settings.csv, and the reader's order cannot come from the order in the archive.
  return {
      {"global_settings.csv", "setting,value\r\nmax_discounted_transfers,1\r\ntransfer_time_allowance,120\r\nfare_cap,Inf\r\n"},
      {"fares_per_type.csv", "type,unlimited_transfers,allow_same_route_transfer,use_route_fare,fare\nA,TRUE,F,false,2.5\n"},
      {"fares_per_transfer.csv", "first_leg,second_leg,fare\nA,A,3\n"},
      {"fares_per_route.csv",
       "agency_id,agency_name,route_id,route_short_name,route_long_name,mode,route_fare,fare_type\n"
       "ag,Agency,r1,1,One,BUS,1.5,A\n"},
      {"debug_settings.csv", "setting,value\noutput_file,\ntrip_info,MODE\n"},
  };
}

std::string zip_of(const std::map<std::string, std::string>& members) {
  std::vector<testing::ZipMember> z;
  for (const auto& [name, text] : members) z.push_back({name, text, 8});
  return testing::make_zip(z);
}

// Each entry of changes replaces a whole member text or adds a member under a new name. The text
// "(absent)" is a marker that removes the member, which differs from an empty member.
Result<FareStructure, std::string> read_with(const std::map<std::string, std::string>& changes,
                                            std::string_view encoding = "UTF-8") {
  // A fresh set is built on each call, so changes from one case do not reach the next.
  auto m = valid_members();
  for (const auto& [name, text] : changes) {
    if (text == "(absent)") {
      m.erase(name);
    } else {
      m[name] = text;
    }
  }
  // The packed string is a temporary that lives until the end of this statement, and so through
  // the whole read.
  return read_fare_structure_zip(as_bytes(zip_of(m)), encoding);
}

TEST(ReadFareStructureZip, ValidFile) {
  const auto s = read_with({});
  ASSERT_TRUE(s.ok()) << s.error();
  ASSERT_EQ(s->fares_per_type.size(), 1u);
  EXPECT_EQ(s->fares_per_type[0].type, "A");
  EXPECT_TRUE(s->fares_per_type[0].unlimited_transfers);
  EXPECT_FALSE(s->fares_per_type[0].allow_same_route_transfer || s->fares_per_type[0].use_route_fare);
  EXPECT_EQ(s->fares_per_route[0].route_fare, 1.5);
  // The reader does not validate, so this is a separate check. It holds because the transfer and
  // route rows refer to type A, which the type table defines.
  EXPECT_EQ(validate_fare_structure(*s), std::nullopt);
}

// Each failure text, in the order of the reads.
TEST(ReadFareStructureZip, FailureTexts) {
  // Both heads end in a line end, so that cases can append data rows to them directly.
  const std::string types_head = "type,unlimited_transfers,allow_same_route_transfer,use_route_fare,fare\n";
  const std::string settings_head = "setting,value\n";
  struct Case {
    std::map<std::string, std::string> changes;
    std::string encoding;
    std::string want;
  };
  // Where a case has two faults, the expected text shows which is met first. With both settings
  // members dropped, global_settings.csv is named, as it is read first. In the row "B,NA,"NA",,"
  // three flags are NA and the first column is reported; quoting does not matter there, since
  // logical cells ignore it.
  const Case cases[] = {
      {{}, "latin1", "encoding must be one of \"unknown\", \"UTF-8\" and \"Latin-1\", got \"latin1\""},
      {{}, "utf-8", "encoding must be one of \"unknown\", \"UTF-8\" and \"Latin-1\", got \"utf-8\""},
      {{{"debug_settings.csv", "(absent)"}}, "UTF-8", "the fare structure file has no debug_settings.csv"},
      {{{"global_settings.csv", "(absent)"}, {"debug_settings.csv", "(absent)"}}, "UTF-8",
       "the fare structure file has no global_settings.csv"},
      {{{"global_settings.csv", "\r\n\r\n  \n"}}, "UTF-8", "global_settings.csv is empty"},
      {{{"global_settings.csv", "name,value\n"}}, "UTF-8", "global_settings.csv has no column setting"},
      {{{"global_settings.csv", "setting,val\n"}}, "UTF-8", "global_settings.csv has no column value"},
      {{{"global_settings.csv", settings_head + "fare_cap,1\nfare_cap,2\nmax_discounted_transfers,1\ntransfer_time_allowance,1\n"}},
       "UTF-8", "global_settings.csv must have one row for fare_cap, it has 2"},
      {{{"global_settings.csv", settings_head + "fare_cap,1\ntransfer_time_allowance,1\n"}}, "UTF-8",
       "global_settings.csv must have one row for max_discounted_transfers, it has 0"},
      {{{"global_settings.csv", settings_head + "max_discounted_transfers,1\ntransfer_time_allowance,1\nfare_cap,+inf\n"}},
       "UTF-8", "global_settings.csv: fare_cap \"+inf\" is not a number"},
      {{{"global_settings.csv", settings_head + "max_discounted_transfers,\"a\"\"b\"\ntransfer_time_allowance,1\nfare_cap,1\n"}},
       "UTF-8", "global_settings.csv: max_discounted_transfers \"a\\\"b\" is not a number"},
      {{{"fares_per_type.csv", "type,fare\n"}}, "UTF-8", "fares_per_type.csv has no column unlimited_transfers"},
      {{{"fares_per_type.csv", types_head + "A,TRUE,F,yes,2\n"}}, "UTF-8",
       "fares_per_type.csv: use_route_fare value \"yes\" is not TRUE or FALSE"},
      {{{"fares_per_type.csv", types_head + "A,TRUE,F,,2\n"}}, "UTF-8", "fares_per_type.csv: use_route_fare is NA in row 1"},
      // Columns are converted whole before the rows: a bad cell in row 2 comes
      // before a NA in row 1; within a row, flags in column order.
      {{{"fares_per_type.csv", types_head + "A,TRUE,NA,,2\nB,TRUE,F,maybe,2\n"}}, "UTF-8",
       "fares_per_type.csv: use_route_fare value \"maybe\" is not TRUE or FALSE"},
      {{{"fares_per_type.csv", types_head + "A,TRUE,T,T,2\nB,NA,\"NA\",,2\n"}}, "UTF-8",
       "fares_per_type.csv: unlimited_transfers is NA in row 2"},
      {{{"fares_per_type.csv", types_head + "A,T,T,T,nan\n"}}, "UTF-8", "fares_per_type.csv: fare value \"nan\" is not a number"},
      {{{"fares_per_type.csv", types_head + "A,T,T,T,1e999\n"}}, "UTF-8",
       "fares_per_type.csv: fare value \"1e999\" is not a number"},
      {{{"fares_per_transfer.csv", "first_leg,fare\n"}}, "UTF-8", "fares_per_transfer.csv has no column second_leg"},
      {{{"fares_per_transfer.csv", "first_leg,second_leg,fare\nA,A,2 5\n"}}, "UTF-8",
       "fares_per_transfer.csv: fare value \"2 5\" is not a number"},
      {{{"fares_per_route.csv", "agency_id,agency_name,route_id,route_short_name,route_long_name,mode,fare_type\n"}},
       "UTF-8", "fares_per_route.csv has no column route_fare"},
      {{{"fares_per_route.csv", "agency_id,agency_name,route_id,route_short_name,route_long_name,mode,route_fare\n"}},
       "UTF-8", "fares_per_route.csv has no column fare_type"},
      {{{"debug_settings.csv", "setting,value\noutput_file,NA\ntrip_info,MODE\n"}}, "UTF-8",
       "debug_settings.csv: output_file is NA"},
      {{{"debug_settings.csv", "setting,value\noutput_file,x\n"}}, "UTF-8",
       "debug_settings.csv must have one row for trip_info, it has 0"},
      // With Latin-1 a byte-order mark is three characters before the first name.
      {{{"global_settings.csv", "\xEF\xBB\xBFsetting,value\n"}}, "Latin-1", "global_settings.csv has no column setting"},
  };
  for (const Case& c : cases) {
    const auto r = read_with(c.changes, c.encoding);
    // The expected text identifies the case when a read succeeds against expectation; error() is
    // compared only after this check.
    ASSERT_FALSE(r.ok()) << c.want;
    EXPECT_EQ(r.error(), c.want);
  }
  // Archive failures carry the prefix; member failures name the member.
  EXPECT_EQ(read_fare_structure_zip(as_bytes("not a zip"), "UTF-8").error(),
            "fare structure file: malformed zip file: no end of central directory record");
  std::vector<testing::ZipMember> z;
  for (const auto& [name, text] : valid_members()) {
    z.push_back({name, text});
    // A wrong stored checksum leaves the archive itself readable, so opening succeeds and the two
    // members read earlier pass. The failure appears when this member is extracted, which is why
    // its name stands first in the message in place of the general prefix.
    if (name == "fares_per_transfer.csv") z.back().crc = 1;
  }
  EXPECT_EQ(read_fare_structure_zip(as_bytes(testing::make_zip(z)), "UTF-8").error(),
            "fares_per_transfer.csv: malformed zip file: fares_per_transfer.csv: CRC mismatch");
}

TEST(ReadFareStructureZip, MembersEncodingsAndSettings) {
  // A member in a folder is found; another entry of the archive is ignored.
  auto m = valid_members();
  // The copy under the folder name must be made before the plain entry is erased. Erasing matters
  // too: an exact name is preferred, so with both present the folder entry would not be tried.
  m["rules/fares_per_type.csv"] = m["fares_per_type.csv"];
  m.erase("fares_per_type.csv");
  m["README.txt"] = "x";
  auto s = read_fare_structure_zip(as_bytes(zip_of(m)), "UTF-8");
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(s->fares_per_type.size(), 1u);

  // A byte-order mark in UTF-8 is dropped; Latin-1 maps bytes to characters;
  // invalid UTF-8 is repaired; "unknown" reads as UTF-8.
  const std::string route_head =
      "agency_id,agency_name,route_id,route_short_name,route_long_name,mode,route_fare,fare_type\n";
  s = read_with({{"global_settings.csv", "\xEF\xBB\xBFsetting,value\nmax_discounted_transfers,1\n"
                                         "transfer_time_allowance,120\nfare_cap,Inf\n"},
                 {"fares_per_route.csv", route_head + "ag,Caf\xE9,r1,\xC3\xA9,x\xFF\xFEy,BUS,1,A\n"}},
                "unknown");
  ASSERT_TRUE(s.ok()) << s.error();
  // E9 begins a three-byte UTF-8 sequence, but a comma follows, so that one byte becomes a single
  // U+FFFD and the comma still ends the field.
  EXPECT_EQ(s->fares_per_route[0].agency_name, "Caf\xEF\xBF\xBD");
  EXPECT_EQ(s->fares_per_route[0].route_short_name, "\xC3\xA9");
  // FF and FE can never occur in UTF-8, so each is repaired on its own and two replacement
  // characters appear.
  EXPECT_EQ(s->fares_per_route[0].route_long_name, "x\xEF\xBF\xBD\xEF\xBF\xBDy");
  s = read_with({{"fares_per_route.csv", route_head + "ag,Caf\xE9,r1,\xC3\xA9,x,BUS,1,A\n"}}, "Latin-1");
  ASSERT_TRUE(s.ok()) << s.error();
  // The same bytes as above now decode by character code: E9 becomes one character, stored as C3
  // A9. In the short name, C3 and A9 become two characters of two bytes each, four bytes in all.
  EXPECT_EQ(s->fares_per_route[0].agency_name, "Caf\xC3\xA9");
  EXPECT_EQ(s->fares_per_route[0].route_short_name, "\xC3\x83\xC2\xA9");

  // Whole-number settings are truncated; 2^31 and more, NaN and Inf give NaN;
  // the cap stays as read. Columns in any order, extra columns ignored.
  struct Setting {
    // Raw CSV text put straight into the row, so the quotes in the "7" case are part of the file.
    const char* cell;
    double transfers;
  };
  // The limit is on the magnitude: 2147483647.5 lies below 2^31 and truncates to 2147483647, while
  // -2147483648 has a magnitude of exactly 2^31 and gives NaN. "-0.5" truncates to a zero that
  // compares equal to 0 whatever its sign.
  const Setting settings[] = {{"1.9", 1},         {"-0.5", 0},          {"3000000000", kNaN}, {"2147483647.5", 2147483647},
                              {"-2147483648", kNaN}, {"Inf", kNaN},     {"", kNaN},           {"\"7\"", 7},
                              {"1e1", 10},        {".5e1", 5}};
  for (const Setting& k : settings) {
    // The value column stands before the setting column, so lookup by position would fail. The
    // last two rows are shorter than the header, which is allowed because the missing note cell is
    // not used.
    s = read_with({{"global_settings.csv", std::string("value,setting,note\n") + k.cell +
                                               ",max_discounted_transfers,x\n-1.9,transfer_time_allowance\n"
                                               "-Inf,fare_cap\n"}});
    ASSERT_TRUE(s.ok()) << k.cell << ": " << s.error();
    EXPECT_TRUE(same_number(s->max_discounted_transfers, k.transfers)) << k.cell << " " << s->max_discounted_transfers;
    // -1.9 gives -1, which tells truncation toward zero from rounding down, where the result would
    // be -2.
    EXPECT_EQ(s->transfer_time_allowance, -1) << k.cell;
    EXPECT_EQ(s->fare_cap, -kInf) << k.cell;
  }
}

// Rows as text: cells joined by '|', a quoted cell between <>, rows by '/'.
std::string rows_text(const FareTable& t) {
  // Gives a table one compact string, so that a dialect case can state rows, cell borders and
  // quoting together. The header shows no quoting, because the table keeps only its texts.
  std::string out;
  const auto cells = [&](const std::vector<FareCell>& row) {
    for (size_t i = 0; i < row.size(); ++i) {
      if (i) out += '|';
      out += row[i].quoted ? "<" + row[i].text + ">" : row[i].text;
    }
  };
  for (const std::string& h : t.header) out += (out.empty() ? "" : "|") + h;
  for (const auto& row : t.rows) {
    out += '/';
    cells(row);
  }
  return out;
}

TEST(DecodeFareMember, Dialect) {
  // In "a\r\n\r\n\n1\r\r\n2\n" the CR after 1 ends that row, and the CR LF after it is one more
  // blank line. In "ab\"c\",\"d\n" the first quotes are ordinary characters since the field
  // already holds ab; the quote after the comma opens a field that is never closed and so takes in
  // the line end.
  const std::pair<std::string, std::string> cases[] = {
      {"a,b\n1,2\n", "a|b/1|2"},
      {"a,b\r\n1,2", "a|b/1|2"},                              // no line end at the end
      {"a\r\n\r\n\n1\r\r\n2\n", "a/1/2"},                    // blank lines, CR LF ones too, vanish
      {"a\n  abc  ,\t x\t\n", "a/abc|x"},                     // unquoted cells lose spaces and tabs
      {"a\n\"  abc  \"\n", "a/<  abc  >"},                    // quoted ones keep them
      {"a\n  \"q\"  ,b\n", "a/<q  >|b"},                      // white space before a quote is dropped
      {"a\n\"ab\"cd,\"x\"\"y\"\n", "a/<abcd>|<x\"y>"},        // characters after a closing quote join it
      {"a\nab\"c\",\"d\n", "a/ab\"c\"|<d\n>"},                // a quote inside a field is a character
      {"a\n\"line\r\nbreak, comma\"\n", "a/<line\r\nbreak, comma>"},
      {"a\n\"\"\n", "a/<>"},                                  // a quoted empty cell is a row
      {"a\n\"open", "a/<open>"},                              // the end of the text ends the quotes
      {"a\n\"x\"\"\"", "a/<x\">"},
      {"a\n\"x\" \"y\"\n", "a/<x \"y\">"},                    // a second quote after closing is a character
      {"a,b,c\n1\n,\n", "a|b|c/1/|"},                         // short rows stay; "," is two empty cells
      {"a\n\xC2\xA0\xE3\x80\x80\"q\"\n", "a/<q>"},              // Unicode white space before a quote
      {"a\nx\xC2\xA0\"q\"\n", "a/x\xC2\xA0\"q\""},
  };
  for (const auto& [text, want] : cases) {
    const auto t = decode_fare_member("m.csv", as_bytes(text), false);
    ASSERT_TRUE(t.ok()) << text;
    EXPECT_EQ(rows_text(*t), want) << text;
  }
  EXPECT_EQ(decode_fare_member("m.csv", as_bytes("\n\r\n"), false).error(), "m.csv is empty");
  // Once the byte-order mark is dropped no text is left, so there is no row and the member counts
  // as empty, just like one of blank lines.
  EXPECT_EQ(decode_fare_member("m.csv", as_bytes("\xEF\xBB\xBF"), false).error(), "m.csv is empty");
  // Each of the three mark bytes becomes a two-byte character in front of the a. The literals are
  // split before "a" because a is a hexadecimal digit and would otherwise be read as part of the
  // \xBF escape.
  EXPECT_EQ(rows_text(*decode_fare_member("m.csv", as_bytes("\xEF\xBB\xBF" "a"), true)), "\xC3\xAF\xC2\xBB\xC2\xBF" "a");
}

TEST(FareCells, NumbersLogicalsAndTexts) {
  const std::pair<const char*, double> numbers[] = {
      {"", kNaN},  {"NA", kNaN},   {"NaN", kNaN},  {"Inf", kInf},  {"inf", kInf},   {"INF", kInf},   {"+Inf", kInf},
      {"-Inf", -kInf}, {"-inf", -kInf}, {"-INF", -kInf}, {"2.5", 2.5}, {"-.5", -0.5}, {"3.", 3},     {"+1E+2", 100},
      {"1e-400", 0}, {"007", 7},   {"0.1", 0.1},
  };
  for (const auto& [text, want] : numbers) {
    // Marked as quoted to show that "NA" or "" in quotes is still NaN here, unlike in text
    // columns, where a quoted NA is a text.
    const auto v = parse_numeric_cell({text, true});  // quoting is ignored
    ASSERT_TRUE(v.has_value()) << text;
    EXPECT_TRUE(same_number(*v, want)) << text;
  }
  // Only listed spellings of the special values pass, so "nan" and "+inf" fail although "NaN" and
  // "+Inf" are accepted. Blanks fail since this function does not trim; trim_cell has done so
  // earlier for unquoted cells. "1e400" overflows and is refused, whereas "1e-400" above
  // underflows to an accepted zero.
  for (const char* bad : {"nan", "+inf", "Infinity", "1e", "e5", ".", "1.2.3", " 1", "1 ", "1d", "0x10", "--1", "1e400", "1,5"})
    EXPECT_FALSE(parse_numeric_cell({bad, false}).has_value()) << bad;
  // The spellings are a fixed list and not a comparison that ignores case: "t" and "tRUE" are
  // invalid, and so is "1".
  const std::pair<const char*, FareLogical> logicals[] = {
      {"", FareLogical::kNA},        {"NA", FareLogical::kNA},       {"T", FareLogical::kTrue},
      {"TRUE", FareLogical::kTrue},  {"True", FareLogical::kTrue},   {"true", FareLogical::kTrue},
      {"F", FareLogical::kFalse},    {"FALSE", FareLogical::kFalse}, {"False", FareLogical::kFalse},
      {"false", FareLogical::kFalse}, {"t", FareLogical::kInvalid},  {"yes", FareLogical::kInvalid},
      {"1", FareLogical::kInvalid},  {"tRUE", FareLogical::kInvalid},
  };
  for (const auto& [text, want] : logicals) EXPECT_EQ(parse_logical_cell({text, false}), want) << text;

  // Texts: only an unquoted NA is absent; short rows read as empty cells.
  const auto t = decode_fare_member("m.csv", as_bytes("x,y,x\nNA,\"NA\",z\n\"\"\n"), false);
  const auto x = text_column(*t, "x");
  ASSERT_TRUE(x.ok());
  EXPECT_EQ(*x, (std::vector<std::optional<std::string>>{std::nullopt, ""}));  // the first x counts
  EXPECT_EQ(*text_column(*t, "y"), (std::vector<std::optional<std::string>>{"NA", ""}));
  EXPECT_EQ(text_column(*t, "X").error(), "m.csv has no column X");
  // The row has two of the eight cells. The other six read as empty unquoted cells, so the missing
  // texts come back empty and present, and the missing fare comes back NaN; a short row is not an
  // error.
  const auto route = route_fare_rows(*decode_fare_member(
      "fares_per_route.csv",
      as_bytes("agency_id,agency_name,route_id,route_short_name,route_long_name,mode,route_fare,fare_type\nag,A\n"),
      false));
  ASSERT_TRUE(route.ok());
  EXPECT_EQ(route->at(0).route_id, "");
  EXPECT_TRUE(std::isnan(route->at(0).route_fare));
  EXPECT_EQ(route->at(0).fare_type, "");
}

}  // namespace
}  // namespace velkora
