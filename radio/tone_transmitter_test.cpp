#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "console/host.h"
#include "radio/radio.h"
#include "radio/tone.h"

namespace {

class DropTimes : public PttControl {
 public:
  explicit DropTimes(int64_t& dropped_at_us) : dropped_at_us_(dropped_at_us) {}
  bool raise(Text&) override { return true; }
  void drop_at(int64_t deadline_us) override { dropped_at_us_ = deadline_us; }
  void drop_now() noexcept override {}

 private:
  int64_t& dropped_at_us_;
};

// A device that takes 50 ms blocks: the PTT's tail counts from the last
// sample itself, not from the end of the block it lies in.
TEST(ToneTransmitter, PttDropsItsTailAfterTheLastSampleWhereverItLiesInItsBlock) {
  constexpr int64_t block = 2400, first_out_after = 1000;
  ToneSettings settings;
  settings.ptt.kind = PttChoice::Kind::none;
  ToneDeviceTiming timing;
  timing.ahead_samples = 2 * block;
  timing.played_after_samples = first_out_after;
  int64_t dropped_at_us = -1;
  ToneTransmitter tone(settings, timing, std::make_unique<DropTimes>(dropped_at_us));
  tone.set_edge_us(1000);  // 48 samples
  std::vector<float> samples(block);
  auto render_block = [&](int64_t n) { tone.render(samples.data(), block, n * 50'000); };
  render_block(0);
  tone.transmission_start(0);  // its samples from 4800 on
  KeyElement mark;
  mark.mark = true;
  mark.start_us = 20'000;  // samples 5760 to 6240, sounding until 6264
  mark.length_us = 10'000;
  tone.add({mark});
  host().wait_until(60'000);
  tone.stop();
  for (int64_t n = 1; n <= 3; ++n) render_block(n);
  constexpr int64_t sounding_until = 6264, its_block_start = 2 * block;
  int64_t played_us =
      100'000 + (sounding_until - its_block_start + first_out_after) * 1'000'000 / 48000;
  EXPECT_EQ(dropped_at_us, played_us + ptt_tail_us);
}

// Silence the device played counts as an underrun only while a
// transmission's samples are going out, up to its last one.
TEST(ToneTransmitter, SilencePlayedIsAnUnderrunOnlyWhileKeyed) {
  ToneSettings settings;
  settings.ptt.kind = PttChoice::Kind::none;
  ToneDeviceTiming timing;
  timing.ahead_samples = 4800;
  int64_t dropped_at_us = -1;
  ToneTransmitter tone(settings, timing, std::make_unique<DropTimes>(dropped_at_us));
  std::vector<float> samples(2400);
  tone.render(samples.data(), samples.size(), 0);
  tone.played_silence(100);  // idle
  EXPECT_EQ(tone.report().underruns, 0);
  tone.transmission_start(0);
  KeyElement mark;
  mark.mark = true;
  mark.start_us = 200'000;
  mark.length_us = 10'000;
  tone.add({mark});
  tone.played_silence(100);
  EXPECT_EQ(tone.report().underruns, 1);
  tone.stop();  // key up: its samples still to go out
  tone.played_silence(100);
  EXPECT_EQ(tone.report().underruns, 2);
  for (int n = 0; n < 8 && dropped_at_us < 0; ++n) tone.render(samples.data(), samples.size(), 0);
  ASSERT_GE(dropped_at_us, 0);
  tone.played_silence(100);  // after the last sample
  EXPECT_EQ(tone.report().underruns, 2);
}

}  // namespace
