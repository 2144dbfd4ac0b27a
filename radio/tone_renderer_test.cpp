#include "radio/tone_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/tone_decode.h"

namespace {

constexpr int rate_hz = 48000;
constexpr double freq_hz = 800;
constexpr float amplitude = 0.5f;

std::vector<float> rendered(ToneRenderer& renderer, size_t count, size_t block = 97) {
  std::vector<float> samples(count);
  for (size_t at = 0; at < count; at += block)
    renderer.render(samples.data() + at, std::min(block, count - at));
  return samples;
}

struct Case {
  const char* what;
  double edge_samples;
  std::vector<ToneMark> marks;
  int64_t decoded_within = 0;  // samples
};

// Dots and dashes of 9999, 4000 and 1000 letters per minute with their
// edges, a mark shorter than its edge, and a mark just after a long one.
const Case cases[] = {
    {"9999 LPM", 5.3, {{100, 127}, {153, 233}, {259, 286}, {367, 394}}},
    {"4000 LPM", 13.3, {{200, 266}, {333, 533}, {600, 666}}},
    {"1000 LPM", 57.6, {{400, 688}, {976, 1840}, {2128, 2416}}},
    {"short pulse inside its edge", 57.6, {{300, 303}, {9300, 9588}}, 1},
};

TEST(ToneRenderer, EachEdgeSitsAtHalfAmplitudeOnItsSampleAndMarksStartAndEndAtZero) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ToneRenderer renderer(rate_hz, freq_hz, amplitude);
    renderer.set_edge_samples(c.edge_samples);
    for (ToneMark mark : c.marks) renderer.add(mark);
    DecodedTone tone = decode_tone(rendered(renderer, 12000), rate_hz, freq_hz);
    EXPECT_NEAR(tone.peak, amplitude, 0.01);
    EXPECT_NEAR(tone.freq_hz, freq_hz, 0.5);
    ASSERT_EQ(tone.marks.size(), c.marks.size());
    for (size_t i = 0; i < c.marks.size(); ++i) {
      EXPECT_NEAR(tone.marks[i].start, c.marks[i].start_sample, c.decoded_within) << i;
      EXPECT_NEAR(tone.marks[i].end, c.marks[i].end_sample, c.decoded_within) << i;
      EXPECT_LT(tone.marks[i].first_level, 0.15);
      EXPECT_LT(tone.marks[i].last_level, 0.15);
      // The sound spans the edges, centred on the half-amplitude samples
      // (its first and last samples may be too faint to show).
      EXPECT_NEAR(tone.marks[i].first_nonzero, c.marks[i].start_sample - c.edge_samples / 2, 3);
      EXPECT_NEAR(tone.marks[i].last_nonzero, c.marks[i].end_sample + c.edge_samples / 2, 3);
    }
    // No step larger than the carrier's own slope and the edge's.
    double carrier_step = 2 * M_PI * freq_hz / rate_hz;
    EXPECT_LT(tone.largest_step, carrier_step + M_PI / c.edge_samples);
    EXPECT_EQ(renderer.late_marks(), 0);
  }
}

TEST(ToneRenderer, SilentBetweenMarksAndAfterThem) {
  ToneRenderer renderer(rate_hz, freq_hz, amplitude);
  renderer.set_edge_samples(10);
  renderer.add({100, 200});
  std::vector<float> samples = rendered(renderer, 400);
  for (size_t n : {0u, 94u, 206u, 399u}) EXPECT_EQ(samples[n], 0) << n;
  EXPECT_TRUE(renderer.silent());
  EXPECT_EQ(renderer.position(), 400);
}

TEST(ToneRenderer, AMarkQueuedTooLateStartsLateWithAWholeRiseAndKeepsItsEnd) {
  ToneRenderer renderer(rate_hz, freq_hz, amplitude);
  renderer.set_edge_samples(20);
  rendered(renderer, 500);
  renderer.add({495, 900});
  DecodedTone tone = decode_tone(rendered(renderer, 1000), rate_hz, freq_hz);
  ASSERT_EQ(tone.marks.size(), 1u);
  EXPECT_EQ(tone.marks[0].start, 510 - 500);  // the rise begins at the next sample
  EXPECT_EQ(tone.marks[0].end, 900 - 500);
  EXPECT_LT(tone.marks[0].first_level, 0.15);
  EXPECT_EQ(renderer.late_marks(), 1);
}

TEST(ToneRenderer, StopFallsFromTheSampleReachedAndWithdrawsTheRest) {
  ToneRenderer renderer(rate_hz, freq_hz, amplitude);
  renderer.set_edge_samples(20);
  renderer.add({100, 1000});
  renderer.add({1100, 1200});
  std::vector<float> before = rendered(renderer, 400);
  renderer.stop();
  std::vector<float> after = rendered(renderer, 800);
  before.insert(before.end(), after.begin(), after.end());
  DecodedTone tone = decode_tone(before, rate_hz, freq_hz);
  ASSERT_EQ(tone.marks.size(), 1u);
  EXPECT_EQ(tone.marks[0].end, 410);
  EXPECT_LE(tone.marks[0].last_nonzero, 420);
  EXPECT_LT(tone.marks[0].last_level, 0.15);
  EXPECT_TRUE(renderer.silent());
}

