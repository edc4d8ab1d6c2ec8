// Giving memory that the process freed back to the system, and making fresh
// pages present before their first use.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velkora {

// Returns the free pages of the C heap to the system (glibc's malloc_trim;
// nothing where the allocator has no such call). Long builds call it after
// releasing large working tables: memory freed in the middle of the heap
// otherwise stays with the process, and the next step's large arrays come
// on top of it. Costs a walk over the heap's free lists.
void return_free_memory() noexcept;

// Makes the pages of [p, p + bytes) present and writable, as writing to each
// would, without changing what they hold (Linux's MADV_POPULATE_WRITE;
// nothing elsewhere, or where the kernel lacks it). A fresh page's first
// touch costs far more than the write itself, so large arrays that one
// thread would zero are made present in pieces on several threads first.
// The range must lie in memory the process has allocated.
void populate_pages(void* p, size_t bytes) noexcept;

// Hands the whole pages inside [p, p + bytes) back to the system (Linux's
// MADV_DONTNEED; what lay there reads as zeros afterwards), leaving the
// partial pages at either end, which may hold other live data. Returns the
// end of the pages handed back, or 0 when none were (a range without a
// whole page, a failed call, or a system without such a call).
std::uintptr_t hand_back_pages(const void* p, size_t bytes) noexcept;

}  // namespace velkora
