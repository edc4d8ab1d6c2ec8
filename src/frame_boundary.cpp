#include "frame_boundary.h"

#include <cctype>
#include <cstdlib>

#include <R_ext/Print.h>

namespace vk {

std::recursive_mutex& r_api_lock() noexcept {
  static std::recursive_mutex m;
  return m;
}

SEXP unwind_token() {
  static SEXP token = [] {
    SEXP t = R_MakeUnwindCont();
    R_PreserveObject(t);
    return t;
  }();
  return token;
}

std::string& last_error_message() noexcept {
  static std::string msg;
  return msg;
}

void raise_r_error(const char* text) {
  std::string& slot = last_error_message();
  try {
    slot = text;
  } catch (...) {
    slot.clear();
  }
  Rf_error("%s", slot.c_str());
}

bool fault_report_enabled() {
  const char* v = std::getenv("VELKORA_BACKTRACE");
  if (!v) return false;
  std::string s(v);
  if (s == "1") return true;
  if (s.size() != 4) return false;
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s == "true";
}

namespace {
bool g_hook_installed = false;
}

void install_fault_hook() {
  // The library's faults are C++ exceptions that the routine frame catches;
  // the hook is the report printed there, so installing it means recording
  // that it is in place (once per process).
  if (g_hook_installed) return;
  g_hook_installed = true;
}

void report_fault(const char* routine, const char* message) {
  if (!g_hook_installed || !fault_report_enabled()) return;
  REprintf("velkora: fault in %s: %s\n", routine, message);
}

}  // namespace vk
