// The interrupt poll and the stopped result of the interruptible runner.
#include "frame_runner.h"

namespace vk {

namespace detail {

void Parker::park_for(std::chrono::nanoseconds d) {
  std::unique_lock<std::mutex> l(mu_);
  if (!token_) cv_.wait_for(l, d, [&] { return token_; });
  token_ = false;
}

void Parker::unpark() {
  {
    std::lock_guard<std::mutex> l(mu_);
    token_ = true;
  }
  cv_.notify_one();
}

}  // namespace detail

namespace {

struct TryInterrupt {
  SEXP body_data;
  SEXP classes;
  SEXP caught;
};

SEXP interrupt_body(void* data) {
  R_CheckUserInterrupt();
  return static_cast<SEXP>(data);
}

SEXP interrupt_handler(SEXP condition, void*) { return condition; }

void interrupt_finally(void*) {}

// Runs at R's top level: a pending interrupt (or an error raised while R
// handles events) becomes a caught condition instead of a jump.
void try_interrupt(void* p) {
  auto* t = static_cast<TryInterrupt*>(p);
  SEXP r = R_tryCatch(&interrupt_body, t->body_data, t->classes, &interrupt_handler, nullptr,
                      &interrupt_finally, nullptr);
  if (r != t->body_data) {
    R_PreserveObject(r);
    t->caught = r;
  }
}

}  // namespace

namespace {
std::atomic<size_t> g_polls{0};
}

size_t interrupt_poll_count() noexcept { return g_polls.load(std::memory_order_relaxed); }

std::optional<Protected> check_user_interrupt() {
  g_polls.fetch_add(1, std::memory_order_relaxed);
  Protected classes(new_vector(STRSXP, 2));
  {
    Protected a(make_char("interrupt")), b(make_char("error"));
    SET_STRING_ELT(classes, 0, a);
    SET_STRING_ELT(classes, 1, b);
  }
  TryInterrupt data{R_NilValue, classes.get(), nullptr};
  Rboolean ok;
  {
    RLock lock(r_api_lock());
    ok = R_ToplevelExec(&try_interrupt, &data);
  }
  if (data.caught) {
    Protected cond(data.caught);
    R_ReleaseObject(data.caught);
    return cond;
  }
  if (!ok) return Protected(R_NilValue);
  return std::nullopt;
}

SEXP stopped_result(SEXP condition) {
  ListBuilder b;
  b.add("condition", condition);
  Protected list(b.build());
  Protected cls(make_string("velkora_stopped"));
  set_attribute(list, "class", cls);
  return list.release();
}

}  // namespace vk
