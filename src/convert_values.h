// The R binding layer: a protection list for R values kept alive across C++
// code, conversions of routine arguments, makers of result values, and the
// error value of routine bodies.
//
// Every function here runs on the R thread. Functions that allocate R memory
// do it inside unwind_protect(), so an R error (for example out of memory)
// unwinds the C++ frames properly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame_boundary.h"
#include "base/core_error.hpp"
#include "base/result.hpp"

namespace vk {

// ---- protection ----------------------------------------------------------------

// Keeps one R value from R's garbage collector for its lifetime. Values are
// chained into one preserved list, so protection is O(1) and unordered.
class Protected {
 public:
  Protected() noexcept = default;
  explicit Protected(SEXP x);
  ~Protected();
  Protected(const Protected& o) : Protected(o.value_) {}
  Protected& operator=(const Protected& o);
  Protected(Protected&& o) noexcept : value_(o.value_), cell_(o.cell_) {
    o.value_ = R_NilValue;
    o.cell_ = nullptr;
  }
  Protected& operator=(Protected&& o) noexcept;
  SEXP get() const noexcept { return value_; }
  operator SEXP() const noexcept { return value_; }
  // Lets go of the value without unprotecting it twice; returns it.
  SEXP release() noexcept;

 private:
  SEXP value_ = R_NilValue;
  SEXP cell_ = nullptr;
};

// ---- routine errors ---------------------------------------------------------------

// The error value of a routine body: one message, raised in R exactly.
class RoutineError {
 public:
  explicit RoutineError(std::string text) : text_(std::move(text)) {}
  const std::string& text() const noexcept { return text_; }

 private:
  std::string text_;
};

inline RoutineError error_from_string(std::string s) { return RoutineError(std::move(s)); }
inline RoutineError error_from_str(std::string_view s) { return RoutineError(std::string(s)); }
inline RoutineError error_from_core(const velkora::CoreError& e) { return RoutineError(e.text()); }
inline RoutineError error_from_conversion(const ConversionError& e) {
  return RoutineError(e.text());
}
// "cannot write {path}: {what}"
inline RoutineError cannot_write_error(std::string_view path, std::string_view what) {
  return RoutineError("cannot write " + std::string(path) + ": " + std::string(what));
}

// What a routine body returns: an R value, or the error to raise.
using RResult = velkora::Result<SEXP, RoutineError>;

// The value of a parser's result, or its error raised as a fault.
template <class T>
T finish_value(velkora::Result<T, RoutineError> r) {
  if (!r.ok()) throw TextFault(std::move(r).error().text());
  return std::move(r).value();
}

// Turns a body's result into the R value, or raises its error as a fault with
// the error's text (caught by guarded()).
SEXP finish(RResult r);

// ---- argument conversion -------------------------------------------------------------

// A read-only view of an R vector's elements (valid while the vector lives).
template <class T>
struct VectorView {
  const T* ptr = nullptr;
  size_t len = 0;
  size_t size() const noexcept { return len; }
  bool empty() const noexcept { return len == 0; }
  const T& operator[](size_t i) const noexcept { return ptr[i]; }
  const T* begin() const noexcept { return ptr; }
  const T* end() const noexcept { return ptr + len; }
};
using DoubleView = VectorView<double>;
using IntView = VectorView<int>;
using RawView = VectorView<uint8_t>;

// Each throws ConversionError with the binding layer's text on failure.
DoubleView arg_doubles(SEXP x);                 // D
IntView arg_integers(SEXP x);                   // I
double arg_number(SEXP x);                      // d
int32_t arg_int(SEXP x);                        // i
bool arg_bool(SEXP x);                          // b
std::string arg_string(SEXP x);                 // s, t
std::vector<std::string> arg_strings(SEXP x);   // V
SEXP arg_list(SEXP x);                          // L (NULL counts as an empty list)
RawView arg_raw(SEXP x);                        // W

// One element of an R vector, read inside the unwind pattern (the element
// method of an ALTREP vector may allocate).
SEXP string_elt(SEXP x, R_xlen_t i);
int integer_elt(SEXP x, R_xlen_t i);
int logical_elt(SEXP x, R_xlen_t i);
double real_elt(SEXP x, R_xlen_t i);

// Makes the elements of an ALTREP character vector plain, so that reading
// them afterwards cannot allocate.
void materialize_strings(SEXP x);

// A short printed form of an R value for error texts.
std::string describe(SEXP x);

// The text of one CHARSXP in UTF-8, converted by its declared encoding
// (latin1 and native strings are translated; UTF-8 and bytes strings pass as
// they are, and invalid UTF-8 is repaired where results are made); NA reads
// as "NA". On the R thread.
std::string char_text(SEXP c);
// The bytes of one CHARSXP as R holds them; NA reads as "NA".
std::string_view char_bytes(SEXP c) noexcept;
// Whether char_text() would differ from char_bytes() (a latin1 or native
// string that is not ASCII).
bool needs_translation(SEXP c) noexcept;

// ---- result makers -------------------------------------------------------------------

SEXP new_vector(SEXPTYPE type, R_xlen_t n);  // allocated and unprotected: wrap it at once
SEXP make_string(std::string_view s);        // a character vector of length 1
SEXP make_logical(bool b);
SEXP make_int(int v);
SEXP make_double(double v);
SEXP make_ints(const int* p, size_t n);
SEXP make_ints(const std::vector<int>& v);
SEXP make_doubles(const double* p, size_t n);
SEXP make_doubles(const std::vector<double>& v);
SEXP make_logicals(const std::vector<int>& v);  // R logical: 0, 1 or NA_LOGICAL
SEXP make_strings(const std::vector<std::string>& v);
// Character vector with NA where the optional is empty.
SEXP make_optional_strings(const std::vector<std::optional<std::string>>& v);
SEXP make_raw(const uint8_t* p, size_t n);
// mkCharLenCE in UTF-8 (invalid UTF-8 repaired first).
SEXP make_char(std::string_view s);

// A named list built column by column. Values added are protected until the
// list is made.
class ListBuilder {
 public:
  ListBuilder& add(std::string name, SEXP value);
  ListBuilder& add_null(std::string name) { return add(std::move(name), R_NilValue); }
  SEXP build() const;  // the named list (unprotected: the caller protects or returns it)
  size_t size() const noexcept { return names_.size(); }

 private:
  std::vector<std::string> names_;
  std::vector<Protected> values_;
};

// Sets attribute `name` of `x` to `value` (inside unwind_protect).
void set_attribute(SEXP x, const char* name, SEXP value);

}  // namespace vk
