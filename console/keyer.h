// The keyer thread: executes key edges at their deadlines on the monotonic
// clock, so no lock, drawing or print on the program thread can stretch an
// element. The window host's serial keying and the keying benchmark use it.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "console/console.h"

// CLOCK_MONOTONIC in microseconds: the time base of KeyEdge deadlines.
int64_t monotonic_clock_us();

// What raises and drops the transmitter's key. Async-signal-safe.
class KeyLine {
 public:
  virtual ~KeyLine() = default;
  virtual void set(bool down) noexcept = 0;
};

class Keyer {
 public:
  explicit Keyer(KeyLine& line);
  ~Keyer();
  Keyer(const Keyer&) = delete;
  Keyer& operator=(const Keyer&) = delete;

  // Adds edges behind those queued; deadlines ascending. A deadline already
  // passed fires at once and the later ones keep their own deadlines.
  void queue(const std::vector<KeyEdge>& edges);
  // Empties the queue and sets the line now. Async-signal-safe: no lock, no
  // allocation; queued edges become void and the thread is woken.
  void line_now(bool down) noexcept;

 private:
  struct QueuedEdge {
    KeyEdge edge;
    uint32_t generation;  // line_now bumps the generation; older edges are void
  };
  void run();
  bool take_next(QueuedEdge& edge);
  void execute(const QueuedEdge& edge);
  void wake() noexcept;

  KeyLine& line_;
  std::mutex mutex_;  // the queue, between the program thread and the keyer
  std::deque<QueuedEdge> edges_;
  std::atomic<uint32_t> generation_{0};
  std::atomic<bool> forced_down_{false};  // what the last line_now set
  std::atomic<uint32_t> wake_count_{0};  // futex word: bumped by every change
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};
