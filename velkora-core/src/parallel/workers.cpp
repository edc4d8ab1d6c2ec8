#include "parallel/workers.hpp"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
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
std::atomic<ThreadStarter> thread_starter{&pthread_create};
}  // namespace

ThreadStarter replace_thread_starter(ThreadStarter starter) noexcept {
  return thread_starter.exchange(starter ? starter : &pthread_create);
}

}  // namespace detail

namespace {

[[noreturn]] void spawn_failed(int rc) {
  char buf[256];
  const char* msg = strerror_r(rc, buf, sizeof buf);
  throw std::runtime_error(std::string("failed to spawn thread: ") + msg);
}

// Starts a thread with the workers' stack size; returns 0 or the error number.
int start_thread(pthread_t* thread, void* (*main)(void*), void* arg) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kWorkerStackBytes);
  int rc = detail::thread_starter.load(std::memory_order_relaxed)(thread, &attr, main, arg);
  pthread_attr_destroy(&attr);
  return rc;
}

}  // namespace

// ---- the team ------------------------------------------------------------

namespace {

// Waits while *word == value (or until a wake-up); a parked thread sleeps in
// the kernel.
void futex_wait(std::atomic<uint32_t>* word, uint32_t value) noexcept {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}
void futex_wake(std::atomic<uint32_t>* word, int threads) noexcept {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, threads, nullptr, nullptr, 0);
}

}  // namespace

// Rounds are numbered. The caller gives the round's members their call
// (`body`, then `assigned` = the round's number), raises `round` to that
// number and wakes every member with one system call; a member runs a call
// only when its `assigned` equals the round it woke for, so members that have
// no part in a round go back to sleep, and a slow one never runs a call twice.
struct WorkerTeam::State {
  struct Member {
    State* team = nullptr;
    uint32_t seen = 0;  // the last round this member woke for
    std::atomic<uint32_t> assigned{0};
    const std::function<void(size_t)>* body = nullptr;  // written before `assigned`
    size_t index = 0;
    pthread_t thread{};
  };

  size_t capacity = 0;
  std::vector<std::unique_ptr<Member>> members;  // the threads started so far
  alignas(64) std::atomic<uint32_t> round{0};
  std::atomic<bool> quit{false};
  alignas(64) std::atomic<size_t> running{0};  // calls of the current round not yet ended
  std::atomic<uint32_t> rounds_done{0};

  static void* member_main(void* p) {
    Member& m = *static_cast<Member*>(p);
    State& team = *m.team;
    for (;;) {
      uint32_t r;
      while ((r = team.round.load(std::memory_order_acquire)) == m.seen) futex_wait(&team.round, m.seen);
      m.seen = r;
      if (team.quit.load(std::memory_order_acquire)) return nullptr;
      if (m.assigned.load(std::memory_order_acquire) != r) continue;
      (*m.body)(m.index);  // the body catches everything itself
      if (team.running.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        team.rounds_done.fetch_add(1, std::memory_order_release);
        futex_wake(&team.rounds_done, 1);
      }
    }
  }

  // Starts threads until there are `n`; throws when one cannot be started
  // (the team keeps those it has, all waiting).
  void grow(size_t n) {
    members.reserve(n);
    while (members.size() < n) {
      auto m = std::make_unique<Member>();
      m->team = this;
      m->seen = round.load(std::memory_order_relaxed);
      m->assigned.store(m->seen, std::memory_order_relaxed);  // no part in a round yet
      if (int rc = start_thread(&m->thread, &member_main, m.get()); rc != 0) spawn_failed(rc);
      members.push_back(std::move(m));
    }
  }

  void run(size_t n, const std::function<void(size_t)>& body) {
    grow(n);
    const uint32_t r = round.load(std::memory_order_relaxed) + 1;
    const uint32_t done = rounds_done.load(std::memory_order_relaxed);
    running.store(n, std::memory_order_relaxed);
    for (size_t i = 0; i < n; ++i) {
      Member& m = *members[i];
      m.body = &body;
      m.index = i;
      m.assigned.store(r, std::memory_order_release);
    }
    round.store(r, std::memory_order_release);
    futex_wake(&round, INT_MAX);
    while (rounds_done.load(std::memory_order_acquire) == done) futex_wait(&rounds_done, done);
  }

  ~State() {
    quit.store(true, std::memory_order_release);
    round.fetch_add(1, std::memory_order_release);
    futex_wake(&round, INT_MAX);
    for (auto& m : members) pthread_join(m->thread, nullptr);
  }
};

namespace {
// The team that the current thread set up, if any.
thread_local WorkerTeam::State* current_team = nullptr;
}  // namespace

WorkerTeam::WorkerTeam(size_t requested) {
  if (current_team != nullptr) return;
  state_ = std::make_unique<State>();
  state_->capacity = worker_count(requested, SIZE_MAX);
  current_team = state_.get();
}

WorkerTeam::~WorkerTeam() {
  if (state_ == nullptr) return;
  if (current_team == state_.get()) current_team = nullptr;
  state_.reset();  // ends and joins the threads
}

// ---- threads of their own --------------------------------------------------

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
  if (WorkerTeam::State* team = current_team; team != nullptr && n <= team->capacity) {
    team->run(n, body);
    return;
  }
  std::vector<ThreadStart> starts(n);
  std::vector<pthread_t> threads;
  threads.reserve(n);
  int failure = 0;
  for (size_t i = 0; i < n; ++i) {
    starts[i] = {&body, i};
    pthread_t th;
    int rc = start_thread(&th, &thread_main, &starts[i]);
    if (rc != 0) {
      failure = rc;
      break;
    }
    threads.push_back(th);
  }
  for (auto& th : threads) pthread_join(th, nullptr);
  if (failure != 0) spawn_failed(failure);
}

}  // namespace detail

namespace {
void* scoped_thread_main(void* p) {
  (*static_cast<std::function<void()>*>(p))();
  return nullptr;
}
}  // namespace

ScopedThread::ScopedThread(std::function<void()> body)
    : body_(std::make_unique<std::function<void()>>(std::move(body))) {
  if (int rc = start_thread(&thread_, &scoped_thread_main, body_.get()); rc != 0) spawn_failed(rc);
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
