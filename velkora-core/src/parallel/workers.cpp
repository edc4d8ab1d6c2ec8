#include "parallel/workers.hpp"

#include <sched.h>

#include <cstring>
#include <stdexcept>

namespace velkora {

size_t thread_count() noexcept {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<size_t>(n);
  }
  return 1;
}

size_t worker_count_with(size_t requested, size_t items, size_t available) noexcept {
  if (available == 0) available = 1;
  size_t e = (requested >= 1 && requested <= available) ? requested : available;
  size_t cap = items > 0 ? items : 1;
  return e < cap ? e : cap;
}

size_t worker_count(size_t requested, size_t items) noexcept {
  return worker_count_with(requested, items, thread_count());
}

size_t chunk_worker_count_with(size_t requested, size_t items, size_t chunk,
                               size_t available) noexcept {
  if (items == 0) return 0;
  if (chunk == 0) chunk = 1;
  if (available == 0) available = 1;
  size_t e = (requested >= 1 && requested <= available) ? requested : available;
  size_t chunks = items / chunk + (items % chunk != 0);
  return e < chunks ? e : chunks;
}

size_t chunk_worker_count(size_t requested, size_t items, size_t chunk) noexcept {
  return chunk_worker_count_with(requested, items, chunk, thread_count());
}

namespace detail {

namespace {
struct ThreadStart {
  const std::function<void(size_t)>* body;
  size_t index;
};
void* thread_main(void* p) {
  auto* s = static_cast<ThreadStart*>(p);
  (*s->body)(s->index);  // the body catches everything itself
  return nullptr;
}
}  // namespace

void spawn_and_join(size_t n, const std::function<void(size_t)>& body) {
  if (n == 0) return;
  std::vector<ThreadStart> starts(n);
  std::vector<pthread_t> threads;
  threads.reserve(n);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kWorkerStackBytes);
  int failure = 0;
  for (size_t i = 0; i < n; ++i) {
    starts[i] = {&body, i};
    pthread_t th;
    int rc = pthread_create(&th, &attr, &thread_main, &starts[i]);
    if (rc != 0) {
      failure = rc;
      break;
    }
    threads.push_back(th);
  }
  pthread_attr_destroy(&attr);
  for (auto& th : threads) pthread_join(th, nullptr);
  if (failure != 0) {
    char buf[256];
    const char* msg = strerror_r(failure, buf, sizeof buf);
    throw std::runtime_error(std::string("failed to spawn thread: ") + msg);
  }
}

}  // namespace detail

namespace {
[[noreturn]] void spawn_failed(int rc) {
  char buf[256];
  const char* msg = strerror_r(rc, buf, sizeof buf);
  throw std::runtime_error(std::string("failed to spawn thread: ") + msg);
}
void* scoped_thread_main(void* p) {
  (*static_cast<std::function<void()>*>(p))();
  return nullptr;
}
}  // namespace

ScopedThread::ScopedThread(std::function<void()> body)
    : body_(std::make_unique<std::function<void()>>(std::move(body))) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kWorkerStackBytes);
  int rc = pthread_create(&thread_, &attr, &scoped_thread_main, body_.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) spawn_failed(rc);
  joinable_ = true;
}

ScopedThread::~ScopedThread() { join(); }

void ScopedThread::join() {
  if (joinable_) {
    pthread_join(thread_, nullptr);
    joinable_ = false;
  }
}

PoisonMutex::Guard::Guard(PoisonMutex& m) : m_(m), exceptions_(std::uncaught_exceptions()) {
  m_.mu_.lock();
  if (m_.poisoned_) {
    m_.mu_.unlock();
    throw std::runtime_error(m_.name_);
  }
}

PoisonMutex::Guard::~Guard() {
  if (std::uncaught_exceptions() > exceptions_) m_.poisoned_ = true;
  m_.mu_.unlock();
}

ChunkQueue::ChunkQueue(size_t items, size_t chunk_size, std::string name)
    : mu_(std::move(name)), remaining_(items), chunk_(chunk_size ? chunk_size : 1) {}

std::optional<ChunkQueue::Chunk> ChunkQueue::take() {
  PoisonMutex::Guard g(mu_);
  if (remaining_ == 0) return std::nullopt;
  size_t k = remaining_ < chunk_ ? remaining_ : chunk_;
  Chunk c{next_, start_, k};
  start_ += k;
  remaining_ -= k;
  ++next_;
  return c;
}

}  // namespace velkora
