// Reading whole input files (OSM extracts, rasters, feeds' reports).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace velkora {

// The operating system's text for an errno value.
std::string os_message(int code);

// The whole file, or the system's message. Reads it with one read of the
// size fstat gives and whatever follows (a file that grows while read).
Result<std::vector<uint8_t>, std::string> read_whole_file(const std::string& path);

}  // namespace velkora
