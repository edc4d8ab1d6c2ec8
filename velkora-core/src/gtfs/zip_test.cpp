/*
 * Tests the ZIP reader on archives built in memory, many of them deliberately broken, and on
 * archives from the shared test data. Bytes go through read_central_directory or open_zip_archive
 * to get a ZipArchive, find_entry picks a member, and read_entry or open_entry_reader gives its
 * content. The archive borrows the bytes it was opened on, so the string holding them has to
 * outlive it. It also carries the limits and a running total of extracted bytes, so earlier reads
 * can affect later ones. Small helpers fold success and failure into one string, which lets tables
 * compare exact error texts.
 */
#include "gtfs/zip.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <deque>
#include <filesystem>

#include "test_support.hpp"
#include "zip_builder.hpp"

namespace velkora {
namespace {

using testing::as_bytes;
using testing::make_zip;
using testing::put_le;
using testing::ZipLayout;
using testing::ZipMember;

// Success becomes the word "opened", so a table row can expect either outcome in the same string
// column. The archive is dropped on return, so nothing borrowed from the argument survives the
// call.
std::string open_error(std::string_view zip) {
  auto a = read_central_directory(as_bytes(zip));
  return a.ok() ? std::string("opened") : a.error().text();
}

// Like open_error, but for one member: the bytes are thrown away and just the verdict is kept.
// Reading still changes the archive, since an attempt that passes the limits adds to
// total_extracted.
std::string read_error(ZipArchive& a, const ZipEntry& e) {
  auto r = read_entry(a, e);
  return r.ok() ? std::string("read") : r.error().text();
}

std::string extract(ZipArchive& a, std::string_view name) {
  const ZipEntry* e = find_entry(a, name);
  if (!e) return "<none>";
  auto r = read_entry(a, *e);
  return r.ok() ? testing::to_string(*r) : "<" + r.error().text() + ">";
}

// A central directory record of 46 bytes with the given name length, extra
// length and 32-bit sizes, followed by `tail`.
std::string central_record(std::uint16_t nl, std::uint16_t xl, std::uint32_t size32,
                           std::string_view tail) {
  // The fields below add up to 46 bytes: a 4-byte signature, four 2-byte fields, four 4-byte
  // fields, five 2-byte fields and two 4-byte fields. Adding or resizing one shifts all that
  // follow.
  std::string r;
  put_le(r, 0x02014b50, 4);
  put_le(r, 20, 2);
  put_le(r, 20, 2);
  put_le(r, 0, 2);
  put_le(r, 0, 2);
  put_le(r, 0, 4);
  put_le(r, 0, 4);
  // The compressed and the uncompressed size get the same value. Passing 0xFFFFFFFF marks both as
  // held in the ZIP64 extra field, which makes the reader go and look for that field.
  put_le(r, size32, 4);
  put_le(r, size32, 4);
  // The lengths are written as given and not derived from the tail, so a record can promise more
  // than it holds, such as a name of 100 bytes followed by just "abc".
  put_le(r, nl, 2);
  put_le(r, xl, 2);
  put_le(r, 0, 2);
  put_le(r, 0, 2);
  put_le(r, 0, 2);
  put_le(r, 0, 4);
  put_le(r, 0, 4);
  return r + std::string(tail);
}

// An archive whose only directory record is `record`, placed in the end
// record's comment so that it runs to the very end of the data.
std::string directory_in_comment(const std::string& record) {
  // The end record takes 4+4+2+2+4+4+2 = 22 bytes, so its comment begins at offset 22, which is
  // also the directory offset written below. A size of 0 keeps the directory in range while the
  // count of 1 still makes the reader parse one record there.
  std::string z;
  put_le(z, 0x06054b50, 4);
  put_le(z, 0, 4);
  put_le(z, 1, 2);
  put_le(z, 1, 2);
  put_le(z, 0, 4);   // size: nothing needs to fit
  put_le(z, 22, 4);  // offset: the comment
  // The comment length has to match the record, so that the end record accounts for all bytes up
  // to the end of the data. A record that is cut short then runs into the real end and not into
  // other bytes.
  put_le(z, record.size(), 2);
  return z + record;
}

// Each row breaks one property of the end record, the ZIP64 record or the directory and expects
// the exact error text. One row sits just inside the search limit and must open.
TEST(ZipOpen, RefusesDamagedDirectories) {
  const std::string one = make_zip({ZipMember{"a.txt", "hello"}});
  std::string fake_end;  // an end record inside the comment, pointing far away
  put_le(fake_end, 0x06054b50, 4);
  put_le(fake_end, 0, 6);        // disk numbers, entries on this disk
  put_le(fake_end, 0, 2);        // entries
  put_le(fake_end, 0, 4);        // directory size
  put_le(fake_end, 1000000, 4);  // directory offset
  put_le(fake_end, 0, 2);
  std::string bad_zip64;  // marked sizes, locator pointing at garbage
  {
    bad_zip64 = make_zip({ZipMember{"a.txt", "hello"}}, ZipLayout{.zip64_end = true});
    // Changing the fourth signature byte from 6 to 7 spoils the ZIP64 end record while its locator
    // stays in place, so the reader gets as far as the record and has to reject it by its
    // signature.
    std::size_t rec = bad_zip64.find(std::string("PK\x06\x06", 4));
    bad_zip64[rec + 3] = 7;
  }
  // The two search limit rows follow from the 22-byte end record and the largest 16-bit comment
  // length: 22 + 65535 = 65557. With 65535 bytes appended the record starts exactly 65557 bytes
  // from the end and is found; with 65536 it starts one byte too far away.
  struct Case {
    const char* what;
    std::string zip;
    // The full expected text, or "opened" where the archive must be accepted.
    std::string error;
  } cases[] = {
      {"empty", "", "malformed zip file: no end of central directory record"},
      {"shorter than an end record", std::string(21, '\0'),
       "malformed zip file: no end of central directory record"},
      {"end record farther than 65557 bytes from the end", one + std::string(65536, '\0'),
       "malformed zip file: no end of central directory record"},
      {"end record exactly at the search limit", one + std::string(65535, '\0'), "opened"},
      {"comment holding an end signature wins",
       make_zip({ZipMember{"a.txt", "hello"}}, ZipLayout{.comment = "xx" + fake_end}),
       "malformed zip file: central directory out of range"},
      {"offset marked without a ZIP64 record",
       make_zip({ZipMember{"a.txt", "x"}}, ZipLayout{.end_offset = 0xFFFFFFFF}),
       "malformed zip file: ZIP64 end of central directory record missing"},
      {"ZIP64 record with a bad signature", bad_zip64,
       "malformed zip file: ZIP64 end of central directory record missing"},
      {"directory past the end", make_zip({ZipMember{"a.txt", "x"}}, ZipLayout{.end_offset = 5000}),
       "malformed zip file: central directory out of range"},
      {"offset pointing at a local header",
       make_zip({ZipMember{"a.txt", "x"}}, ZipLayout{.end_offset = 0}),
       "malformed zip file: bad central directory entry"},
      {"more records than the directory holds",
       make_zip({ZipMember{"a.txt", "x"}}, ZipLayout{.end_count = 2}),
       "malformed zip file: bad central directory entry"},
      {"record cut short", directory_in_comment(central_record(0, 0, 0, "").substr(0, 40)),
       "malformed zip file: truncated"},
      {"name past the end", directory_in_comment(central_record(100, 0, 0, "abc")),
       "malformed zip file: truncated entry name"},
      {"ZIP64 extra field past the end",
       directory_in_comment(central_record(1, 100, 0xFFFFFFFF, "a")),
       "malformed zip file: truncated extra field"},
  };
  for (const Case& c : cases) EXPECT_EQ(open_error(c.zip), c.error) << c.what;
}

TEST(ZipOpen, ReadsDirectoryFields) {
  // An end-signature inside a comment that is a plausible record: the later
  // position is the one used, here saying the archive is empty.
  std::string fake_end;
  put_le(fake_end, 0x06054b50, 4);
  // Zeroing the remaining 18 bytes completes a 22-byte end record with no entries, an empty
  // directory at offset 0 and no comment. It is valid in itself, unlike the one in the previous
  // test whose offset is out of range.
  put_le(fake_end, 0, 18);
  auto z = make_zip({ZipMember{"a.txt", "hello"}}, ZipLayout{.comment = fake_end});
  auto a = read_central_directory(as_bytes(z));
  ASSERT_TRUE(a.ok());
  EXPECT_TRUE(a->entries.empty());
  EXPECT_EQ(find_entry(*a, "a.txt"), nullptr);

  // The first name holds the byte 0xFF, which is not valid UTF-8, and the second member has its
  // encryption flag set. Both must still be listed: the bad byte turns into U+FFFD, and encryption
  // is a matter for reading a member, not for opening the archive.
  auto z2 = make_zip({ZipMember{"x/\xff.txt", "hello", 8}, ZipMember{"b", "", 0, 1}});
  auto b = read_central_directory(as_bytes(z2));
  ASSERT_TRUE(b.ok());
  ASSERT_EQ(b->entries.size(), 2u);
  EXPECT_EQ(b->entries[0].name, "x/\xEF\xBF\xBD.txt");
  EXPECT_EQ(b->entries[0].method, 8);
  EXPECT_EQ(b->entries[0].uncompressed_size, 5u);
  EXPECT_EQ(b->entries[0].local_header_offset, 0u);
  EXPECT_EQ(b->entries[1].flags, 1);
  // read_central_directory takes no limits, so the archive must start with the default ones and
  // with nothing counted as extracted.
  EXPECT_EQ(b->entry_limit, kZipEntryLimitBytes);
  EXPECT_EQ(b->total_limit, kZipTotalLimitBytes);
  EXPECT_EQ(b->total_extracted, 0u);
}

TEST(ZipOpen, Zip64RecordsAndExtraFields) {
  // A sound ZIP64 archive: marked end record, marked member sizes and offset.
  std::vector<ZipMember> ms = {ZipMember{"stops.txt", "stop_id\nA\n", 8},
                               ZipMember{"trips.txt", "trip_id\nT\n"}};
  // Marks the sizes and the offset of both members, so the values have to come from the ZIP64
  // extra fields. Extracting the contents below shows that the right ones were picked up.
  ms[0].zip64 = ms[1].zip64 = true;
  auto z = make_zip(ms, ZipLayout{.zip64_end = true});
  auto a = read_central_directory(as_bytes(z));
  ASSERT_TRUE(a.ok()) << a.error().text();
  ASSERT_EQ(a->entries.size(), 2u);
  // The second member lies behind the first, so an offset of 0 would mean that its ZIP64 offset
  // was not taken over.
  EXPECT_GT(a->entries[1].local_header_offset, 0u);
  EXPECT_EQ(extract(*a, "stops.txt"), "stop_id\nA\n");
  EXPECT_EQ(extract(*a, "trips.txt"), "trip_id\nT\n");

  // A ZIP64 record disagreeing with an unmarked 32-bit value is ignored and
  // the 32-bit values are used.
  auto plain = make_zip({ZipMember{"a.txt", "x"}});
  // Reads a little-endian 32-bit value. The casts to unsigned char matter where char is signed, as
  // a byte of 0x80 or more would otherwise be sign-extended and set all the higher bits.
  auto le32 = [&](std::size_t pos) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(plain[pos]) |
                                      static_cast<unsigned char>(plain[pos + 1]) << 8 |
                                      static_cast<unsigned char>(plain[pos + 2]) << 16 |
                                      static_cast<unsigned char>(plain[pos + 3]) << 24);
  };
  // Without a comment the end record is the last 22 bytes. The directory size is at offset 12 in
  // it, 10 bytes before the end, and the directory offset is at 16, 6 bytes before the end.
  const std::uint32_t size32 = le32(plain.size() - 10), offset32 = le32(plain.size() - 6);
  auto disagreeing = make_zip({ZipMember{"a.txt", "x"}},
                              ZipLayout{.zip64_end = true, .end_count = 1, .end_size = size32,
                                        .end_offset = offset32, .zip64_size = 999});
  auto b = read_central_directory(as_bytes(disagreeing));
  ASSERT_TRUE(b.ok()) << b.error().text();
  EXPECT_EQ(extract(*b, "a.txt"), "x");
  // The same record with a marked 32-bit size would be needed, so without it
  // the marked size is refused.
  auto marked = make_zip({ZipMember{"a.txt", "x"}},
                         ZipLayout{.zip64_end = true, .end_count = 1, .end_size = 0xFFFFFFFF,
                                   .end_offset = offset32, .zip64_size = 999});
  // Neither 999 nor 0xFFFFFFFF fits into this tiny archive, so the directory is out of range
  // whichever of the two sizes is used.
  EXPECT_EQ(open_error(marked), "malformed zip file: central directory out of range");

