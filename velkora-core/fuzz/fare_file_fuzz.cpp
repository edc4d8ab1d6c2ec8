// Fuzz target of the fare-structure file reader: the member decoder (Latin-1
// or UTF-8 with repair, the byte-order mark), the CSV dialect, the cell and
// column conversions, the settings, and whole files, on arbitrary bytes.
// Build: cmake -DVELKORA_CORE_BUILD_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ ...
// Run:   fare_file_fuzz -dict=velkora-core/fuzz/fare_file.dict CORPUS_DIR
//
// Input: a first byte of flags (bit 0: Latin-1; bit 1: the rest is a whole
// archive), then the bytes. Without bit 1 the rest is decoded as one member,
// and also split at 0x1E bytes into the five members of an archive built
// here. A structure that reads must write and read again, unless a debug
// text is the text NA (which reads back as a failure).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/text.hpp"
#include "fares/zipio.hpp"
#include "io/zip_writer.hpp"

namespace {

void check_table(const velkora::FareTable& t) {
  for (const auto& row : t.rows) {
    if (row.empty()) __builtin_trap();
    if (row.size() == 1 && row[0].text.empty() && !row[0].quoted) __builtin_trap();  // blank rows vanish
    for (const velkora::FareCell& c : row) {
      if (!velkora::is_valid_utf8(c.text)) __builtin_trap();
      if (!c.quoted && !c.text.empty() &&
          (c.text.front() == ' ' || c.text.front() == '\t' || c.text.back() == ' ' || c.text.back() == '\t'))
        __builtin_trap();
    }
  }
  size_t sum = 0;
  for (const std::string& name : t.header) {
    if (auto v = velkora::text_column(t, name); v.ok()) sum += v->size();
    if (auto v = velkora::numeric_column(t, name); !v.ok()) sum += v.error().size();
    if (auto v = velkora::logical_column(t, name); !v.ok()) sum += v.error().size();
  }
  for (std::string_view s : {"fare_cap", "trip_info"}) {
    if (auto v = velkora::setting_number(t, s); !v.ok()) sum += v.error().size();
    if (auto v = velkora::setting_text(t, s); !v.ok()) sum += v.error().size();
  }
  if (auto r = velkora::transfer_fare_rows(t); r.ok()) sum += r->size();
  if (auto r = velkora::route_fare_rows(t); r.ok()) sum += r->size();
  (void)sum;
}

void read_file(std::span<const std::uint8_t> bytes, bool latin1) {
  auto s = velkora::read_fare_structure_zip(bytes, latin1 ? "Latin-1" : "UTF-8");
  if (!s.ok()) return;
  auto again = velkora::write_fare_structure_zip(*s);
  if (!again.ok()) __builtin_trap();
  auto back = velkora::read_fare_structure_zip(*again, "UTF-8");
  if (!back.ok() && s->output_file != "NA" && s->trip_info != "NA") __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool latin1 = (data[0] & 1) != 0;
  std::span<const std::uint8_t> bytes(data + 1, size - 1);
  if (data[0] & 2) {
    read_file(bytes, latin1);
    return 0;
  }
  if (auto t = velkora::decode_fare_member("m.csv", bytes, latin1); t.ok()) check_table(*t);

  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::vector<velkora::ZipMember> members;
  size_t from = 0;
  for (std::string_view name : velkora::kFareStructureMembers) {
    const size_t at = std::min(text.find('\x1e', from), text.size());
    members.push_back({name, text.substr(std::min(from, text.size()), at - std::min(from, text.size()))});
    from = at + 1;
  }
  auto zip = velkora::build_zip_archive(members);
  if (zip.ok()) read_file(*zip, latin1);
  return 0;
}
