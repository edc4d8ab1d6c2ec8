#include "base/memory.hpp"

#include <cstdint>
#include <cstdlib>  // defines __GLIBC__ with the GNU C library
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace velkora {

void return_free_memory() noexcept {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

void populate_pages(void* p, size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  if (bytes == 0) return;
  static const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  if (page == 0 || (page & (page - 1)) != 0) return;
  // Whole pages: the first and last may hold other live data, which the
  // call leaves as it is.
  const auto first = reinterpret_cast<uintptr_t>(p) & ~(page - 1);
  const auto end = (reinterpret_cast<uintptr_t>(p) + bytes + page - 1) & ~(page - 1);
  madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);  // a failure only loses the head start
#else
  (void)p;
  (void)bytes;
#endif
}

std::uintptr_t hand_back_pages(const void* p, size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_DONTNEED)
  static const long page_size = sysconf(_SC_PAGESIZE);
  if (page_size <= 0) return 0;
  const auto page = static_cast<uintptr_t>(page_size);
  const auto b = reinterpret_cast<uintptr_t>(p);
  const uintptr_t from = (b + page - 1) / page * page, to = (b + bytes) / page * page;
  if (to > from && madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED) == 0) return to;
#else
  (void)p;
  (void)bytes;
#endif
  return 0;
}

}  // namespace velkora
