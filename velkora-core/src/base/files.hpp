// Reading whole input files (OSM extracts, rasters, feeds' reports), and
// the listing of a data directory that the network build and the GTFS
// reports share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace velkora {

// The operating system's text for an errno value.
std::string os_message(int code);

// The whole file, or the system's message. Reads the size fstat gives, a
// large file in slices on up to `n_threads` threads (0: the machine's
// parallelism; a thread that cannot be started is a fault, std::exception),
// then whatever follows (a file that grows while read).
Result<std::vector<uint8_t>, std::string> read_whole_file(const std::string& path, unsigned n_threads = 1);

// Creates or truncates `path` and writes `bytes` as its whole content with
// as few writes as the system allows (one, normally). Returns 0 or the
// system's error number, that of the close included (the first report of a
// failed write on some file systems).
int write_whole_file(const std::string& path, std::string_view bytes);

// What the network build takes from a listing of the data directory, in the order
// the operating system lists it (nothing is sorted; names are matched byte
// for byte, letter case included).
struct DataDirectory {
  std::optional<std::string> pbf;       // the last entry ending in ".pbf"
  std::vector<std::string> rasters;     // entries ending in ".tif" or ".tiff"
  std::vector<std::string> feeds;       // entries ending in ".zip"
};

// Lists `dir`; a failure to open it or to read an entry gives the text
// "{dir}: {system message}". Paths are the directory joined with the names.
Result<DataDirectory, std::string> list_data_directory(std::string_view dir);

}  // namespace velkora
