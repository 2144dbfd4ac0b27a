#include "radio/keyer.h"
#include "radio/radio.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <mutex>

namespace {

// The keyer sleeps until this long before a deadline, then spins on the clock.
constexpr int64_t spin_margin_us = 50;
constexpr unsigned long timer_slack_ns = 1;
constexpr uint64_t keyer_slice_ns = 100'000;
constexpr int keyer_fifo_priority = 1;

timespec timespec_of_us(int64_t us) {
  return {static_cast<time_t>(us / 1'000'000), static_cast<long>(us % 1'000'000 * 1000)};
}

uint32_t* futex_word(std::atomic<uint32_t>& word) { return reinterpret_cast<uint32_t*>(&word); }

// Sleeps while the word still holds `seen`, until the absolute monotonic time
// (none: no time limit). Returns early on a wake or a signal.
void futex_wait(std::atomic<uint32_t>& word, uint32_t seen, const int64_t* until_us) {
  timespec until{};
  if (until_us) until = timespec_of_us(*until_us);
  syscall(SYS_futex, futex_word(word), FUTEX_WAIT_BITSET_PRIVATE, seen,
          until_us ? &until : nullptr, nullptr, FUTEX_BITSET_MATCH_ANY);
}

// The kernel's sched_attr (glibc declares it only in recent versions).
struct KernelSchedAttr {
  uint32_t size;
  uint32_t sched_policy;
  uint64_t sched_flags;
  int32_t sched_nice;
  uint32_t sched_priority;
  uint64_t sched_runtime, sched_deadline, sched_period;
};

bool runs_realtime() {
  int policy = sched_getscheduler(0);
  return policy == SCHED_FIFO || policy == SCHED_RR;
}

bool takes_keyer_priority() {
  sched_param fifo{};
  fifo.sched_priority = keyer_fifo_priority;
  return pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo) == 0;
}

// Wake-ups as precise as the timer allows; real-time priority where the
// operator has granted it, else a short scheduler slice where the kernel
// offers one. A refusal leaves the thread as it is.
void tune_keyer_thread() {
  prctl(PR_SET_TIMERSLACK, timer_slack_ns);
  if (runs_realtime() || takes_keyer_priority()) return;  // started under chrt, or granted
  KernelSchedAttr slice{};
  slice.size = sizeof slice;
  slice.sched_policy = SCHED_OTHER;
  slice.sched_runtime = keyer_slice_ns;
  syscall(SYS_sched_setattr, 0, &slice, 0);
}

void spin_until(int64_t deadline_us) {
  while (monotonic_clock_us() < deadline_us) {
  }
}

}  // namespace

bool realtime_priority_granted() {
  static const bool granted = [] {
    bool result = false;
    std::thread probe([&result] { result = runs_realtime() || takes_keyer_priority(); });
    probe.join();
    return result;
  }();
  return granted;
}

PriorityInheritingMutex::PriorityInheritingMutex() {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
  pthread_mutex_init(&mutex_, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

PriorityInheritingMutex::~PriorityInheritingMutex() { pthread_mutex_destroy(&mutex_); }

Keyer::Keyer(KeyLine& line) : line_(line), thread_([this] { run(); }) {}

Keyer::~Keyer() {
  stopping_ = true;
  wake();
  thread_.join();
}

void Keyer::queue(const std::vector<KeyEdge>& edges) {
  if (fault_ != 0) return;
  bool was_idle;
  {
    std::lock_guard lock(mutex_);
    was_idle = edges_.empty();
    uint32_t generation = generation_;
    for (const KeyEdge& edge : edges) edges_.push_back({edge, generation, next_sequence_++});
  }
  if (was_idle) wake();
}

void Keyer::retract_from(int64_t deadline_us) {
  {
    std::lock_guard lock(mutex_);
    drop_void_edges();
    bool down_before = executed_generation_ == generation_ ? executed_down_ : forced_down_.load();
    withdraw_edges_from(edges_, deadline_us, down_before,
                        [](const QueuedEdge& queued) { return queued.edge; });
  }
  wake();
}

void Keyer::line_now(bool down) noexcept {
  forced_down_ = down;
  ++generation_;
  line_.set(down);
  wake();
}

void Keyer::wake() noexcept {
  ++wake_count_;
  syscall(SYS_futex, futex_word(wake_count_), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

void Keyer::drop_void_edges() {
  uint32_t generation = generation_;
  // Generations only grow along the queue: the void edges are its front.
  while (!edges_.empty() && edges_.front().generation != generation) edges_.pop_front();
}

bool Keyer::front_edge(QueuedEdge& edge) {
  std::lock_guard lock(mutex_);
  drop_void_edges();
  if (edges_.empty()) return false;
  edge = edges_.front();
  return true;
}

// The edge goes out only when it is still at the front: a retraction while
// the keyer waited may have taken it. A line_now between the check and the
// write would be undone by the write; the second look puts the line where
// line_now wanted it. A refusal drops the queue, so a dead device is not
// tried again edge after edge.
void Keyer::execute(const QueuedEdge& edge) {
  std::lock_guard lock(mutex_);
  if (edges_.empty() || edges_.front().sequence != edge.sequence) return;
  edges_.pop_front();
  if (edge.generation != generation_) return;
  if (int error = line_.set(edge.edge.down)) {
    fault_ = error;
    edges_.clear();
    return;
  }
  executed_down_ = edge.edge.down;
  executed_generation_ = edge.generation;
  if (edge.generation != generation_) line_.set(forced_down_);
}

void Keyer::run() {
  tune_keyer_thread();
  while (!stopping_) {
    uint32_t seen = wake_count_;
    QueuedEdge next;
    if (!front_edge(next)) {
      futex_wait(wake_count_, seen, nullptr);
      continue;
    }
    int64_t wake_at_us = next.edge.deadline_us - spin_margin_us;
    if (monotonic_clock_us() < wake_at_us) {
      futex_wait(wake_count_, seen, &wake_at_us);
      continue;  // woken or due: look at the queue again before spinning
    }
    spin_until(next.edge.deadline_us);
    execute(next);
  }
}
