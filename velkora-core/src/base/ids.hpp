// Strong index types: one per entity, so that a stop index does not compile
// where a pattern index is expected. Each is a 32-bit unsigned index into the
// entity's parallel arrays; the default value is the entity's invalid index
// (all bits set), which no array reaches.
//
// `IdxVec<I, T>` is a std::vector indexed by `I`: the columns of a layer keyed
// by one entity ("stop -> name", "pattern -> route"). Plain size_t indexing
// stays available through the vector for loops over all entries.
//
// Everything here is constexpr, noexcept (but vector growth) and free of
// state.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace velkora {

template <class Tag>
class StrongIndex {
 public:
  using rep_type = std::uint32_t;
  static constexpr rep_type kInvalid = std::numeric_limits<rep_type>::max();

  constexpr StrongIndex() noexcept = default;
  constexpr explicit StrongIndex(rep_type v) noexcept : v_(v) {}
  // From a container position; the caller guarantees it fits in 32 bits.
  static constexpr StrongIndex at(std::size_t i) noexcept { return StrongIndex(static_cast<rep_type>(i)); }
  static constexpr StrongIndex invalid() noexcept { return StrongIndex(); }

  constexpr rep_type value() const noexcept { return v_; }
  constexpr std::size_t pos() const noexcept { return v_; }
  constexpr bool valid() const noexcept { return v_ != kInvalid; }

  constexpr StrongIndex& operator++() noexcept {
    ++v_;
    return *this;
  }
  friend constexpr bool operator==(StrongIndex, StrongIndex) noexcept = default;
  friend constexpr auto operator<=>(StrongIndex, StrongIndex) noexcept = default;

 private:
  rep_type v_ = kInvalid;
};

using VertexIdx = StrongIndex<struct VertexTag>;
using EdgeIdx = StrongIndex<struct EdgeTag>;
using StopIdx = StrongIndex<struct StopTag>;
using PatternIdx = StrongIndex<struct PatternTag>;
using TripIdx = StrongIndex<struct TripTag>;
using RouteIdx = StrongIndex<struct RouteTag>;
using ServiceIdx = StrongIndex<struct ServiceTag>;
using ShapeIdx = StrongIndex<struct ShapeTag>;

template <class I, class T>
class IdxVec : public std::vector<T> {
 public:
  using std::vector<T>::vector;
  using std::vector<T>::operator[];
  T& operator[](I i) { return std::vector<T>::operator[](i.pos()); }
  const T& operator[](I i) const { return std::vector<T>::operator[](i.pos()); }
  I next_index() const noexcept { return I::at(this->size()); }
};

}  // namespace velkora

template <class Tag>
struct std::hash<velkora::StrongIndex<Tag>> {
  std::size_t operator()(velkora::StrongIndex<Tag> i) const noexcept { return std::hash<std::uint32_t>{}(i.value()); }
};
