// A binary min-heap kept in a std::vector, for the Dijkstra queues of the
// street searches and the hierarchy's contraction and query.
//
// The sift rules are those of java.util.PriorityQueue: a pushed entry moves
// up while it is strictly less than its parent; on a pop the last entry
// moves down from the root, towards the right child only when that is
// strictly less than the left, and stops when no child is strictly less
// than it. Entries that compare equal therefore come out in an order fixed
// by these rules alone, which the searches' results depend on; a queue whose
// order is total (no two distinct entries equal) comes out sorted whatever
// the rules.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace velkora {

// Adds `e` to `heap`, ordered by `less` (a strict weak order).
template <class T, class Less>
inline void binary_heap_push(std::vector<T>& heap, T e, Less less) {
  size_t i = heap.size();
  heap.push_back(e);
  while (i > 0) {
    const size_t parent = (i - 1) / 2;
    if (!less(e, heap[parent])) break;
    heap[i] = heap[parent];
    i = parent;
  }
  heap[i] = std::move(e);
}

// Removes and returns a least entry of `heap`, or nothing when it is empty.
template <class T, class Less>
inline std::optional<T> binary_heap_pop(std::vector<T>& heap, Less less) {
  if (heap.empty()) return std::nullopt;
  T moving = std::move(heap.back());
  heap.pop_back();
  if (heap.empty()) return moving;
  T top = std::move(heap[0]);
  const size_t n = heap.size();
  size_t pos = 0;
  while (pos < n / 2) {
    size_t child = 2 * pos + 1;
    if (child + 1 < n && less(heap[child + 1], heap[child])) ++child;
    if (!less(heap[child], moving)) break;
    heap[pos] = std::move(heap[child]);
    pos = child;
  }
  heap[pos] = std::move(moving);
  return top;
}

}  // namespace velkora
