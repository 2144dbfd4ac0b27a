// The keyer thread: executes key edges at their deadlines on the monotonic
// clock, so no lock, drawing or print on the program thread can stretch an
// element. The window host's serial keying and the keying benchmark use it.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "console/host.h"  // monotonic_clock_us, the time base of KeyEdge deadlines
#include "radio/radio.h"

// What raises and drops the transmitter's key. Async-signal-safe; returns
// 0, or the errno value of a device that refused.
class KeyLine {
 public:
  virtual ~KeyLine() = default;
  virtual int set(bool down) noexcept = 0;
};

// Withdraws the edges due at or after the time from the back of a queue.
// When what is left would leave the line down (down_before: where the line
// stands before the queue), the first withdrawn edge, a key-up, stays.
template <class Queue, class EdgeOf>
void withdraw_edges_from(Queue& queue, int64_t from_us, bool down_before, EdgeOf edge_of) {
  std::optional<typename Queue::value_type> first_withdrawn;
  while (!queue.empty() && edge_of(queue.back()).deadline_us >= from_us) {
    first_withdrawn = queue.back();
    queue.pop_back();
  }
  bool down_after = queue.empty() ? down_before : edge_of(queue.back()).down;
  if (down_after && first_withdrawn) queue.push_back(*first_withdrawn);
}

// The keyer's queue. The keyer only moves its front on and never frees
// memory: a free can wait for the allocator's lock, held by an ordinary
// thread that may be preempted. The pushing side reuses the space.
template <class Item>
class KeyerQueue {
 public:
  using value_type = Item;
  bool empty() const { return head_ == items_.size(); }
  const Item& front() const { return items_[head_]; }
  const Item& back() const { return items_.back(); }
  void pop_front() { ++head_; }
  void pop_back() { items_.pop_back(); }
  void clear() { head_ = items_.size(); }
  // Moves what is left to the start once enough has gone (keeping the capacity).
  void push_back(const Item& item) {
    if (head_ >= reuse_after) {
      items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
    items_.push_back(item);
  }

 private:
  static constexpr size_t reuse_after = 256;
  std::vector<Item> items_;
  size_t head_ = 0;
};

// A mutex that lends a waiting thread's priority to the one holding it, so
// the program thread, preempted on a busy machine while it queues edges,
// cannot keep a real-time keyer waiting behind ordinary threads.
class PriorityInheritingMutex {
 public:
  PriorityInheritingMutex();
  ~PriorityInheritingMutex();
  PriorityInheritingMutex(const PriorityInheritingMutex&) = delete;
  PriorityInheritingMutex& operator=(const PriorityInheritingMutex&) = delete;
  void lock() { pthread_mutex_lock(&mutex_); }
  void unlock() { pthread_mutex_unlock(&mutex_); }

 private:
  pthread_mutex_t mutex_;
};

// Whether a thread of this process may take the keyer's SCHED_FIFO (granted
// by chrt, CAP_SYS_NICE or an rtprio limit); asked once, by a thread that tries.
bool realtime_priority_granted();

class Keyer {
 public:
  explicit Keyer(KeyLine& line);
  ~Keyer();
  Keyer(const Keyer&) = delete;
  Keyer& operator=(const Keyer&) = delete;

  // Adds edges behind those queued; deadlines ascending. A deadline already
  // passed fires at once and the later ones keep their own deadlines.
  // Nothing is queued while a fault stands.
  void queue(const std::vector<KeyEdge>& edges);
  // Withdraws the queued edges due at or after the time (withdraw_edges_from).
  void retract_from(int64_t deadline_us);
  // The errno value of the first edge the line refused, 0 when none: the
  // queue was dropped then and stays empty until the fault is cleared.
  int fault() const noexcept { return fault_; }
  void clear_fault() noexcept { fault_ = 0; }
  // Empties the queue and sets the line now. Async-signal-safe: no lock, no
  // allocation; queued edges become void and the thread is woken.
  void line_now(bool down) noexcept;

 private:
  struct QueuedEdge {
    KeyEdge edge;
    uint32_t generation;  // line_now bumps the generation; older edges are void
    uint64_t sequence;    // tells the keyer whether the edge it waits for is still queued
  };
  void run();
  bool front_edge(QueuedEdge& edge);
  void execute(const QueuedEdge& edge);
  void drop_void_edges();
  void wake() noexcept;

  KeyLine& line_;
  PriorityInheritingMutex mutex_;  // the queue, between the program thread and the keyer
  KeyerQueue<QueuedEdge> edges_;
  uint64_t next_sequence_ = 0;
  bool executed_down_ = false;  // what the last executed edge set
  uint32_t executed_generation_ = 0;
  std::atomic<int> fault_{0};
  std::atomic<uint32_t> generation_{0};
  std::atomic<bool> forced_down_{false};  // what the last line_now set
  std::atomic<uint32_t> wake_count_{0};  // futex word: bumped by every change
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};
