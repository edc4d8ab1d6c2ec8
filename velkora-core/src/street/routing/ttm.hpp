// The result of a street-only travel-time matrix request: whole minutes from
// every origin to every destination by walking, cycling or driving. The
// street router fills it; the R routine turns it into columns, and the
// per-origin file writer (io/output.hpp) reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace velkora {

// One (origin, destination) cell. An unreached cell is all zero:
// StreetCell{}.
struct StreetCell {
  uint32_t reached;  // 1 = reached within max_trip_duration, 0 = not
  int32_t minutes;   // floor(seconds / 60); meaningful only when reached
};

// The allocator of the cells: new elements that a plain vector would zero
// (resize(n), a vector of n) are left unset, so that the workers that
// compute a matrix's rows are the first to write them and the pages of a
// large matrix are touched on all threads instead of being zeroed on one.
// assign(n, StreetCell{}) and resize(n, StreetCell{}) give unreached cells.
template <class T>
struct UnsetCellAllocator : std::allocator<T> {
  using std::allocator<T>::allocator;
  template <class U>
  struct rebind {
    using other = UnsetCellAllocator<U>;
  };
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
};
using StreetCells = std::vector<StreetCell, UnsetCellAllocator<StreetCell>>;

struct StreetTimeMatrix {
  // Origin-major: the cell of (origin o, destination d) is
  // cells[o * n_destinations + d]; size n_origins * n_destinations.
  StreetCells cells;
  size_t n_origins = 0;       // rows
  size_t n_destinations = 0;  // columns
};

}  // namespace velkora
