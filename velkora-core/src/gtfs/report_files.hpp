// The core of the routines that look at the GTFS feeds of a directory
// without building a network: listing the feed files, and the validation
// report of feed files read from disk.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gtfs/validate.hpp"
#include "base/result.hpp"

namespace velkora {

// The entries of `dir` whose file names end in ".zip" (bytes, letter case
// counts; the entry's type is not looked at), in the order the system lists
// them, which is the network build's order (list_data_directory): `dir` and
// the name joined by '/' (none added when `dir` ends in one), as text with
// invalid UTF-8 shown as U+FFFD. Fails with "{dir}: {the system's message}"
// when the directory cannot be listed.
Result<std::vector<std::string>, std::string> list_gtfs_files(std::string_view dir);

// The findings of the feeds at `paths`, in the order given, each feed's in
// report order. Each file is read whole and checked by gtfs_errors_of_zip
// under its file name (the whole path when it has none), then released. The
// first failure ends the call, dropping the findings gathered: "{path}: {the
// system's message}" for a file that cannot be read, "{name}: {failure}"
// for a feed whose report fails, "{name}: not enough memory to read {member}"
// (or "... to read the feed" outside a member) when memory runs out.
Result<std::vector<GtfsError>, std::string> gtfs_errors_of_files(std::span<const std::string> paths);

}  // namespace velkora
