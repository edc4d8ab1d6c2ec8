// Developer command: prints the validation report of GTFS feeds.
//
//   gtfs_report PATH...
//
// PATH is a GTFS .zip, or a folder whose regular files are zipped first (in
// name order, as the tests do). For each feed: a line "== PATH", then one
// tab-separated line per finding (file, line, type, field, id, priority; an
// absent field or id prints as "-"), or "failure: TEXT".
// Exit status 0, 2 on a usage error or an unreadable path.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gtfs/validate.hpp"
#include "io/zip_writer.hpp"

namespace {

bool read_whole(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool zip_of_folder(const std::string& dir, std::vector<std::uint8_t>& out) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.is_regular_file()) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  std::vector<std::string> texts(names.size());
  std::vector<velkora::ZipMember> members;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!read_whole(dir + "/" + names[i], texts[i])) return false;
    members.push_back({names[i], texts[i]});
  }
  auto z = velkora::build_zip_archive(members);
  if (!z.ok()) return false;
  out = std::move(z).value();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: gtfs_report PATH...\n");
    return 2;
  }
  for (int a = 1; a < argc; ++a) {
    const std::string path = argv[a];
    std::vector<std::uint8_t> bytes;
    if (std::filesystem::is_directory(path)) {
      if (!zip_of_folder(path, bytes)) {
        std::fprintf(stderr, "cannot zip %s\n", path.c_str());
        return 2;
      }
    } else {
      std::string s;
      if (!read_whole(path, s)) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 2;
      }
      bytes.assign(s.begin(), s.end());
    }
    std::printf("== %s\n", path.c_str());
    auto r = velkora::validate_gtfs_zip(bytes);
    if (!r.ok()) {
      std::printf("failure: %s\n", r.error().c_str());
      continue;
    }
    for (const auto& e : *r)
      std::printf("%s\t%d\t%.*s\t%s\t%s\t%.*s\n", e.file.c_str(), e.line,
                  static_cast<int>(e.type.size()), e.type.data(),
                  e.field ? e.field->c_str() : "-", e.id ? e.id->c_str() : "-",
                  static_cast<int>(velkora::priority_text(e.priority).size()),
                  velkora::priority_text(e.priority).data());
  }
  return 0;
}
