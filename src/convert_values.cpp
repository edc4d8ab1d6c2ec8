/*
 * Converts between R values and C++ types in both directions. The arg_ functions check type,
 * length and NA, then return C++ values or views, throwing ConversionError with a text that
 * describe() builds from the offending value. The make_ functions allocate under r_api_lock()
 * inside unwind_protect() and return unprotected values, so a caller wraps a result in Protected
 * before the next R allocation. Protected objects share one process-wide linked list of cells,
 * each owning one cell. Text entering C++ goes through char_text() to become UTF-8; text leaving
 * goes through a repair check, since R strings cannot hold NUL.
 */
#include "convert_values.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include <langinfo.h>

#include "base/text.hpp"
#include "numerics/number_text.hpp"

namespace vk {

// ---- element reads ------------------------------------------------------------------
// The *_ELT of an ALTREP vector (a deferred string, a compact sequence, a
// wrapper) calls its class's method, which may allocate: every read of an
// argument's elements goes through these, inside the unwind pattern.

namespace {

// The element leaves through the captured v because unwind_protect() only passes SEXP results; the
// lambda returns R_NilValue just to satisfy that signature. T must be a plain type, as an R jump
// skips destructors inside the lambda.
template <class T, class Read>
T read_elt(Read&& read) {
  T v{};
  RLock lock(r_api_lock());
  unwind_protect([&] {
    v = read();
    return R_NilValue;
  });
  return v;
}

}  // namespace

SEXP string_elt(SEXP x, R_xlen_t i) { return read_elt<SEXP>([&] { return STRING_ELT(x, i); }); }
int integer_elt(SEXP x, R_xlen_t i) { return read_elt<int>([&] { return INTEGER_ELT(x, i); }); }
int logical_elt(SEXP x, R_xlen_t i) { return read_elt<int>([&] { return LOGICAL_ELT(x, i); }); }
double real_elt(SEXP x, R_xlen_t i) { return read_elt<double>([&] { return REAL_ELT(x, i); }); }

// ---- protection ----------------------------------------------------------------

namespace {

// Head cell of the doubly linked preserve list: CAR = previous, CDR = next,
// TAG = the protected value. The head and tail sentinels are preserved once.
SEXP preserve_list() {
  // Built on first use and kept for the whole process. With a sentinel at both ends, a value's
  // cell has a neighbour on each side, so linking and unlinking need no special case for an empty
  // list.
  static SEXP head = [] {
    SEXP h = Rf_cons(R_NilValue, Rf_cons(R_NilValue, R_NilValue));
    R_PreserveObject(h);
    return h;
  }();
  return head;
}

// Links a new cell directly behind the head: head, A, tail becomes head, B, A, tail. The collector
// reaches x through the cell's TAG, and the returned cell is the ticket that preserve_release()
// needs.
SEXP preserve_insert(SEXP x) {
  RLock lock(r_api_lock());
  return unwind_protect([&] {
    SEXP head = preserve_list();
    PROTECT(x);
    SEXP next = CDR(head);
    SEXP cell = PROTECT(Rf_cons(head, next));
    SET_TAG(cell, x);
    SETCDR(head, cell);
    SETCAR(next, cell);
    UNPROTECT(2);
    return cell;
  });
}

// Joins the two neighbours to each other, whatever the order in which cells were added. A null
// cell means nothing was protected. Only existing links are rewritten and nothing is allocated,
// which lets destructors and noexcept functions call this. A cell must be released once only,
// because its stale neighbours would otherwise be relinked.
void preserve_release(SEXP cell) noexcept {
  if (!cell) return;
  RLock lock(r_api_lock());
  SEXP before = CAR(cell), after = CDR(cell);
  SETCDR(before, after);
  SETCAR(after, before);
  SET_TAG(cell, R_NilValue);
}

}  // namespace

Protected::Protected(SEXP x) : value_(x) {
  // R_NilValue is never collected, so it gets no cell, and neither does a null pointer. Such
  // objects cost no allocation and their release does nothing.
  if (x != R_NilValue && x != nullptr) cell_ = preserve_insert(x);
}

Protected::~Protected() { preserve_release(cell_); }

Protected& Protected::operator=(const Protected& o) {
  // The temporary takes its own cell before the old one is given up. If that allocation unwinds,
  // this object still holds its former value.
  if (this != &o) *this = Protected(o.value_);
  return *this;
}

Protected& Protected::operator=(Protected&& o) noexcept {
  if (this != &o) {
    // The old cell goes first, since overwriting cell_ would leave it in the list for good. The
    // source is then emptied so that its destructor does not release the cell taken over here.
    preserve_release(cell_);
    value_ = o.value_;
    cell_ = o.cell_;
    o.value_ = R_NilValue;
    o.cell_ = nullptr;
  }
  return *this;
}

// The returned value has lost its protection here. Unlinking allocates nothing, so the value
// survives until the caller's next R allocation, by which time it must be protected again or
// returned to R.
SEXP Protected::release() noexcept {
  SEXP v = value_;
  preserve_release(cell_);
  cell_ = nullptr;
  value_ = R_NilValue;
  return v;
}

SEXP finish(RResult r) {
  if (!r.ok()) throw TextFault(std::move(r).error().text());
  return r.value();
}

// ---- describing values ------------------------------------------------------------

namespace {

// R_IsNA() is true for R's NA but not for an ordinary NaN, which goes on to the number formatter.
std::string number_text(double v) { return R_IsNA(v) ? "NA" : velkora::g15_number_text(v); }

std::string element_text(SEXP x, R_xlen_t i) {
  switch (TYPEOF(x)) {
    case LGLSXP: {
      int v = logical_elt(x, i);
      return v == NA_LOGICAL ? "NA" : v ? "TRUE" : "FALSE";
    }
    case INTSXP: {
      int v = integer_elt(x, i);
      return v == NA_INTEGER ? "NA" : std::to_string(v) + "L";
    }
    case REALSXP:
      return number_text(real_elt(x, i));
    case STRSXP: {
      SEXP c = string_elt(x, i);
      if (c == NA_STRING) return "NA";
      // Strings marked as bytes come through char_text() unchanged, so they are repaired here to
      // keep the message valid UTF-8. Quotes inside the text are not escaped.
      return "\"" + velkora::repair_utf8(char_text(c)) + "\"";
    }
    case RAWSXP: {
      char buf[8];
      std::snprintf(buf, sizeof buf, "%02x", RAW(x)[i]);
      return buf;
    }
    default:
      return "?";
  }
}

const char* empty_name(SEXPTYPE t) {
  switch (t) {
    case LGLSXP: return "logical(0)";
    case INTSXP: return "integer(0)";
    case REALSXP: return "double(0)";
    case STRSXP: return "character(0)";
    case RAWSXP: return "raw(0)";
    default: return "?";
  }
}

}  // namespace

std::string describe(SEXP x) {
  switch (TYPEOF(x)) {
    case NILSXP:
      return "NULL";
    case SYMSXP:
      return std::string("`") + CHAR(PRINTNAME(x)) + "`";
    case LGLSXP:
    case INTSXP:
    case REALSXP:
    case STRSXP:
    case RAWSXP: {
      R_xlen_t n = Rf_xlength(x);
      if (n == 0) return empty_name(TYPEOF(x));
      if (n == 1) return element_text(x, 0);
      std::string s = "c(";
      // Up to five elements are printed in full; from six on, five are shown and the total is
      // added. 1:5 gives c(1L, 2L, 3L, 4L, 5L) and 1:6 gives c(1L, 2L, 3L, 4L, 5L, ... (6
      // elements)).
      R_xlen_t shown = n < 6 ? n : 5;
      for (R_xlen_t i = 0; i < shown; ++i) {
        if (i) s += ", ";
        s += element_text(x, i);
      }
      if (shown < n) s += ", ... (" + std::to_string(static_cast<long long>(n)) + " elements)";
      return s + ")";
    }
    case VECSXP:
      return "a list of length " + std::to_string(static_cast<long long>(Rf_xlength(x)));
    case CPLXSXP:
      return "a complex vector";
    case CLOSXP:
    case BUILTINSXP:
    case SPECIALSXP:
      return "a function";
    case ENVSXP:
      return "an environment";
    case EXTPTRSXP:
      return "an external pointer";
    case CHARSXP:
      return "\"" + velkora::repair_utf8(char_text(x)) + "\"";
    default:
      return "an R object of type " + std::string(Rf_type2char(TYPEOF(x)));
  }
}

// The view points into the CHARSXP itself, so it must not outlive c.
std::string_view char_bytes(SEXP c) noexcept {
  if (c == NA_STRING) return "NA";
  return std::string_view(CHAR(c), static_cast<size_t>(LENGTH(c)));
}

namespace {

// Whether the native encoding (the locale's character set) is UTF-8.
bool native_is_utf8() noexcept {
  const char* set = nl_langinfo(CODESET);
  if (!set) return false;
  std::string_view s(set);
  return s == "UTF-8" || s == "utf-8" || s == "utf8" || s == "UTF8";
}

}  // namespace

// Strings marked UTF-8 or bytes are taken as they are, so the locale matters only for unmarked
// strings with a byte of 0x80 or above. NA is excluded first because it reads as the plain text
// "NA".
bool needs_translation(SEXP c) noexcept {
  if (c == NA_STRING) return false;
  const cetype_t ce = Rf_getCharCE(c);
  if (ce == CE_UTF8 || ce == CE_BYTES) return false;
  const std::string_view b = char_bytes(c);
  bool ascii = true;
  for (char ch : b)
    if (static_cast<unsigned char>(ch) >= 0x80) ascii = false;
  if (ascii) return false;  // ASCII reads the same in every encoding
  // A native string in a UTF-8 locale is UTF-8 already (invalid bytes are
  // repaired where results are made, as for bytes strings).
  return ce == CE_LATIN1 || !native_is_utf8();
}

std::string char_text(SEXP c) {
  if (!needs_translation(c)) return std::string(char_bytes(c));
  if (Rf_getCharCE(c) == CE_LATIN1) {
    std::string out;
    // A latin1 byte equals its code point, so a byte from 0x80 up becomes exactly two UTF-8 bytes.
    // For 0xE9, 0xC0 | 3 gives 0xC3 and 0x80 | 0x29 gives 0xA9.
    for (char ch : char_bytes(c)) {
      const unsigned char u = static_cast<unsigned char>(ch);
      if (u < 0x80) {
        out += ch;
      } else {
        out += static_cast<char>(0xC0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3F));
      }
    }
    return out;
  }
  // A native string that is not ASCII: R's own translation, which may
  // allocate (its buffer lives until vmaxset).
  const char* t = nullptr;
  const void* vmax = nullptr;
  {
    RLock lock(r_api_lock());
    unwind_protect([&] {
      // Marks R's transient memory before the translation, so that vmaxset() can free the buffer
      // afterwards. The text has to be copied into out before that reset, because t may point into
      // the buffer.
      vmax = vmaxget();
      t = Rf_translateCharUTF8(c);
      return R_NilValue;
    });
  }
  std::string out(t);
  vmaxset(vmax);
  return out;
}

