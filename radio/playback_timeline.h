// Where a real-time audio device's playing stands, told only by when it asks
// for samples: a device asks at a steady offset from the samples it has
// been given, holding its reserve of samples still to play, so a request
// that comes later than that reserve past the offset means the device ran
// dry and played silence in between. Pure: it knows no device and no
// clock, so it can be tested request by request.
#pragma once

#include <cstdint>

class PlaybackTimeline {
 public:
  PlaybackTimeline(int sample_rate_hz, int64_t reserve_samples);

  // A request for count samples at the monotonic time. Returns the samples
  // of silence the device played before it (0 when it asked in time): at
  // least that much, as its reserve may have been a little smaller.
  int64_t gap_before(int64_t at_us, int64_t count);
  // When, on the device's timeline, it asked for the samples of the last
  // request: the request's time without the lateness of the thread that
  // served it.
  int64_t requested_us() const { return requested_us_; }

 private:
  double us_of(int64_t samples) const;

  int sample_rate_hz_;
  double reserve_us_;
  bool started_ = false;
  int64_t played_ = 0;     // samples given and silence played, before the last request
  double offset_us_ = 0;   // the earliest of (request time - samples before it)
  int64_t last_at_us_ = 0;
  int64_t requested_us_ = 0;
};
