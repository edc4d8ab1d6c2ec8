// Giving memory that the process freed back to the system.
#pragma once

namespace velkora {

// Returns the free pages of the C heap to the system (glibc's malloc_trim;
// nothing where the allocator has no such call). Long builds call it after
// releasing large working tables: memory freed in the middle of the heap
// otherwise stays with the process, and the next step's large arrays come
// on top of it. Costs a walk over the heap's free lists.
void return_free_memory() noexcept;

}  // namespace velkora
