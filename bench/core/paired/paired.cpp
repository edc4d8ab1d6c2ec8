// Loads two builds' car_call shared objects into one process and runs their
// matrix calls alternately (the order swapped every round, one warm-up round
// left out), so that both see the same machine load at the same moments.
//
//   paired OLD.so NEW.so DATA_DIR THREADS RUNS
//
// Prints per build the median and the smallest wall and CPU times, the cells'
// hash (the two must be equal), and the ratio of the medians old / new.
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using Setup = int (*)(const char*);
using Run = int (*)(int, double*, double*, unsigned long long*);

namespace {
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: paired OLD.so NEW.so DATA_DIR THREADS RUNS\n");
    return 2;
  }
  const int threads = std::atoi(argv[4]), runs = std::atoi(argv[5]);
  Run run[2];
  for (int i = 0; i < 2; ++i) {
    void* h = dlopen(argv[1 + i], RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    if (!h) {
      std::fprintf(stderr, "%s\n", dlerror());
      return 1;
    }
    auto setup = reinterpret_cast<Setup>(dlsym(h, "car_call_setup"));
    run[i] = reinterpret_cast<Run>(dlsym(h, "car_call_run"));
    if (!setup || !run[i] || setup(argv[3]) != 0) {
      std::fprintf(stderr, "%s: no network (is %s/portland there?)\n", argv[1 + i], argv[3]);
      return 1;
    }
  }
  std::vector<double> wall[2], cpu[2];
  unsigned long long hash[2] = {0, 0};
  for (int r = 0; r <= runs; ++r)
    for (int k = 0; k < 2; ++k) {
      const int i = (r % 2) ? 1 - k : k;
      double w, c;
      if (run[i](threads, &w, &c, &hash[i]) != 0) {
        std::fprintf(stderr, "%s: the matrix call failed\n", argv[1 + i]);
        return 1;
      }
      if (r > 0) {
        wall[i].push_back(w);
        cpu[i].push_back(c);
      }
    }
  const char* name[2] = {"old", "new"};
  for (int i = 0; i < 2; ++i)
    std::printf("%d thread(s) %s: wall median %.3f s, min %.3f s; CPU median %.3f s, min %.3f s; cells %016llx\n",
                threads, name[i], median(wall[i]) / 1000, *std::min_element(wall[i].begin(), wall[i].end()) / 1000,
                median(cpu[i]) / 1000, *std::min_element(cpu[i].begin(), cpu[i].end()) / 1000, hash[i]);
  std::printf("%d thread(s) old / new: wall %.2f, CPU %.2f%s\n", threads, median(wall[0]) / median(wall[1]),
              median(cpu[0]) / median(cpu[1]), hash[0] == hash[1] ? "" : "  (CELLS DIFFER)");
  return hash[0] == hash[1] ? 0 : 3;
}
