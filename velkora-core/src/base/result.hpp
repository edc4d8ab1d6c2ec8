// Result<T, E>: a value or an error, the way every fallible core function
// reports failure. The core never throws for expected failures; exceptions are
// reserved for faults (broken invariants, allocation failure), which the R
// boundary catches and reports.
#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace velkora {

template <class E>
struct Err {
  E error;
};
template <class E>
Err<std::decay_t<E>> err(E&& e) {
  return Err<std::decay_t<E>>{std::forward<E>(e)};
}

struct Unit {};

template <class T, class E>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  template <class E2, class = std::enable_if_t<std::is_constructible_v<E, E2&&>>>
  Result(Err<E2> e) : v_(std::in_place_index<1>, E(std::move(e.error))) {}

  bool ok() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  E& error() & { return std::get<1>(v_); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

// A Result with no value: Status<E> is Result<Unit, E>.
template <class E>
using Status = Result<Unit, E>;

}  // namespace velkora

// Propagates the error of an expression of Result type; binds its value otherwise.
#define VK_CONCAT_INNER(a, b) a##b
#define VK_CONCAT(a, b) VK_CONCAT_INNER(a, b)
#define VK_TRY_IMPL(tmp, decl, expr)          \
  auto tmp = (expr);                           \
  if (!tmp.ok()) return ::velkora::err(std::move(tmp).error()); \
  decl = std::move(tmp).value()
#define VK_TRY(decl, expr) VK_TRY_IMPL(VK_CONCAT(vk_try_, __LINE__), decl, expr)
#define VK_CHECK(expr)                                        \
  do {                                                        \
    auto vk_chk = (expr);                                     \
    if (!vk_chk.ok()) return ::velkora::err(std::move(vk_chk).error()); \
  } while (0)
