// What tests of every folder need from the console to stand alone: a plain
// simulated host that needs no script, and a reset that puts every console
// service back to its start state. The test binaries' main runs the reset
// before each test (console/test_main.cpp).
#pragma once

#include <cstdint>

#include "console/host.h"

// A simulated clock that never ends the program: every step moves it on by
// a millisecond, waits and tones jump ahead; the devices do nothing.
class SimulatedHost : public Host {
 public:
  static constexpr double start_epoch_s = 808185600;  // 1995-08-12 00:00:00 UT
  static constexpr int64_t step_us = 1000;

  double ut_epoch_seconds() override { return start_epoch_s + now_us_ / 1e6; }
  int64_t monotonic_us() override { return now_us_; }
  void step() override { now_us_ += step_us; }
  void idle(int64_t) override {}
  void wait_until(int64_t deadline_us) override {
    if (deadline_us > now_us_) now_us_ = deadline_us;
  }
  void tone(int, double seconds) override { now_us_ += static_cast<int64_t>(seconds * 1e6); }
  void bell() override {}
  int print(const Text&) override { return 0; }
  int run_command(const Text&) override { return 0; }

 private:
  int64_t now_us_ = 0;
};

// A fresh SimulatedHost; the screen in text mode; no keys, traps, clicks,
// clock offset, open files or error trap; the working folder the process's
// own; the random generator, printer command and serial devices as at start;
// every program-wide record at its start state.
void reset_console_for_tests();