// ---- argument conversion -------------------------------------------------------------

namespace {

[[noreturn]] void fail(std::string text) { throw ConversionError(std::move(text)); }

// Reads element 0 without a length check, so the caller must have established that x has one.
// Types without an NA test here, such as raw and list, answer false.
bool is_na_scalar(SEXP x) {
  switch (TYPEOF(x)) {
    case LGLSXP: return logical_elt(x, 0) == NA_LOGICAL;
    case INTSXP: return integer_elt(x, 0) == NA_INTEGER;
    case REALSXP: return R_IsNA(real_elt(x, 0));
    case STRSXP: return string_elt(x, 0) == NA_STRING;
    case CPLXSXP: return R_IsNA(COMPLEX(x)[0].r) || R_IsNA(COMPLEX(x)[0].i);
    default: return false;
  }
}

// NULL counts as a vector of length 0, so the scalar checks report it as an empty argument.
// Functions, environments and the like fall through to the type error of the calling arg_
// function.
bool is_vector_like(SEXP x) {
  switch (TYPEOF(x)) {
    case NILSXP: case LGLSXP: case INTSXP: case REALSXP: case CPLXSXP:
    case STRSXP: case VECSXP: case RAWSXP: case EXPRSXP:
      return true;
    default:
      return false;
  }
}

// The NA and length rules shared by the scalar kinds.
void check_scalar_na(SEXP x) {
  // Silent for other lengths, where the length check speaks instead: c(NA, 1L) fails with
  // "Expected Scalar, got c(NA, 1L)".
  if (is_vector_like(x) && Rf_xlength(x) == 1 && is_na_scalar(x)) fail("Must not be NA.");
}
void check_scalar_length(SEXP x) {
  if (!is_vector_like(x)) return;
  R_xlen_t n = Rf_xlength(x);
  if (n == 0) fail("Expected non zero length");
  if (n > 1) fail("Expected Scalar, got " + describe(x));
}

template <class T>
const T* read_pointer(SEXP x) {
  // DATAPTR_RO may materialise an ALTREP vector, which allocates.
  const void* p = nullptr;
  unwind_protect([&] {
    p = DATAPTR_RO(x);
    return R_NilValue;
  });
  return static_cast<const T*>(p);
}

}  // namespace

