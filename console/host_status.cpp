// What the real machine tells about the clock.
#include <sys/timex.h>
#include <time.h>

#include "console/host.h"

ClockStatus kernel_clock_status() {
  timex status{};
  int state = ntp_adjtime(&status);  // modes 0: only reads
  ClockStatus clock;
  clock.synchronised = state != -1 && state != TIME_ERROR && (status.status & STA_UNSYNC) == 0;
  clock.estimated_error_s = status.esterror / 1e6;
  return clock;
}

int64_t monotonic_clock_us() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1'000'000 + now.tv_nsec / 1000;
}
