// Replays the step sequences of map_steps.hpp on std::unordered_map of the
// standard library it is built with and prints the checkpoint lines.
// make_reference.sh builds it with clang++ -stdlib=libc++ (libc++_steps.txt)
// and with g++ (libstdc++_steps.txt).
#include <cstdio>
#include <unordered_map>

#include "map_steps.hpp"

namespace {

struct StdMap {
  std::unordered_map<map_steps::Key, int, map_steps::KeyHash> m;
  bool contains(const map_steps::Key& k) const { return m.find(k) != m.end(); }
  void insert(const map_steps::Key& k) { m.emplace(k, 0); }
  void erase(const map_steps::Key& k) { m.erase(k); }
  void clear() { m.clear(); }
  size_t bucket_count() const { return m.bucket_count(); }
  size_t size() const { return m.size(); }
  template <class F>
  void for_each_key(F&& f) const {
    for (const auto& kv : m) f(kv.first);
  }
};

}  // namespace

int main() {
  for (const map_steps::Sequence& s : map_steps::kSequences) {
    StdMap map;
    map_steps::run_sequence(
        s, map, [](int, char, const StdMap&) {},
        [&](int step, uint64_t digest) {
          std::printf("%s\n", map_steps::checkpoint_line(s.seed, step, map.bucket_count(), map.size(),
                                                         digest).c_str());
        });
  }
  return 0;
}
