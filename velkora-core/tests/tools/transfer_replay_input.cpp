// Developer command: writes the input of the Java replay of the walking
// transfers (tests/reference/walk_transfers) for the areas of the shared
// data directory.
//
//   transfer_replay_input DATA_DIR AREA...
//
// Builds each area's network (one thread, no elevation) and prints the
// replay text of tests/support/transfer_replay.hpp, area after area. Exit
// status 1 when a network cannot be built (the error goes to stderr).
#include <cstdio>
#include <string>

#include "../support/transfer_replay.hpp"
#include "network/build.hpp"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: transfer_replay_input DATA_DIR AREA...\n");
    return 2;
  }
  for (int i = 2; i < argc; ++i) {
    auto n = velkora::network_from_directory(std::string(argv[1]) + "/" + argv[i], 1, "NONE");
    if (!n || !(*n)->has_transit()) {
      std::fprintf(stderr, "%s: %s\n", argv[i], n ? "no public transport" : n.error().c_str());
      return 1;
    }
    const std::string text =
        velkora::testing::replay_input_text(argv[i], *(*n)->transit_layer, (*n)->walk_transfers);
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
  return 0;
}
