// The host behind the console services: a window with audio and real
// devices, or the headless stand-in on a simulated clock. Only console/
// and the radio, which keys on its clock, include this header.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"

struct KeyEvent {
  Text text;            // what poll_key returns for it
  int scan = 0;         // scan code (1 Esc, 59 F1, 19 R ...)
  int shift_state = 0;  // shift:: flags
};

class Host {
 public:
  virtual ~Host() = default;

  // UT now, in seconds since 1970 (before the program's own offset).
  virtual double ut_epoch_seconds() = 0;
  // The clock's kernel status; a host on a real machine asks the kernel
  // (kernel_clock_status).
  virtual ClockStatus clock_status() { return {}; }
  virtual int64_t monotonic_us() = 0;
  // Every input and clock service calls this first: the simulated host
  // advances its clock by a microsecond and runs its script here.
  virtual void step() {}
  // Nothing has arrived for a run of polls: wait for input until the
  // monotonic time until_us at the latest (real); the simulated clock moves
  // on by a millisecond.
  virtual void idle(int64_t until_us) = 0;
  // The program found no key waiting / read the mouse buttons.
  virtual void empty_poll() {}
  virtual void mouse_read(int /*buttons*/) {}
  // Waits towards the deadline and may return before it, for instance when
  // input arrives; the caller looks at its traps and calls again. Only the
  // last tens of microseconds before the deadline are spun (real); the
  // simulated clock jumps, stopping where the script has input to deliver.
  virtual void wait_until(int64_t deadline_us) = 0;

  // A tone for its whole length; 32000 Hz is silence. Returns when it ends.
  virtual void tone(int freq_hz, double seconds) = 0;
  virtual void bell() = 0;
  // 0 on success, else one of the program's error numbers.
  virtual int print(const Text& bytes) = 0;
  virtual int run_command(const Text& command_line) = 0;
  // A file operation is about to start: an injected fault returns its number.
  virtual int file_fault(const Text& /*operation*/) { return 0; }
  virtual void run_in_background(std::function<void()> work) { work(); }
};

// The kernel's time status (ntp_adjtime); a failed query is unsynchronised.
ClockStatus kernel_clock_status();
// CLOCK_MONOTONIC in microseconds: the real hosts' clock and the time base
// of the keying's deadlines.
int64_t monotonic_clock_us();

// The host the console talks to; set once by main before the program starts.
void set_host(std::unique_ptr<Host> host);
Host& host();

// Input from the host thread (thread safe).
void push_key(const KeyEvent& key);
// Waits until input arrives that no console service has looked at yet, or
// until the monotonic time until_us.
void wait_for_input(int64_t until_us);
// Ends such a wait as input would: the host has news for the program.
void wake_input_wait();
// A delay is work, not idling: the polls after it start a fresh run before
// any waits for input, so the sender's polls between letters never sleep.
void reset_empty_polls();
// Pointer in screen pixels of the 640x350 picture, and the buttons held.
void set_pointer(int x, int y, int buttons);