  // Marked sizes without values: the archive opens, extraction refuses.
  struct Case {
    const char* what;
    std::string extra;
    std::string result;
  } cases[] = {
      {"no extra field", "", "<malformed zip file: m.txt: ZIP64 extra field missing>"},
      {"id-1 block too short for all three",
       std::string("\x01\x00\x08\x00", 4) + std::string(8, '\x05'),
       "<malformed zip file: m.txt: ZIP64 extra field missing>"},
      {"block running past the field", std::string("\x01\x00\x30\x00", 4) + std::string(24, '\0'),
       "<malformed zip file: m.txt: ZIP64 extra field missing>"},
  };
  for (const Case& c : cases) {
    ZipMember m{"m.txt", "data"};
    m.zip64 = true;
    m.central_extra = c.extra;
    auto zz = make_zip({m});
    auto arch = read_central_directory(as_bytes(zz));
    // Opening must succeed although values are missing, so one bad member does not make the others
    // unreachable. The error appears when the member itself is read.
    ASSERT_TRUE(arch.ok()) << c.what;
    EXPECT_EQ(extract(*arch, "m.txt"), c.result) << c.what;
  }
  // Another block before the id-1 block is stepped over; a later id-1 block is ignored.
  {
    ZipMember m{"m.txt", "data"};
    m.zip64 = true;
    // A block with another id and 5 bytes of content. The reader has to move on by its header of 4
    // bytes plus those 5 to land on the id-1 block, so an odd length also shows that no alignment
    // is assumed.
    std::string extra = std::string("\x55\x54\x05\x00", 4) + "12345";
    put_le(extra, 1, 2);
    put_le(extra, 24, 2);
    // The values stand in the order uncompressed size, compressed size, local header offset: 4 and
    // 4 for "data", and 0 for the first member.
    put_le(extra, 4, 8);
    put_le(extra, 4, 8);
    put_le(extra, 0, 8);
    put_le(extra, 1, 2);
    put_le(extra, 24, 2);
    // Were this second block used, the sizes would be 99 and the offset would point away from the
    // local header, so both checks below would fail.
    put_le(extra, 99, 8);
    put_le(extra, 99, 8);
    put_le(extra, 99, 8);
    m.central_extra = extra;
    auto zz = make_zip({m});
    auto arch = read_central_directory(as_bytes(zz));
    ASSERT_TRUE(arch.ok());
    EXPECT_EQ(arch->entries[0].uncompressed_size, 4u);
    EXPECT_EQ(extract(*arch, "m.txt"), "data");
  }
}

