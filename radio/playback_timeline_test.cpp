#include "radio/playback_timeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr int rate_hz = 48000;
constexpr int64_t buffer = 2400;  // 50 ms
constexpr int64_t buffer_us = 50'000;
constexpr int64_t reserve = 1800;  // 37.5 ms still to play when the device asks
constexpr int64_t reserve_us = 37'500;

// A device that asks for a buffer every 50 ms, its requests served late by
// the given lateness (us) each; returns the gaps it reports.
std::vector<int64_t> gaps_for(const std::vector<int64_t>& lateness_us, double device_ppm = 0) {
  PlaybackTimeline timeline(rate_hz, reserve);
  std::vector<int64_t> gaps;
  int64_t shift_us = 0;  // the device's timeline moves on by what it played as silence
  for (size_t n = 0; n < lateness_us.size(); ++n) {
    double due_us = double(n) * buffer_us * (1 + device_ppm * 1e-6);
    int64_t gap = timeline.gap_before(1'000'000 + std::llround(due_us) + shift_us + lateness_us[n],
                                      buffer);
    shift_us += gap * 1'000'000 / rate_hz;
    gaps.push_back(gap);
  }
  return gaps;
}

TEST(PlaybackTimeline, RequestsLateByLessThanTheReservePlayedNoSilence) {
  std::vector<int64_t> lateness(200, 0);
  for (size_t n = 10; n < lateness.size(); n += 7) lateness[n] = reserve_us - 500;
  for (int64_t gap : gaps_for(lateness)) EXPECT_EQ(gap, 0);
  // A device 300 ppm slower than the clock, over 150 s, is followed, not a gap.
  for (int64_t gap : gaps_for(std::vector<int64_t>(3000, 0), 300)) EXPECT_EQ(gap, 0);
}

TEST(PlaybackTimeline, ARequestLaterThanTheReserveIsTheSilenceBeyondIt) {
  std::vector<int64_t> lateness(40, 0);
  lateness[20] = reserve_us + 12'500;  // 600 samples of silence at least
  std::vector<int64_t> gaps = gaps_for(lateness);
  // Within what the allowance for a slow device lets the offset creep.
  for (size_t n = 0; n < gaps.size(); ++n) EXPECT_NEAR(gaps[n], n == 20 ? 600 : 0, 4) << n;
}

TEST(PlaybackTimeline, TheRequestTimeLeavesOutTheServingThreadsLateness) {
  PlaybackTimeline timeline(rate_hz, reserve);
  timeline.gap_before(1'000'000, buffer);
  EXPECT_EQ(timeline.requested_us(), 1'000'000);
  timeline.gap_before(1'050'000 + 30'000, buffer);  // served 30 ms late
  EXPECT_NEAR(timeline.requested_us(), 1'050'000, 50);
}

}  // namespace
