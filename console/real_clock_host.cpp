/*
 * Passes the host's clock, wait, print and command calls on to the system clocks and the real
 * device functions. Deadlines are monotonic microseconds while ut_epoch_seconds reads the wall
 * clock, so the two cannot be compared.
 */
#include "console/real_clock_host.h"

#include <chrono>
#include <memory>
#include <thread>

#include "console/real_devices.h"

namespace {

// A delay sleeps and spins only this last stretch before its deadline.
constexpr int64_t spin_margin_us = 50;

}  // namespace

double RealClockHost::ut_epoch_seconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

int64_t RealClockHost::monotonic_us() { return monotonic_clock_us(); }

void RealClockHost::idle(int64_t until_us) { wait_for_input(until_us); }

void RealClockHost::wait_until(int64_t deadline_us) {
  int64_t spin_from_us = deadline_us - spin_margin_us;
  // A deadline of 1000 waits for input until 950 at the latest and returns without spinning; the
  // caller has to call again to reach 1000.
  if (monotonic_clock_us() < spin_from_us) {
    wait_for_input(spin_from_us);
    return;
  }
  while (monotonic_clock_us() < deadline_us) {
  }
}

void RealClockHost::tone(int /*freq_hz*/, double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

int RealClockHost::print(const Text& bytes) { return print_bytes(bytes); }

int RealClockHost::run_command(const Text& command_line) { return run_host_command(command_line); }

void use_real_clock_host() { set_host(std::make_unique<RealClockHost>()); }
