// The network handle: the external pointer through which R holds a built
// network, and the checked way back from it.
#pragma once

#include <cstddef>
#include <memory>

#include "convert_values.h"
#include "network/network.hpp"

namespace vk {

// ---- network handle ------------------------------------------------------------

inline constexpr const char* kNotANetwork =
    "not a velkora network (was it saved and reloaded? build it again)";
inline constexpr const char* kNetworkGone = "this network is no longer valid; build it again";

// Moves the network into a new external pointer tagged "velkora::Network"
// with a finalizer. The result is unprotected: return it or protect it.
SEXP make_network_handle(std::unique_ptr<velkora::Network> network);

// The network a handle owns, read-only for the routine's duration.
velkora::Result<const velkora::Network*, RoutineError> network_from_ptr(SEXP ptr);

// Number of live handles (for tests of the finalizer).
size_t live_network_count() noexcept;

}  // namespace vk