void materialize_strings(SEXP x) {
  // STRING_ELT of an ALTREP character vector (a deferred conversion, say) may
  // allocate; make the elements plain first, where an R error can unwind.
  if (TYPEOF(x) == STRSXP && ALTREP(x)) {
    RLock lock(r_api_lock());
    unwind_protect([&] {
      (void)STRING_PTR_RO(x);
      return R_NilValue;
    });
  }
}

namespace {

// A factor is stored as integer codes, so its type alone does not tell it from an integer vector.
bool is_factor(SEXP x) { return TYPEOF(x) == INTSXP && Rf_inherits(x, "factor"); }

}  // namespace

// There is no coercion: 1:3 fails with "Expected Doubles got c(1L, 2L, 3L)". The view borrows x's
// memory, so x must stay protected while it is used. NA elements are passed on for the caller to
// handle, and an empty vector gives a null pointer with length 0.
DoubleView arg_doubles(SEXP x) {
  if (TYPEOF(x) != REALSXP) fail("Expected Doubles got " + describe(x));
  R_xlen_t n = Rf_xlength(x);
  return {n ? read_pointer<double>(x) : nullptr, static_cast<size_t>(n)};
}

IntView arg_integers(SEXP x) {
  if (TYPEOF(x) != INTSXP) fail("Expected Integers got " + describe(x));
  R_xlen_t n = Rf_xlength(x);
  return {n ? read_pointer<int>(x) : nullptr, static_cast<size_t>(n)};
}