TEST(ZipFind, ExactNamesFirstThenLastComponentOutsideMacJunk) {
  // Stores the index of each member as its content, which tells two members of the same name
  // apart: asking for a duplicated name and getting "1" means that the second was chosen.
  auto names = [](std::vector<std::string> ns) {
    std::vector<ZipMember> ms;
    for (std::size_t i = 0; i < ns.size(); ++i) ms.push_back(ZipMember{ns[i], std::to_string(i)});
    return make_zip(ms);
  };
  // The rows fix the precedence. An exact name beats a match on the last path component wherever
  // it stands, and among equals the last entry wins. Members under "__MACOSX/" are skipped for
  // component matches but can be had by their full name. Just "/" separates components, and case
  // matters.
  struct Case {
    std::vector<std::string> entries;
    const char* asked;
    const char* found;  // the content, i.e. the index of the entry; "<none>"
  } cases[] = {
      {{"stops.txt", "stops.txt"}, "stops.txt", "1"},
      {{"gt/stops.txt", "stops.txt"}, "stops.txt", "1"},
      {{"stops.txt", "gt/stops.txt"}, "stops.txt", "0"},
      {{"a/stops.txt", "b/stops.txt"}, "stops.txt", "1"},
      {{"feed/stops.txt", "__MACOSX/feed/stops.txt"}, "stops.txt", "0"},
      {{"__MACOSX/feed/stops.txt"}, "stops.txt", "<none>"},
      {{"__MACOSXstops.txt"}, "__MACOSXstops.txt", "0"},
      {{"__MACOSX/stops.txt"}, "__MACOSX/stops.txt", "0"},
      {{"__MACOS/stops.txt"}, "stops.txt", "0"},
      {{"gt\\stops.txt"}, "stops.txt", "<none>"},
      {{"Stops.txt"}, "stops.txt", "<none>"},
      {{"gt/"}, "", "0"},
  };
  for (const Case& c : cases) {
    auto z = names(c.entries);
    auto a = read_central_directory(as_bytes(z));
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(extract(*a, c.asked), c.found) << c.entries[0] << " asked " << c.asked;
  }
}

