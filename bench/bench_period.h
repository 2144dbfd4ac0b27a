// The transmit period both keying benchmarks send: the program state the
// senders read, set up as operation does it.
#pragma once

#include <cstdint>

#include "operation/operation.h"

namespace bench_period {

constexpr const char* message = "OH2XX SM5YY 26 26 ";
constexpr const char* identification = "DE OH2XX";
constexpr int16_t identification_lpm = 80;
constexpr float calibration = 10.5f;  // the reference: one delay unit is 6 s / 97500
constexpr double default_period_s = 150;

inline void set_up_operation(int16_t lpm) {
  operating.ms_speed = lpm;
  settings.id_speed = identification_lpm;
  settings.timing_calibration = calibration;
  operating.identification_text = identification;
  operating.current_message = message;
  operating.period_state = PeriodState::transmit;
  reset_letter_gap();
  recompute_timing();
}

}  // namespace bench_period
