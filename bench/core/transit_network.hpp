// The benchmarks' networks with public transport: a data directory of the
// shared data built as rs_build_network builds it (no elevation).
#pragma once

#include <memory>
#include <string>

#include "network/build.hpp"
#include "network/network.hpp"
#include "shared_data.hpp"

namespace bench {

// The network of `dir` below $VELKORA_TEST_DATA, or null with `error` set
// (no data directory, a failed build, no feed).
inline std::unique_ptr<velkora::Network> transit_network(const std::string& dir, std::string& error) {
  if (data_dir().empty()) {
    error = "set VELKORA_TEST_DATA to the shared data directory";
    return nullptr;
  }
  auto net = velkora::network_from_directory(data_dir() + "/" + dir, 0, "NONE");
  if (!net) {
    error = net.error();
    return nullptr;
  }
  if (!(*net)->has_transit()) {
    error = dir + " has no public transport";
    return nullptr;
  }
  return std::move(*net);
}

}  // namespace bench