RawView arg_raw(SEXP x) {
  if (TYPEOF(x) != RAWSXP) fail("Expected Raw got " + describe(x));
  R_xlen_t n = Rf_xlength(x);
  return {n ? RAW(x) : nullptr, static_cast<size_t>(n)};
}

// NA and length are tested before type, so an empty character vector is reported for its length.
// An integer is widened, which is exact in a double. NaN is accepted, as only NA is refused.
double arg_number(SEXP x) {
  check_scalar_na(x);
  check_scalar_length(x);
  if (TYPEOF(x) == REALSXP) return real_elt(x, 0);
  if (TYPEOF(x) == INTSXP) return static_cast<double>(integer_elt(x, 0));
  fail("Expected Numeric, got " + describe(x));
}

int32_t arg_int(SEXP x) {
  check_scalar_na(x);
  check_scalar_length(x);
  if (TYPEOF(x) == INTSXP) return integer_elt(x, 0);
  if (TYPEOF(x) == REALSXP) {
    double v = real_elt(x, 0);
    const char* why = nullptr;
    // The range tests come before the cast, because converting an out-of-range double to int32_t
    // is undefined behaviour. They also catch the infinities, and they win over the fraction test:
    // 2147483647.5 is reported as overflow, 2.5 as not a whole number.
    if (std::isnan(v))
      why = "not a whole number";
    else if (v < -2147483648.0)
      why = "underflow";
    else if (v > 2147483647.0)
      why = "overflow";
    else if (std::trunc(v) != v)
      why = "not a whole number";
    if (why)
      fail(std::string("Failed to convert a float to a whole number: ") + why +
           ". Actual value received: " + number_text(v));
    return static_cast<int32_t>(v);  // both zeros give 0
  }
  fail("Expected Numeric, got " + describe(x));
}

