// What the real machine tells about the clock and the keyer's scheduling.
#include <pthread.h>
#include <sched.h>
#include <sys/timex.h>
#include <time.h>

#include <thread>

#include "console/host.h"

ClockStatus kernel_clock_status() {
  timex status{};
  int state = ntp_adjtime(&status);  // modes 0: only reads
  ClockStatus clock;
  clock.synchronised = state != -1 && state != TIME_ERROR && (status.status & STA_UNSYNC) == 0;
  clock.estimated_error_s = status.esterror / 1e6;
  return clock;
}

bool realtime_priority_granted() {
  static const bool granted = [] {
    bool result = false;
    std::thread probe([&result] {
      int policy = sched_getscheduler(0);
      if (policy == SCHED_FIFO || policy == SCHED_RR) {
        result = true;
        return;
      }
      sched_param fifo{};
      fifo.sched_priority = 1;  // the keyer's own
      result = pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo) == 0;
    });
    probe.join();
    return result;
  }();
  return granted;
}

int64_t monotonic_clock_us() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t{now.tv_sec} * 1'000'000 + now.tv_nsec / 1000;
}
