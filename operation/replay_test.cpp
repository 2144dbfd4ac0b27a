// Slowed replay on a made-up keyed tone: re-keyed, the clean tone follows
// the keying at the slowed rate; tape-style, every sample is stretched.
#include <gtest/gtest.h>

#include <cmath>

#include "operation/operation.h"
#include "radio/radio.h"

namespace {

constexpr double rate_hz = 12000, tone_hz = 800;

// Marks and spaces of the given lengths in seconds, marks first, over noise.
std::vector<int16_t> keyed(const std::vector<double>& lengths_s) {
  std::vector<int16_t> audio;
  uint32_t noise = 1;
  for (size_t i = 0; i < lengths_s.size(); ++i) {
    size_t count = static_cast<size_t>(lengths_s[i] * rate_hz);
    for (size_t n = 0; n < count; ++n) {
      noise = noise * 1664525u + 1013904223u;
      double hiss = (static_cast<double>(noise >> 16) / 65536 - 0.5) * 2000;
      double t = static_cast<double>(audio.size()) / rate_hz;
      double mark = i % 2 == 0 ? 8000 * std::sin(2 * M_PI * tone_hz * t) : 0;
      audio.push_back(static_cast<int16_t>(mark + hiss));
    }
  }
  return audio;
}

// The lengths of the loud and quiet stretches, in seconds.
std::vector<double> stretches(const std::vector<int16_t>& audio) {
  constexpr size_t window = 48;  // 4 ms
  std::vector<double> lengths;
  bool loud = true;
  size_t begun = 0;
  for (size_t n = 0; n + window <= audio.size(); n += window) {
    int peak = 0;
    for (size_t k = n; k < n + window; ++k) peak = std::max(peak, std::abs(int(audio[k])));
    if ((peak > 4000) != loud) {
      lengths.push_back(static_cast<double>(n - begun) / rate_hz);
      begun = n;
      loud = !loud;
    }
  }
  return lengths;
}

TEST(Replay, ReKeyedTheCleanToneFollowsTheKeyingSlowedDown) {
  // At 2000 LPM a dot is 3 ms: dot, gap, dash, gap, dot.
  std::vector<int16_t> audio = keyed({0.003, 0.003, 0.009, 0.003, 0.003, 0.05});
  for (int factor : {4, 16}) {
    SCOPED_TRACE(factor);
    std::vector<int16_t> slowed = rekeyed_replay(audio, rate_hz, tone_hz, 2000, factor, 600);
    ASSERT_EQ(slowed.size(), audio.size() * factor);
    std::vector<double> lengths = stretches(slowed);
    ASSERT_GE(lengths.size(), 5u);
    const double expected_s[] = {0.003, 0.003, 0.009, 0.003, 0.003};
    for (size_t i = 0; i < 5; ++i)
      EXPECT_NEAR(lengths[i], expected_s[i] * factor, 0.002 * factor + 0.008) << i;
  }
}

TEST(Replay, TapeStyleStretchesEverySample) {
  std::vector<int16_t> audio = {0, 100, -100, 50};
  std::vector<int16_t> slowed = tape_replay(audio, 4);
  const std::vector<int16_t> expected = {0,    25,  50,  75, 100, 50, 0,  -50,
                                         -100, -63, -25, 13, 50,  50, 50, 50};
  EXPECT_EQ(slowed, expected);
  EXPECT_TRUE(tape_replay({}, 8).empty());
}

}  // namespace