bool arg_bool(SEXP x) {
  check_scalar_na(x);
  // Type is tested before length here, unlike in arg_number(), so integer(0) is reported as the
  // wrong type. An integer NA has already been refused as NA by then.
  if (TYPEOF(x) != LGLSXP) fail("Expected Logicals got " + describe(x));
  check_scalar_length(x);
  return logical_elt(x, 0) != 0;
}

// Symbols give their name and a bare CHARSXP its text, both before the scalar checks, which apply
// to vectors. A factor of length 1 is refused here, although arg_strings() accepts factors.
std::string arg_string(SEXP x) {
  if (TYPEOF(x) == SYMSXP) return char_text(PRINTNAME(x));
  if (TYPEOF(x) == CHARSXP) {
    if (x == NA_STRING) fail("Must not be NA.");
    return char_text(x);
  }
  check_scalar_na(x);
  check_scalar_length(x);
  if (TYPEOF(x) != STRSXP) fail("Expected Strings got " + describe(x));
  return char_text(string_elt(x, 0));
}

std::vector<std::string> arg_strings(SEXP x) {
  std::vector<std::string> out;
  if (TYPEOF(x) == STRSXP) {
    materialize_strings(x);
    R_xlen_t n = Rf_xlength(x);
    out.reserve(static_cast<size_t>(n));
    for (R_xlen_t i = 0; i < n; ++i) {
      SEXP c = string_elt(x, i);
      if (c == NA_STRING) fail("Must not be NA.");
      out.push_back(char_text(c));
    }
    return out;
  }
  if (is_factor(x)) {
    SEXP levels = read_elt<SEXP>([&] { return Rf_getAttrib(x, R_LevelsSymbol); });
    if (TYPEOF(levels) != STRSXP) fail("Expected Strings got " + describe(x));
    materialize_strings(levels);
    R_xlen_t n = Rf_xlength(x), nl = Rf_xlength(levels);
    out.reserve(static_cast<size_t>(n));
    for (R_xlen_t i = 0; i < n; ++i) {
      int code = integer_elt(x, i);
      // Factor codes count from 1: with levels "lo" and "hi", code 2 reads level index 1, "hi".
      // Codes outside 1..nl have no level to read and are reported like NA.
      if (code == NA_INTEGER || code < 1 || code > nl) fail("Must not be NA.");
      SEXP c = string_elt(levels, code - 1);
      if (c == NA_STRING) fail("Must not be NA.");
      out.push_back(char_text(c));
    }
    return out;
  }
  fail("Expected Strings got " + describe(x));
}

