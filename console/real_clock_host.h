// The real machine's clock and delays: the base of the window host, and by
// itself (use_real_clock_host) the host of the benchmarks.
#pragma once

#include "console/host.h"

class RealClockHost : public Host {
 public:
  double ut_epoch_seconds() override;
  int64_t monotonic_us() override;
  ClockStatus clock_status() override { return kernel_clock_status(); }
  void idle(int64_t until_us) override;
  // Sleeps until input arrives or the deadline is near, then returns so that
  // the caller can service its traps; spins only the last stretch.
  void wait_until(int64_t deadline_us) override;
  // Silent here: the time passes.
  void tone(int freq_hz, double seconds) override;
  void bell() override {}
  int print(const Text& bytes) override;
  int run_command(const Text& command_line) override;
};
