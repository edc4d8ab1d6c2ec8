// The fare routines: a fare structure read from the bytes of its file, set up
// for a network's routes, and checked on its own and against a network. All
// three run wholly on the R thread (no worker, no interrupt polling).
#include <span>
#include <utility>

#include "convert_fares.h"
#include "frame_handle.h"
#include "routines_bodies.h"
#include "fares/calculator.hpp"
#include "fares/setup.hpp"
#include "fares/zipio.hpp"

namespace vk {

using velkora::err;

RResult rs_read_fare_structure(RawView bytes, const std::string& encoding) {
  auto s = velkora::read_fare_structure_zip(std::span<const uint8_t>(bytes.ptr, bytes.len), encoding);
  if (!s.ok()) return err(RoutineError(std::move(s).error()));
  return fare_structure_to_list(s.value());
}

RResult rs_setup_fare_structure(SEXP ptr, double base_fare, const std::string& by) {
  VK_TRY(const velkora::Network* network, network_from_ptr(ptr));
  auto s = velkora::setup_fare_structure(*network, base_fare, by);
  if (!s.ok()) return err(RoutineError(std::move(s).error()));
  return fare_structure_to_list(s.value());
}

// Shape first, then the structure on its own, then the handle, then the
// network's routes: a bad list beats everything, a validation failure beats
// a bad handle.
RResult rs_check_fare_structure(SEXP ptr, SEXP fare_structure) {
  VK_TRY(FareStructurePtr s, fare_structure_from_list(fare_structure));
  if (!s) return R_NilValue;
  if (auto c = velkora::check_fare_structure(*s); !c.ok()) return err(error_from_core(c.error()));
  VK_TRY(const velkora::Network* network, network_from_ptr(ptr));
  if (auto e = velkora::check_fare_structure_for_network(*s, *network))
    return err(RoutineError(std::move(*e)));
  return R_NilValue;
}

}  // namespace vk