SEXP arg_list(SEXP x) {
  // NULL is returned as it is, not turned into a list; Rf_xlength() gives 0 for it, so loops over
  // the length work unchanged.
  if (TYPEOF(x) == VECSXP || TYPEOF(x) == NILSXP) return x;
  fail("Expected List got " + describe(x));
}

// ---- result makers -------------------------------------------------------------------

SEXP new_vector(SEXPTYPE type, R_xlen_t n) {
  // R leaves the elements of a new numeric, logical or raw vector uninitialised, so the caller
  // must fill them all. String and list vectors start with blank strings and NULLs.
  RLock lock(r_api_lock());
  return unwind_protect([&] { return Rf_allocVector(type, n); });
}

namespace {

// Result texts are valid UTF-8 without NUL: invalid UTF-8 is repaired and a
// NUL (which an R string cannot hold) becomes U+FFFD too.
bool needs_repair(std::string_view s) {
  // NUL is a valid UTF-8 character, so the validity check alone would let it through.
  return !velkora::is_valid_utf8(s) || s.find('\0') != std::string_view::npos;
}

std::string repaired_text(std::string_view s) {
  std::string r = velkora::repair_utf8(s);
  std::string out;
  // The reserved size is only a starting point, since a NUL grows from one byte to three: the 3
  // bytes of "a", NUL, "b" become 5.
  out.reserve(r.size());
  for (char c : r) {
    if (c == '\0')
      out += "\xEF\xBF\xBD";
    else
      out += c;
  }
  return out;
}

}  // namespace

SEXP make_char(std::string_view s) {
  if (needs_repair(s)) {
    // The repaired copy is made before entering unwind_protect(), whose lambda must not create
    // objects with destructors. Valid text takes the path below without a copy.
    std::string fixed = repaired_text(s);
    RLock lock(r_api_lock());
    return unwind_protect(
        [&] { return Rf_mkCharLenCE(fixed.data(), static_cast<int>(fixed.size()), CE_UTF8); });
  }
  RLock lock(r_api_lock());
  return unwind_protect(
      [&] { return Rf_mkCharLenCE(s.data(), static_cast<int>(s.size()), CE_UTF8); });
}

SEXP make_string(std::string_view s) {
  // The CHARSXP is referenced by nothing else yet, so it needs its own protection while the vector
  // around it is allocated.
  Protected c(make_char(s));
  RLock lock(r_api_lock());
  SEXP cs = c.get();
  return unwind_protect([&] { return Rf_ScalarString(cs); });
}

SEXP make_logical(bool b) {
  RLock lock(r_api_lock());
  return unwind_protect([&] { return Rf_ScalarLogical(b ? 1 : 0); });
}

SEXP make_int(int v) {
  RLock lock(r_api_lock());
  return unwind_protect([&] { return Rf_ScalarInteger(v); });
}

SEXP make_double(double v) {
  RLock lock(r_api_lock());
  return unwind_protect([&] { return Rf_ScalarReal(v); });
}

SEXP make_ints(const int* p, size_t n) {
  // x can stay unprotected because nothing allocates between here and the return. The copy is
  // skipped for n == 0, when p may be null, which memcpy does not allow even for zero bytes.
  SEXP x = new_vector(INTSXP, static_cast<R_xlen_t>(n));
  if (n) std::memcpy(INTEGER(x), p, n * sizeof(int));
  return x;
}
SEXP make_ints(const std::vector<int>& v) { return make_ints(v.data(), v.size()); }

SEXP make_doubles(const double* p, size_t n) {
  SEXP x = new_vector(REALSXP, static_cast<R_xlen_t>(n));
  if (n) std::memcpy(REAL(x), p, n * sizeof(double));
  return x;
}
SEXP make_doubles(const std::vector<double>& v) { return make_doubles(v.data(), v.size()); }

