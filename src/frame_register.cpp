// The library's entry: registers every routine of the routine table.
#include <string>
#include <vector>

#include <R_ext/Rdynload.h>
#include <R_ext/Visibility.h>

#include "frame_boundary.h"
#include "metadata.h"

namespace vk {

// ---- registration ----------------------------------------------------------------

namespace {

// R copies names and rows while registering, so both vectors may go when this returns.
void register_call_routines(DllInfo* dll, Metadata table) {
  std::vector<std::string> names;
  names.reserve(table.functions.size());
  for (const auto& f : table.functions) names.push_back(f.c_name);
  std::vector<R_CallMethodDef> entries;
  entries.reserve(table.functions.size() + 1);
  // The c_str() pointers are taken once names is complete, since a later push_back could move the
  // strings.
  for (size_t i = 0; i < table.functions.size(); ++i)
    entries.push_back({names[i].c_str(), table.functions[i].func_ptr,
                       static_cast<int>(table.functions[i].args.size())});
  // A null name ends the array; R is given no length.
  entries.push_back({nullptr, nullptr, 0});
  R_registerRoutines(dll, nullptr, entries.data(), nullptr, nullptr);
  // Lookup by string then finds registered routines only.
  R_useDynamicSymbols(dll, FALSE);
  // Strings stay allowed beside symbols, as wrappers rendered without use_symbols need.
  R_forceSymbols(dll, FALSE);
}

void init_velkora_module(DllInfo* dll) { register_call_routines(dll, get_velkora_metadata()); }

}  // namespace

}  // namespace vk

extern "C" {

void attribute_visible R_init_velkora(DllInfo* dll) {
  vk::install_fault_hook();
  vk::init_velkora_module(dll);
}

}  // extern "C"
