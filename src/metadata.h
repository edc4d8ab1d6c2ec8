// The routine table of each module: the source of registration, of the
// metadata lists handed to R and of the generated R wrapper text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <Rinternals.h>
#include <R_ext/Rdynload.h>

namespace vk {

struct ArgMetadata {
  std::string name;
  std::string arg_type;
};

struct FunctionMetadata {
  std::string doc;
  std::string native_name;  // the routine's name in the native source
  std::string mod_name;
  std::string r_name;
  std::string c_name;  // "wrap__" + routine name
  std::vector<ArgMetadata> args;
  std::string return_type;
  DL_FUNC func_ptr = nullptr;
  bool hidden = false;
  std::optional<bool> invisible;
};

struct Metadata {
  std::string name;
  std::vector<FunctionMetadata> functions;
  std::vector<int> impls;  // always empty: no classes are exported
};

Metadata get_velkora_metadata();
Metadata get_inspect_metadata();
Metadata get_fares_metadata();
Metadata get_itinerary_metadata();
Metadata get_options_metadata();

// The R list of a module's table.
SEXP metadata_to_list(const Metadata& m);
// One R function per routine whose `hidden` is false.
std::string render_wrapper_text(const Metadata& m, bool use_symbols, const std::string& package_name);

}  // namespace vk
