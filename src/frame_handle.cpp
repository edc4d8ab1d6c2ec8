// The network handle: external pointers to networks, the registry of the
// live ones and their finalizer.
#include "frame_handle.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_set>

namespace vk {

// ---- network handle ------------------------------------------------------------

namespace {

constexpr uint64_t kNetworkMagic = 0x766b2d6e6574776bULL;  // "vk-netwk"
constexpr const char* kNetworkTag = "velkora::Network";

// What the external pointer's address refers to. The magic number is a last check on the object's
// type, read only once the address is known to be live.
struct NetworkHolder {
  uint64_t magic = kNetworkMagic;
  std::unique_ptr<velkora::Network> network;
};

// Addresses of the holders of live handles. An external pointer whose address
// is not listed here is never dereferenced.
std::mutex& registry_mutex() {
  static std::mutex m;
  return m;
}
std::unordered_set<const void*>& registry() {
  static std::unordered_set<const void*> r;
  return r;
}

bool is_live_holder(const void* p) {
  std::lock_guard<std::mutex> l(registry_mutex());
  return registry().count(p) != 0;
}

bool has_our_tag(SEXP ptr) {
  SEXP tag = R_ExternalPtrTag(ptr);
  return TYPEOF(tag) == STRSXP && XLENGTH(tag) == 1 && STRING_ELT(tag, 0) != NA_STRING &&
         std::strcmp(CHAR(STRING_ELT(tag, 0)), kNetworkTag) == 0;
}

// The erase result decides who deletes: an address is removed from the registry once, so a
// repeated call cannot free the holder twice. The network is destroyed after the mutex is dropped,
// and clearing the pointer makes later lookups see a null address.
void finalize_network(SEXP ptr) {
  void* addr = R_ExternalPtrAddr(ptr);
  R_SetExternalPtrTag(ptr, R_NilValue);
  if (addr) {
    bool ours;
    {
      std::lock_guard<std::mutex> l(registry_mutex());
      ours = registry().erase(addr) != 0;
    }
    if (ours) delete static_cast<NetworkHolder*>(addr);
  }
  R_ClearExternalPtr(ptr);
}

}  // namespace

SEXP make_network_handle(std::unique_ptr<velkora::Network> network) {
  auto holder = std::make_unique<NetworkHolder>();
  holder->network = std::move(network);
  Protected tag(make_string(kNetworkTag));
  RLock lock(r_api_lock());
  void* addr = holder.get();
  SEXP tag_value = tag.get();
  Protected ptr(unwind_protect([&] { return R_MakeExternalPtr(addr, tag_value, R_NilValue); }));
  {
    std::lock_guard<std::mutex> l(registry_mutex());
    // Registered while holder still owns the memory, so a failed insert frees it.
    registry().insert(addr);
  }
  holder.release();  // owned by the pointer from here on
  SEXP p = ptr.get();
  unwind_protect([&] {
    // TRUE asks R to run the finalizer at the end of the session too.
    R_RegisterCFinalizerEx(p, &finalize_network, TRUE);
    return R_NilValue;
  });
  return ptr.release();
}

velkora::Result<const velkora::Network*, RoutineError> network_from_ptr(SEXP ptr) {
  if (TYPEOF(ptr) != EXTPTRSXP) return velkora::err(RoutineError(kNotANetwork));
  void* addr = R_ExternalPtrAddr(ptr);
  // A handle restored from a saved session has a null address and ends here.
  if (!addr) return velkora::err(RoutineError(kNotANetwork));
  // The order matters: the registry lookup must succeed before the cast address is dereferenced
  // for its magic number.
  if (!has_our_tag(ptr) || !is_live_holder(addr) ||
      static_cast<NetworkHolder*>(addr)->magic != kNetworkMagic)
    return velkora::err(RoutineError(kNotANetwork));
  auto* holder = static_cast<NetworkHolder*>(R_ExternalPtrAddr(ptr));
  if (!holder || !holder->network) return velkora::err(RoutineError(kNetworkGone));
  return static_cast<const velkora::Network*>(holder->network.get());
}

// Includes networks whose handles are unreachable but not yet collected.
size_t live_network_count() noexcept {
  std::lock_guard<std::mutex> l(registry_mutex());
  return registry().size();
}

}  // namespace vk