// Members are built with one or more faults, and the error text tells which check came first. They
// share one archive, so the table also shows that a failed read leaves the next members readable.
TEST(ZipRead, RefusesMembersInCheckOrder) {
  const std::string junk(1000, '\x17');
  auto member = [](std::string name, std::string data) { return ZipMember{name, data}; };
  std::vector<ZipMember> ms;
  ms.push_back(member("enc.txt", "x"));
  ms.back().flags = 1;
  // This claim of 4294967295 bytes also exceeds the entry limit of 2000000, so the encryption
  // message proves that the flag is tested before the size.
  ms.back().uncompressed_size = ~0u;  // encryption is refused first
  ms.push_back(member("big.txt", "x"));
  ms.back().uncompressed_size = 101;  // limit below is 100
  ms.push_back(member("ratio.txt", ""));
  ms.back().method = 8;
  ms.back().raw = junk;
  // 1000 bytes of data allow 1000 * 1100 + 1024 = 1101024 bytes. This claim is above that but
  // below the entry limit of 2000000, so the ratio check is the one that refuses it.
  ms.back().uncompressed_size = 1200000;
  ms.push_back(member("ratio-ok.txt", ""));
  ms.back().method = 8;
  ms.back().raw = junk;
  ms.back().uncompressed_size = 1101024;
  ms.push_back(member("stored-size.txt", "abc"));
  ms.back().uncompressed_size = 4;
  ms.push_back(member("deflated-size.txt", "abcdef"));
  ms.back().method = 8;
  // The data inflates to 6 bytes. Claiming 5 here and 7 in the next member covers output that is
  // too long and output that is too short, which must give the same text.
  ms.back().uncompressed_size = 5;
  ms.push_back(member("deflated-short.txt", "abcdef"));
  ms.back().method = 8;
  ms.back().uncompressed_size = 7;
  ms.push_back(member("damaged.txt", ""));
  ms.back().method = 8;
  ms.back().raw = std::string("\xff\xff\xff\xff", 4);
  ms.back().uncompressed_size = 10;
  ms.push_back(member("m12.txt", "bzip"));
  ms.back().method = 12;
  ms.push_back(member("crc-stored.txt", "abc"));
  // The sizes are right and just the checksum is wrong, so the read gets through all the data
  // before it fails. The deflated member below does the same behind the decompressor.
  ms.back().crc = 1;
  ms.push_back(member("crc-deflated.txt", "abcabcabc"));
  ms.back().method = 8;
  ms.back().crc = 1;
  ms.push_back(member("good.txt", std::string(100, 'g')));
  ms.back().method = 8;
  auto z = make_zip(ms);
  // The entry limit of 2000000 lets both ratio members through to the ratio check, and the claim
  // of "big.txt" is harmless until the limit is lowered further down.
  auto opened = open_zip_archive(as_bytes(z), 2000000, kZipTotalLimitBytes);
  ASSERT_TRUE(opened.ok());
  ZipArchive& a = *opened;
  struct Case {
    const char* name;
    std::string error;
  } cases[] = {
      {"enc.txt", "malformed zip file: enc.txt: encrypted entries are not supported"},
      {"ratio.txt", "malformed zip file: ratio.txt: implausible compression ratio"},
      {"stored-size.txt", "malformed zip file: stored-size.txt: size differs from the directory"},
      {"deflated-size.txt",
       "malformed zip file: deflated-size.txt: size differs from the directory"},
      {"deflated-short.txt",
       "malformed zip file: deflated-short.txt: size differs from the directory"},
      {"m12.txt", "malformed zip file: m12.txt: compression method 12 is not supported"},
      {"crc-stored.txt", "malformed zip file: crc-stored.txt: CRC mismatch"},
      {"crc-deflated.txt", "malformed zip file: crc-deflated.txt: CRC mismatch"},
      {"good.txt", "read"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_error(a, *find_entry(a, c.name)), c.error) << c.name;
  // The ratio limit is passed at exactly 1000 * 1100 + 1024 bytes; the junk
  // data then fails to inflate.
  std::string r = read_error(a, *find_entry(a, "ratio-ok.txt"));
  // Only the prefix is compared for these two members, because the rest comes from the
  // decompressor. The size check on "damaged.txt" makes sure that some reason follows the prefix.
  EXPECT_EQ(r.find("implausible"), std::string::npos) << r;
  EXPECT_EQ(r.rfind("malformed zip file: ratio-ok.txt: ", 0), 0u) << r;
  std::string d = read_error(a, *find_entry(a, "damaged.txt"));
  EXPECT_EQ(d.rfind("malformed zip file: damaged.txt: deflate: ", 0), 0u) << d;
  EXPECT_GT(d.size(), std::string("malformed zip file: damaged.txt: deflate: ").size());

  // The limit is looked up when a member is read, so it can be lowered on an open archive. It is
  // inclusive: 101 bytes are refused, while "good.txt" with exactly 100 still reads.
  a.entry_limit = 100;
  EXPECT_EQ(read_error(a, *find_entry(a, "big.txt")),
            "malformed zip file: big.txt: entry of 101 bytes exceeds the limit of 100 bytes per entry");
  // The archive stays usable after failures.
  EXPECT_EQ(extract(a, "good.txt"), std::string(100, 'g'));
}

TEST(ZipRead, LocalHeaderAndDataRange) {
  // The member under test is the second one, so that its local header is not at offset 0. Its
  // method is unsupported on purpose: reaching the method error proves that the header and range
  // checks passed.
  std::string base = make_zip({ZipMember{"a.txt", "hello"}, ZipMember{"m12.txt", "x", 12}});
  auto a0 = read_central_directory(as_bytes(base));
  ASSERT_TRUE(a0.ok());
  const std::uint64_t second = a0->entries[1].local_header_offset;

  // Takes the archive by value, so a change never reaches the base or a later case. The callback
  // may alter the directory entry, the bytes or both. The archive is then opened again on the
  // changed bytes, and the altered entry is read from it.
  auto with_entry = [&](std::string z, auto&& change) {
    auto a = read_central_directory(as_bytes(z));
    // EXPECT and not ASSERT, because ASSERT returns without a value and so does not compile in a
    // function that returns a string.
    EXPECT_TRUE(a.ok());
    ZipEntry e = a->entries[1];
    change(e, z);
    auto b = read_central_directory(as_bytes(z));
    return read_error(*b, e);
  };
  // Three bad offsets: one past the end has no header at all, one 2 bytes before the end has too
  // few bytes for a header and is reported as truncated, and offset 1 has room but no signature.
  EXPECT_EQ(with_entry(base, [](ZipEntry& e, std::string& z) { e.local_header_offset = z.size() + 1; }),
            "malformed zip file: m12.txt: bad local header");
  EXPECT_EQ(with_entry(base, [](ZipEntry& e, std::string& z) { e.local_header_offset = z.size() - 2; }),
            "malformed zip file: truncated");
  EXPECT_EQ(with_entry(base, [](ZipEntry& e, std::string&) { e.local_header_offset = 1; }),
            "malformed zip file: m12.txt: bad local header");
  // Bytes 28 and 29 of a local header hold the length of its extra field. Setting it to 65535
  // pushes the start of the data past the end, though the directory entry is unchanged.
  EXPECT_EQ(with_entry(base, [&](ZipEntry&, std::string& z) { z[second + 28] = '\xff'; z[second + 29] = '\xff'; }),
            "malformed zip file: m12.txt: data out of range");
  // The unsupported method is reported only once the data range is sound.
  EXPECT_EQ(with_entry(base, [](ZipEntry& e, std::string&) { e.compressed_size = 1000000; }),
            "malformed zip file: m12.txt: data out of range");
  EXPECT_EQ(with_entry(base, [](ZipEntry&, std::string&) {}),
            "malformed zip file: m12.txt: compression method 12 is not supported");
}

TEST(ZipRead, TotalLimitCountsEveryAttemptThatPassedTheLimits) {
  // Three members claiming 3 GiB each, stored, whose data is not there: each
  // passes the limits (and counts) before failing on its data range.
  std::vector<ZipMember> ms;
  for (const char* n : {"a", "b", "c"}) {
    ZipMember m{n, "x"};
    // 3 GiB is 3221225472, which still fits in 32 bits, so no ZIP64 fields are needed. Equal sizes
    // keep the claim within the ratio limit.
    m.compressed_size = m.uncompressed_size = std::uint64_t{3} << 30;
    ms.push_back(m);
  }
  auto z = make_zip(ms);
  auto a = read_central_directory(as_bytes(z));
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(read_error(*a, a->entries[0]), "malformed zip file: a: data out of range");
  EXPECT_EQ(read_error(*a, a->entries[1]), "malformed zip file: b: data out of range");
  // Two attempts make 6 GiB. The third would make 9 GiB, above the limit of 8 GiB, so it is
  // refused before it is counted and the total stays at 6 GiB.
  EXPECT_EQ(a->total_extracted, std::uint64_t{6} << 30);
  EXPECT_EQ(read_error(*a, a->entries[2]),
            "malformed zip file: archive expands beyond the limit of 8589934592 bytes in total");
  EXPECT_EQ(a->total_extracted, std::uint64_t{6} << 30);
}

// Deflate stream of stored blocks holding `data` exactly.
std::string stored_deflate_blocks(std::string_view data) {
  std::string out;
  std::size_t pos = 0;
  // A do loop, so that empty data still gives one final block: 01 00 00 FF FF. A block length has
  // 16 bits, so longer data is split; 3000000 bytes make 45 blocks of 65535 and a last one of
  // 50925.
  do {
    std::size_t n = std::min<std::size_t>(65535, data.size() - pos);
    // The lowest bit marks the last block, and the zero bits above it select the stored type. The
    // length follows, then its complement, which a decompressor checks against it.
    out.push_back(pos + n == data.size() ? 1 : 0);
    put_le(out, n, 2);
    put_le(out, ~n & 0xFFFF, 2);
    out.append(data.substr(pos, n));
    pos += n;
  } while (pos < data.size());
  return out;
}

// Linux gives this peak in KiB. It never goes down, so the difference between two calls is the
// growth beyond the earlier peak, not the memory in use.
long max_rss_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

TEST(ZipRead, InflatesWithoutTrustingTheClaimedSize) {
  // A member whose header claims 3 GB (within the ratio limit of its 3 MB of
  // data) but whose data inflates to 3 MB: refused without the memory of the claim.
  std::string data(3 * 1000 * 1000, 'q');
  ZipMember liar{"liar.txt", ""};
  liar.method = 8;
  liar.raw = stored_deflate_blocks(data);
  liar.uncompressed_size = 3000000000u;
  // An honest member that compresses far more than the first buffer guess,
  // so the output buffer has to grow several times.
  std::string zeros(5 * 1000 * 1000, '\0');
  // Places scattered values in the zeros, 83 at index 4099 for example, so that a part lost or
  // misplaced while the buffer grows shows up in the comparison.
  for (std::size_t i = 0; i < zeros.size(); i += 4099) zeros[i] = static_cast<char>(i % 251);
  ZipMember honest{"honest.txt", zeros, 8};
  auto z = make_zip({liar, honest});
  auto a = read_central_directory(as_bytes(z));
  ASSERT_TRUE(a.ok());
  // Taken after the test data is built, so that its memory does not count as growth of the read.
  const long before = max_rss_kib();
  EXPECT_EQ(read_error(*a, a->entries[0]),
            "malformed zip file: liar.txt: size differs from the directory");
  // 1 << 20 KiB is 1 GiB, well below the claimed 3 GB, so allocating and touching the whole claim
  // would fail here.
  EXPECT_LT(max_rss_kib() - before, 1L << 20) << "KiB of peak memory grew for a lying header";
  auto h = read_entry(*a, a->entries[1]);
  ASSERT_TRUE(h.ok()) << h.error().text();
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings of 5 MB on a mismatch.
  EXPECT_TRUE(testing::to_string(*h) == zeros);
}

// What reading a member in pieces gives: the bytes joined, or "<error text>".
std::string piece_outcome(ZipArchive& a, const ZipEntry& e, std::size_t piece) {
  // The piece size is set on the archive before the reader is opened. A failure may come from
  // opening or from any later piece; both end up in the form that extract uses, so the results can
  // be compared directly.
  a.piece_bytes = piece;
  auto r = open_entry_reader(a, e);
  if (!r.ok()) return "<" + r.error().text() + ">";
  std::string out;
  for (;;) {
    auto p = r->next();
    if (!p.ok()) {
      EXPECT_FALSE(r->next().ok()) << "a failure is given again";
      return "<" + p.error().text() + ">";
    }
    // An empty piece is the end of the member, so a sound empty member gives one at once. Bytes
    // collected before a failure are dropped, as a whole read would not return them either.
    if (p->empty()) return out;
    EXPECT_LE(p->size(), piece);
    out += testing::to_string(*p);
  }
}

// Every member, sound or broken in any of the ways the whole read refuses,
// read in pieces of every small size and of the usual size: the same bytes
// or the same failure as read_entry, and the same count towards the total.
TEST(ZipReadInPieces, GivesWhatTheWholeReadGives) {
  const std::string text = [] {
    std::string t;
    for (int i = 0; i < 20000; ++i) t += "trip_" + std::to_string(i % 97) + ",08:00:" + std::to_string(i % 60) + "\n";
    return t;
  }();
  const std::string deflated = testing::deflate_raw(text);
  auto member = [](std::string name, std::string data, std::uint16_t method = 0) {
    return ZipMember{name, data, method};
  };
  std::vector<ZipMember> ms;
  ms.push_back(member("stored.txt", text));
  ms.push_back(member("deflated.txt", text, 8));
  ms.push_back(member("empty-stored.txt", ""));
  ms.push_back(member("empty-deflated.txt", "", 8));
  ms.push_back(member("enc.txt", "x"));
  ms.back().flags = 1;
  ms.push_back(member("ratio.txt", "", 8));
  ms.back().raw = std::string(1000, '\x17');
  ms.back().uncompressed_size = 1200000;
  ms.push_back(member("stored-size.txt", "abc"));
  ms.back().uncompressed_size = 4;
  ms.push_back(member("deflated-long.txt", text, 8));
  // One byte less than the data gives, and one more in the next member, so the difference shows at
  // the very end, after many good pieces have been handed out.
  ms.back().uncompressed_size = text.size() - 1;
  ms.push_back(member("deflated-short.txt", text, 8));
  ms.back().uncompressed_size = text.size() + 1;
  ms.push_back(member("truncated.txt", text, 8));
  ms.back().raw = deflated.substr(0, deflated.size() / 2);
  ms.push_back(member("trailing-bytes.txt", text, 8));
  ms.back().raw = deflated + "trailing";
  ms.push_back(member("damaged.txt", "", 8));
  ms.back().raw = std::string("\xff\xff\xff\xff", 4);
  ms.back().uncompressed_size = 10;
  ms.push_back(member("corrupt-middle.txt", text, 8));
  // Overwrites bytes 200 to 263 and keeps the length, so decompression starts well and meets the
  // damage on the way.
  ms.back().raw = deflated.substr(0, 200) + std::string(64, '\xff') + deflated.substr(264);
  ms.push_back(member("m12.txt", "bzip", 12));
  ms.push_back(member("crc-stored.txt", "abc"));
  ms.back().crc = 1;
  ms.push_back(member("crc-deflated.txt", text, 8));
  ms.back().crc = 1;
  ms.push_back(member("zip64.txt", text, 8));
  ms.back().zip64 = true;
  const std::string z = make_zip(ms);
  // Inflated whole (libdeflate, these members are small) and as streams
  // (zlib): the same outcome for these damages too.
  for (std::uint64_t whole_bound : {kZipWholeInflateBytes, std::uint64_t{0}})
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7},
                              std::size_t{4096}, kZipPieceBytes}) {
      // Fresh archives for each combination start both totals at 0. Two are needed because each
      // read adds to the total of its own archive, and the totals are compared after each member.
      auto whole = open_zip_archive(as_bytes(z), 2000000, kZipTotalLimitBytes);
      auto pieces = open_zip_archive(as_bytes(z), 2000000, kZipTotalLimitBytes);
      ASSERT_TRUE(whole.ok() && pieces.ok());
      pieces->whole_inflate_bytes = whole_bound;
      for (std::size_t i = 0; i < whole->entries.size(); ++i) {
        const ZipEntry& e = whole->entries[i];
        // extract goes by name while the other side goes by index. The last of several equal names
        // would win, so the names in this list have to stay distinct.
        const std::string want = extract(*whole, e.name);
        EXPECT_EQ(piece_outcome(*pieces, pieces->entries[i], piece), want)
            << e.name << " in pieces of " << piece << ", inflated whole up to " << whole_bound;
        EXPECT_EQ(pieces->total_extracted, whole->total_extracted) << e.name;
      }
    }
  // The texts are the whole read's own, the decompressor's part included.
  auto a = read_central_directory(as_bytes(z));
  ASSERT_TRUE(a.ok());
  // A bound of 0 sends even these small members through the streaming path, whose error text must
  // match that of the whole read.
  a->whole_inflate_bytes = 0;
  EXPECT_EQ(piece_outcome(*a, *find_entry(*a, "truncated.txt"), 64),
            "<malformed zip file: truncated.txt: deflate: invalid or corrupt compressed data>");
  EXPECT_EQ(piece_outcome(*a, *find_entry(*a, "stored.txt"), 64), text);
}

