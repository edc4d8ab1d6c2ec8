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
[[gnu::always_inline]] inline void binary_heap_push(std::vector<T>& heap, T e, Less less) {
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

// Removes and returns a least entry of `heap`, which must not be empty.
//
// The last entry ends where the sift-down rule above puts it, found in two
// moves that cost fewer comparisons and no unpredictable branch: the hole at
// the root first goes down to a leaf along the children the rule would pick
// (the right one only when strictly less than the left), each child moving
// up one level; then the last entry comes back up from that leaf past every
// entry of the path that is not strictly less than it. Along the path the
// entries never decrease, so the ones it passes on the way up are exactly
// those the sift-down would have left in place.
template <class T, class Less>
[[gnu::always_inline]] inline T binary_heap_take(std::vector<T>& heap, Less less) {
  T moving = std::move(heap.back());
  heap.pop_back();
  const size_t n = heap.size();
  if (n == 0) return moving;
  T* a = heap.data();
  T top = std::move(a[0]);
  size_t pos = 0;
  while (pos < n / 2) {
    size_t child = 2 * pos + 1;
    if (child + 1 < n) child += static_cast<size_t>(less(a[child + 1], a[child]));
    a[pos] = std::move(a[child]);
    pos = child;
  }
  while (pos > 0) {
    const size_t parent = (pos - 1) / 2;
    if (less(a[parent], moving)) break;
    a[pos] = std::move(a[parent]);
    pos = parent;
  }
  a[pos] = std::move(moving);
  return top;
}

// The same, or nothing when `heap` is empty.
template <class T, class Less>
[[gnu::always_inline]] inline std::optional<T> binary_heap_pop(std::vector<T>& heap, Less less) {
  if (heap.empty()) return std::nullopt;
  return binary_heap_take(heap, less);
}

}  // namespace velkora
