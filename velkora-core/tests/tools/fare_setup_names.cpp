// Developer command: the fare-type names that a fare structure set up from
// each network gives its routes, per grouping, as the input of the HashMap
// replay under tests/reference/fares/setup/.
//
//   fare_setup_names DIR...
//
// Builds each data directory's network (no elevation) and prints, per
// grouping MODE, AGENCY, AGENCY_NAME and GENERIC, one line
// "{dir name}:{grouping}<TAB>{fare_type of each route, \N when absent}...".
// Exit status 0 on success, 1 when a network or a set-up fails (the error
// text goes to stderr), 2 without arguments.
#include <cstdio>
#include <string>

#include "fares/setup.hpp"
#include "network/build.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fare_setup_names DIR...\n");
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    std::string dir = argv[i];
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    const std::string name = dir.substr(dir.find_last_of('/') + 1);
    auto network = velkora::network_from_directory(dir, 0, "NONE");
    if (!network.ok()) {
      std::fprintf(stderr, "%s: %s\n", dir.c_str(), network.error().c_str());
      return 1;
    }
    for (const char* by : {"MODE", "AGENCY", "AGENCY_NAME", "GENERIC"}) {
      auto s = velkora::setup_fare_structure(**network, 1, by);
      if (!s.ok()) {
        std::fprintf(stderr, "%s %s: %s\n", dir.c_str(), by, s.error().c_str());
        return 1;
      }
      std::string line = name + ":" + by;
      for (const auto& row : s->fares_per_route) line += "\t" + row.fare_type.value_or("\\N");
      std::printf("%s\n", line.c_str());
    }
  }
  return 0;
}
