// The one place where C++ meets R's error jumps.
//
// Rules kept everywhere in src/:
//  - An R API call that can jump (allocation, evaluation, coercion) runs either
//    before any C++ object with a destructor exists, or inside
//    unwind_protect(), which turns the jump into the C++ exception RUnwind and
//    resumes it once every C++ frame is gone.
//  - C++ exceptions never cross R's C frames: nothing throws inside the
//    lambda handed to unwind_protect().
//  - Every registered routine runs its body inside guarded(), which catches
//    every exception and raises exactly one R error after the C++ frames have
//    been unwound.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <Rinternals.h>  // after the C++ headers; R_NO_REMAP and STRICT_R_HEADERS come from Makevars

namespace vk {

// ---- the process-wide R API lock ------------------------------------------

// Taken by the calls that change R's state (protecting and releasing values,
// creating R values, the interrupt poll). Re-entrant for the thread that
// holds it. Never held while an R error is raised.
std::recursive_mutex& r_api_lock() noexcept;
using RLock = std::lock_guard<std::recursive_mutex>;

// ---- faults ------------------------------------------------------------------

// R jumped (error, interrupt, restart) inside unwind_protect().
struct RUnwind {
  SEXP token;
};

// A fault whose payload is a text: the R error shows exactly `what()`.
class TextFault : public std::exception {
 public:
  explicit TextFault(std::string text) : text_(std::move(text)) {}
  const char* what() const noexcept override { return text_.c_str(); }
  const std::string& text() const noexcept { return text_; }

 private:
  std::string text_;
};

// A failed conversion of an R argument: raised as an R error with its text,
// without the fault report (it is the user's input, not a fault).
class ConversionError : public TextFault {
 public:
  using TextFault::TextFault;
};

// A fault that carries no text: reported as "User function panicked: <routine>".
struct OpaqueFault {};

SEXP unwind_token();

// Runs `fn` (a bare R API call returning SEXP) so that an R jump out of it
// becomes the C++ exception RUnwind. `fn` must not throw and must not create
// C++ objects with destructors.
template <class Fn>
SEXP unwind_protect(Fn&& fn) {
  SEXP token = unwind_token();
  std::jmp_buf jb;
  if (setjmp(jb)) throw RUnwind{token};
  SEXP res = R_UnwindProtect(
      [](void* d) -> SEXP { return (*static_cast<std::remove_reference_t<Fn>*>(d))(); }, &fn,
      [](void* j, Rboolean jump) {
        if (jump) std::longjmp(*static_cast<std::jmp_buf*>(j), 1);
      },
      &jb, token);
  SETCAR(token, R_NilValue);
  return res;
}

// ---- error reporting ---------------------------------------------------------

// Holds the copy of the latest error text raised by the library; it stays
// valid until the next raise.
std::string& last_error_message() noexcept;

// Raises an R error with `text` (never used as a format). Does not return.
// Call only when no C++ object with a destructor is alive in the frames that
// R's jump will leave.
[[noreturn]] void raise_r_error(const char* text);

// The backtrace switch: VELKORA_BACKTRACE holds "1" or "true" (any case).
bool fault_report_enabled();
// Prints the fault report (only when the switch is on). R thread only.
void report_fault(const char* routine, const char* message);
// Records the process-wide state of the fault report once.
void install_fault_hook();

// The frame of every registered routine: runs `fn` and turns every exception
// into one R error. `routine` is the routine's name ("rs_street_ttm").
template <class Fn>
SEXP guarded(const char* routine, Fn&& fn) noexcept {
  SEXP token = nullptr;
  bool fault = false;
  try {
    return fn();
  } catch (const RUnwind& u) {
    token = u.token;
  } catch (const ConversionError& e) {
    try {
      last_error_message() = e.what();
    } catch (...) {
      last_error_message().clear();
    }
  } catch (const std::exception& e) {
    // Conversion errors and routine errors are TextFaults as well; the
    // report (when on) covers every text that the library raises.
    fault = true;
    try {
      last_error_message() = e.what();
    } catch (...) {
      last_error_message().clear();
    }
  } catch (...) {
    fault = true;
    try {
      last_error_message() = std::string("User function panicked: ") + routine;
    } catch (...) {
      last_error_message().clear();
    }
  }
  // Every C++ object of `fn` and the exception are gone here.
  if (token) R_ContinueUnwind(token);
  if (fault) report_fault(routine, last_error_message().c_str());
  Rf_error("%s", last_error_message().c_str());
}

}  // namespace vk
