// java.util.PriorityQueue's offer and poll, written out as its source reads,
// for the tests that check an order among equal keys against it (the binary
// heap of base/binary_heap.hpp, the first-written street search): siftUp
// while the key is less than the parent's; siftDown towards the right child
// when it is less than the left, stopping when the key is not greater than
// the chosen child's. `key(e)` gives an entry's key.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace velkora::testing {

template <class T, class Key>
void java_offer(std::vector<T>& q, T e, Key key) {
  size_t k = q.size();
  q.push_back(e);
  while (k > 0) {
    const size_t parent = (k - 1) >> 1;
    if (key(e) >= key(q[parent])) break;
    q[k] = q[parent];
    k = parent;
  }
  q[k] = e;
}

template <class T, class Key>
std::optional<T> java_poll(std::vector<T>& q, Key key) {
  if (q.empty()) return std::nullopt;
  const T result = q[0];
  const T x = q.back();
  q.pop_back();
  const size_t n = q.size();
  if (n == 0) return result;
  size_t k = 0;
  while (k < (n >> 1)) {
    size_t child = (k << 1) + 1;
    if (child + 1 < n && key(q[child]) > key(q[child + 1])) ++child;
    if (key(x) <= key(q[child])) break;
    q[k] = q[child];
    k = child;
  }
  q[k] = x;
  return result;
}

}  // namespace velkora::testing
