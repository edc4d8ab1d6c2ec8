// Ids that the per-pair file writers (itineraries, trip options) refuse before
// they write anything, with the reason and ids of the refusal text. Pair 2 of
// the three has nothing to write: its ids are checked all the same; the
// reason is that of the first refused id, origin before destination.
#pragma once

#include <string>
#include <vector>

namespace velkora::testing {

struct PairIdRefusal {
  std::vector<std::string> from, to;
  std::string reason_and_ids;
};

inline std::vector<PairIdRefusal> pair_id_refusals() {
  return {
      {{"a", "c", "e"}, {"b", "x|y", "f"}, "this id cannot be part of a file name in the directory "
                                           "(a character Windows does not allow in file names): \"x|y\""},
      {{"a/b", "a/b", "a/b"}, {"c:d", "b", "a/b"},
       "these ids cannot be part of a file name in the directory (a path separator, or another "
       "character not allowed): \"a/b\", \"c:d\""},
      {{"a", "q\"t", "e"}, {"b\\", "d", "f"},
       "these ids cannot be part of a file name in the directory (a path separator, or another "
       "character not allowed): \"b\\\\\", \"q\\\"t\""},
  };
}

// The whole refusal text of a writer for `reason_and_ids`.
inline std::string pair_id_refusal_text(const std::string& reason_and_ids) {
  return "with output_dir the file names are built from the ids (from_<id>.csv), and " + reason_and_ids;
}

}  // namespace velkora::testing