TEST(ZipReadInPieces, MemoryFollowsThePieceNotTheMember) {
  // 3 MB of data claimed as 3 GB, and 64 MiB of zeros deflated: neither
  // grows the peak memory by much more than a piece.
  ZipMember liar{"liar.txt", ""};
  liar.method = 8;
  liar.raw = stored_deflate_blocks(std::string(3 * 1000 * 1000, 'q'));
  liar.uncompressed_size = 3000000000u;
  const std::string zeros(64u << 20, '\0');
  ZipMember big{"zeros.txt", zeros, 8};
  auto z = make_zip({liar, big});
  auto a = read_central_directory(as_bytes(z));
  ASSERT_TRUE(a.ok());
  const long before = max_rss_kib();
  auto liar_read = open_entry_reader(*a, a->entries[0]);
  // The claim passes the ratio limit, so opening succeeds and the false size can come to light
  // only while the pieces are read.
  ASSERT_TRUE(liar_read.ok());
  std::string last;
  for (;;) {
    auto p = liar_read->next();
    if (!p.ok()) {
      last = p.error().text();
      break;
    }
    // An empty piece would mean a clean end, so it must not come before the error.
    ASSERT_FALSE(p->empty());
  }
  EXPECT_EQ(last, "malformed zip file: liar.txt: size differs from the directory");
  auto zero_read = open_entry_reader(*a, a->entries[1]);
  ASSERT_TRUE(zero_read.ok());
  std::uint64_t n = 0;
  for (;;) {
    auto p = zero_read->next();
    ASSERT_TRUE(p.ok()) << p.error().text();
    if (p->empty()) break;
    // The pieces are checked and dropped one by one. Joining them would hold 64 MiB and defeat the
    // memory check below.
    ASSERT_EQ(std::count(p->begin(), p->end(), 0), static_cast<std::ptrdiff_t>(p->size()));
    n += p->size();
  }
  EXPECT_EQ(n, zeros.size());
  // 8 << 10 KiB is 8 MiB, an eighth of the inflated member, so a reader that held the whole member
  // would exceed it.
  EXPECT_LT(max_rss_kib() - before, 8L << 10) << "KiB of peak memory grew";
}

