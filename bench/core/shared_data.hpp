// The benchmarks' access to the shared data directory ($VELKORA_TEST_DATA).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace bench {

// The shared data directory, or empty when $VELKORA_TEST_DATA is not set.
inline std::string data_dir() {
  const char* d = std::getenv("VELKORA_TEST_DATA");
  return d ? d : "";
}

// The bytes of a file; empty when it cannot be read.
inline std::vector<std::uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace bench
