// Analysis routines that need no network.
#include <string>
#include <vector>

#include "bodies.h"
#include "lib.hpp"
#include "output.hpp"

namespace vk {

// NULL when every id can be part of a result file name; otherwise the one
// refusal that lists every refused id.
RResult rs_check_output_ids(const std::vector<std::string>& ids) {
  if (auto m = velkora::refused_ids_message(ids))
    return velkora::err(error_from_core(velkora::CoreError::message(std::move(*m))));
  return R_NilValue;
}

}  // namespace vk