TEST(ZipShared, EveryArchiveOpensAndExtracts) {
  VK_REQUIRE_SHARED_DATA();
  std::size_t archives = 0;
  for (const auto& f : std::filesystem::recursive_directory_iterator(testing::shared_data(""))) {
    if (f.path().extension() != ".zip") continue;
    std::string bytes = testing::read_file(f.path().string());
    auto a = read_central_directory(as_bytes(bytes));
    // The one archive here that must be refused, and it does not count towards the number of
    // opened archives.
    if (f.path().filename() == "unknown_format.zip") {
      ASSERT_FALSE(a.ok());
      EXPECT_EQ(a.error().text(), "malformed zip file: no end of central directory record");
      continue;
    }
    ASSERT_TRUE(a.ok()) << f.path() << ": " << a.error().text();
    ++archives;
    for (const ZipEntry& e : a->entries) {
      auto r = read_entry(*a, e);  // size and CRC-32 checked against the directory
      EXPECT_TRUE(r.ok()) << f.path() << ": " << (r.ok() ? "" : r.error().text());
    }
  }
  // Without this, a walk that found no archives would pass with nothing checked.
  EXPECT_GE(archives, 15u);
}

TEST(ZipShared, OdditiesOfRealArchives) {
  VK_REQUIRE_SHARED_DATA();
  auto open = [](const std::string& rel) {
    // A deque leaves its elements in place when it grows at the end, so archives opened earlier
    // keep pointing at valid bytes. Being static, it also outlasts each call of the lambda.
    static std::deque<std::string> keep;  // the archives borrow the bytes
    keep.push_back(testing::read_file(testing::shared_data(rel)));
    auto a = read_central_directory(as_bytes(keep.back()));
    EXPECT_TRUE(a.ok()) << rel;
    return std::move(a).value();
  };
  auto valid = open("gtfs-invalid/zip-oddities/valid_zip_sample.zip");
  ASSERT_NE(find_entry(valid, "agency.txt"), nullptr);
  EXPECT_EQ(find_entry(valid, "agency.txt")->name, "agency.txt");
  EXPECT_EQ(find_entry(valid, "._agency.txt"), nullptr);  // only under __MACOSX
  auto invalid = open("gtfs-invalid/zip-oddities/zip_with_invalid_content_sample.zip");
  // The name has no slash after "__MACOSX", so its last component is the whole name. Asking for
  // the plain file name finds nothing, while the full name matches exactly.
  EXPECT_EQ(find_entry(invalid, "calendar_attributes.txt"), nullptr);
  EXPECT_NE(find_entry(invalid, "__MACOSXcalendar_attributes.txt"), nullptr);
  auto nested = open("gtfs-invalid/zip-oddities/nested_folders_sample.zip");
  EXPECT_EQ(nested.entries.size(), 2u);
  EXPECT_EQ(find_entry(nested, "calendar_attributes.txt"), nullptr);
  auto beatty = open("beatty/sample-feed.zip");
  // Comparing the name as well as finding the entry shows that the member at the top level was
  // chosen, not one of the same name in a folder.
  EXPECT_EQ(find_entry(beatty, "routes.txt")->name, "routes.txt");
  EXPECT_EQ(find_entry(beatty, "._routes.txt"), nullptr);
}

}  // namespace
}  // namespace velkora