TEST(ToneRenderer, StopAtALaterSampleKeepsWhatComesBeforeIt) {
  ToneRenderer renderer(rate_hz, freq_hz, amplitude);
  renderer.set_edge_samples(20);
  for (ToneMark mark : {ToneMark{100, 200}, ToneMark{300, 600}, ToneMark{700, 800}})
    renderer.add(mark);
  std::vector<float> before = rendered(renderer, 50);
  renderer.stop_at(450);
  std::vector<float> after = rendered(renderer, 950);
  before.insert(before.end(), after.begin(), after.end());
  DecodedTone tone = decode_tone(before, rate_hz, freq_hz);
  ASSERT_EQ(tone.marks.size(), 2u);
  EXPECT_EQ(tone.marks[0].end, 200);
  EXPECT_EQ(tone.marks[1].start, 300);
  EXPECT_EQ(tone.marks[1].end, 450);
  EXPECT_LT(tone.marks[1].last_level, 0.15);
}

TEST(ToneRenderer, RetractionWithdrawsOnlyMarksNotBegun) {
  ToneRenderer renderer(rate_hz, freq_hz, amplitude);
  renderer.set_edge_samples(20);
  for (ToneMark mark : {ToneMark{100, 200}, ToneMark{300, 400}, ToneMark{500, 600}})
    renderer.add(mark);
  rendered(renderer, 295);  // the second mark's rise has begun
  renderer.retract_from(0);
  renderer.add({700, 800});
  std::vector<float> samples = rendered(renderer, 705);
  DecodedTone tone = decode_tone(samples, rate_hz, freq_hz);
  ASSERT_EQ(tone.marks.size(), 2u);
  EXPECT_EQ(tone.marks[0].end, 400 - 295);
  EXPECT_EQ(tone.marks[1].start, 700 - 295);
}

// A mark is never lost to the hold: it starts late, as one queued too late.
TEST(ToneRenderer, AMarkBeginningWhileHeldStartsLateAtTheHoldsEnd) {
  ToneRenderer renderer(rate_hz, freq_hz, amplitude);
  renderer.set_edge_samples(20);
  renderer.hold_until(250);
  renderer.add({100, 400});
  renderer.add({500, 600});
  DecodedTone tone = decode_tone(rendered(renderer, 700), rate_hz, freq_hz);
  ASSERT_EQ(tone.marks.size(), 2u);
  EXPECT_EQ(tone.marks[0].first_nonzero, 251);  // the rise begins at the hold's end
  EXPECT_EQ(tone.marks[0].start, 260);
  EXPECT_EQ(tone.marks[0].end, 400);
  EXPECT_EQ(tone.marks[1].start, 500);
  EXPECT_EQ(renderer.late_marks(), 1);
}

// The device played silence for a stretch: what follows keeps its samples,
// and the mark sounding where the stream resumes rises again, no step.
TEST(ToneRenderer, AfterASkipEveryLaterEdgeKeepsItsSampleAndTheResumedMarkRises) {
  ToneRenderer renderer(rate_hz, freq_hz, amplitude);
  renderer.set_edge_samples(20);
  for (ToneMark mark : {ToneMark{100, 1000}, ToneMark{1100, 1300}, ToneMark{1400, 1500}})
    renderer.add(mark);
  std::vector<float> samples = rendered(renderer, 500);
  renderer.skip(700);  // into the middle of the second mark
  std::vector<float> after = rendered(renderer, 800);
  samples.resize(1200);  // the skipped stretch, silent as the device played it
  samples.insert(samples.end(), after.begin(), after.end());
  DecodedTone tone = decode_tone(samples, rate_hz, freq_hz);
  ASSERT_EQ(tone.marks.size(), 3u);
  EXPECT_EQ(tone.marks[1].first_nonzero, 1201);  // the rise from where it resumed
  EXPECT_EQ(tone.marks[1].end, 1300);
  EXPECT_EQ(tone.marks[2].start, 1400);
  EXPECT_EQ(tone.marks[2].end, 1500);
  EXPECT_LT(tone.marks[1].first_level, 0.15);
  double carrier_step = 2 * M_PI * freq_hz / rate_hz;
  EXPECT_LT(std::fabs(after[1]) / amplitude, carrier_step + M_PI / 20);
  EXPECT_EQ(renderer.position(), 2000);
}

TEST(ToneRenderer, EdgeLengthIsAFifthOfTheDotUpToFiveMilliseconds) {
  EXPECT_DOUBLE_EQ(tone_edge_us(600), 120);
  EXPECT_DOUBLE_EQ(tone_edge_us(60000), 5000);
}

}  // namespace
