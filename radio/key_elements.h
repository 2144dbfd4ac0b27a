// What the sender hands on: a transmission as timed elements, each starting
// where the one before ended. The keying line (keyer thread or the runner's
// recorder) and any other consumer, such as a tone, take the same elements.
#pragma once

#include <cstdint>
#include <vector>

struct KeyElement {
  bool mark = false;  // key down; a space otherwise
  double length_us = 0;
  double start_us = 0;  // ideal start on the monotonic clock, set when it is handed on
  bool letter_end = false;  // the last element of a letter
  bool pass_start = false;  // the first element of a message pass
};

// A consumer of elements. The radio's keying line is one; others join
// with add_key_sink and see every transmission the same way.
class KeySink {
 public:
  virtual ~KeySink() = default;
  // A transmission begins at the time; its elements count on from there.
  virtual void transmission_start(int64_t start_us) = 0;
  // Elements behind those added before, in time order.
  virtual void add(const std::vector<KeyElement>& elements) = 0;
  // The elements starting at or after the time are withdrawn; a mark that
  // has begun ends when it was due.
  virtual void retract(double from_us) = 0;
  // Key up now and drop everything queued. Async-signal-safe: the exit
  // paths call it.
  virtual void stop() noexcept = 0;
};

// Sinks beside the keying line, until removed; the program's reset to its
// start forgets them.
void add_key_sink(KeySink& sink);
void remove_key_sink(KeySink& sink);
