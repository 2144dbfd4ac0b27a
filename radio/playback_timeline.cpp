#include "radio/playback_timeline.h"

#include <algorithm>
#include <cmath>

namespace {

// A device slower than the monotonic clock asks ever later; the offset may
// follow it this fast (a sound card is within some 100 ppm).
constexpr double slowest_device_drift = 500e-6;

}  // namespace

PlaybackTimeline::PlaybackTimeline(int sample_rate_hz, int64_t reserve_samples)
    : sample_rate_hz_(sample_rate_hz), reserve_us_(0) {
  reserve_us_ = us_of(reserve_samples);
}

double PlaybackTimeline::us_of(int64_t samples) const {
  return static_cast<double>(samples) * 1e6 / sample_rate_hz_;
}

int64_t PlaybackTimeline::gap_before(int64_t at_us, int64_t count) {
  double offset_us = static_cast<double>(at_us) - us_of(played_);
  int64_t gap = 0;
  if (!started_) {
    started_ = true;
    offset_us_ = offset_us;
  } else {
    double allowed_us = offset_us_ + slowest_device_drift * static_cast<double>(at_us - last_at_us_);
    double late_us = offset_us - allowed_us;
    if (late_us > reserve_us_) {
      gap = std::llround((late_us - reserve_us_) * sample_rate_hz_ / 1e6);
      // The device resumed with this request: its steady offset is learnt again from here.
      offset_us_ = offset_us - us_of(gap);
    } else {
      offset_us_ = std::min(offset_us, allowed_us);
    }
  }
  last_at_us_ = at_us;
  played_ += gap;
  requested_us_ = std::llround(offset_us_ + us_of(played_));
  played_ += count;
  return gap;
}