// R stores logicals as int, so the values are copied unchanged; NA_LOGICAL passes through.
SEXP make_logicals(const std::vector<int>& v) {
  SEXP x = new_vector(LGLSXP, static_cast<R_xlen_t>(v.size()));
  if (!v.empty()) std::memcpy(LOGICAL(x), v.data(), v.size() * sizeof(int));
  return x;
}

SEXP make_raw(const uint8_t* p, size_t n) {
  SEXP x = new_vector(RAWSXP, static_cast<R_xlen_t>(n));
  if (n) std::memcpy(RAW(x), p, n);
  return x;
}

namespace {

// Fills `out` (a protected STRSXP) from texts; NA where `present` is false.
template <class Get>
void fill_strings(SEXP out, size_t n, Get&& get) {
  // Repair invalid UTF-8 first (rare), so that the R calls below run without
  // making C++ objects.
  std::vector<std::pair<size_t, std::string>> repaired;
  // The callback runs again for each index in the second pass and must give the same text both
  // times. A null pointer stands for NA and needs no repair.
  for (size_t i = 0; i < n; ++i) {
    const std::string* s = get(i);
    if (s && needs_repair(*s)) repaired.emplace_back(i, repaired_text(*s));
  }
  // Repaired entries were added in ascending index order, so one cursor moving along with i finds
  // them without a search.
  size_t next_repaired = 0;
  RLock lock(r_api_lock());
  unwind_protect([&] {
    for (size_t i = 0; i < n; ++i) {
      const std::string* s = get(i);
      if (!s) {
        SET_STRING_ELT(out, static_cast<R_xlen_t>(i), NA_STRING);
        continue;
      }
      if (next_repaired < repaired.size() && repaired[next_repaired].first == i)
        s = &repaired[next_repaired++].second;
      SET_STRING_ELT(out, static_cast<R_xlen_t>(i),
                     Rf_mkCharLenCE(s->data(), static_cast<int>(s->size()), CE_UTF8));
    }
    return R_NilValue;
  });
}

}  // namespace

SEXP make_strings(const std::vector<std::string>& v) {
  Protected out(new_vector(STRSXP, static_cast<R_xlen_t>(v.size())));
  fill_strings(out, v.size(), [&](size_t i) { return &v[i]; });
  return out.release();
}

SEXP make_optional_strings(const std::vector<std::optional<std::string>>& v) {
  Protected out(new_vector(STRSXP, static_cast<R_xlen_t>(v.size())));
  // Only a missing optional becomes NA; one that holds an empty string stays an empty string.
  fill_strings(out, v.size(), [&](size_t i) -> const std::string* { return v[i] ? &*v[i] : nullptr; });
  return out.release();
}

ListBuilder& ListBuilder::add(std::string name, SEXP value) {
  // Each value gets its own protection as it is added, so the caller may allocate the next one at
  // once. When the vector grows, the noexcept move hands the cells over instead of inserting new
  // ones.
  values_.emplace_back(value);
  names_.push_back(std::move(name));
  return *this;
}

SEXP ListBuilder::build() const {
  // Names and values are matched by position, and duplicate names are kept. Both new vectors are
  // protected because the steps after them allocate. The builder is left unchanged and keeps its
  // values protected until it is destroyed.
  Protected names(make_strings(names_));
  Protected list(new_vector(VECSXP, static_cast<R_xlen_t>(values_.size())));
  for (size_t i = 0; i < values_.size(); ++i)
    SET_VECTOR_ELT(list, static_cast<R_xlen_t>(i), values_[i].get());
  set_attribute(list, "names", names);
  return list.release();
}

// The caller must keep both x and value protected, since Rf_install() may allocate a new symbol
// before the attribute is set.
void set_attribute(SEXP x, const char* name, SEXP value) {
  RLock lock(r_api_lock());
  unwind_protect([&] {
    Rf_setAttrib(x, Rf_install(name), value);
    return R_NilValue;
  });
}

}  // namespace vk
