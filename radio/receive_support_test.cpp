// What the console and the radio give the receive side: two screen pages, the capture
// memory with its program-clock stamps, and the loops' companion.
#include <gtest/gtest.h>

#include <algorithm>

#include "console/host.h"
#include "console/render.h"
#include "console/state.h"
#include "radio/radio.h"
#include "radio/radio_devices.h"
#include "radio/scripted_radio.h"

namespace {

void print_at(int row, int column, const Text& text) {
  locate(row, column);
  print_text(text, PrintEnd::stay);
}

void start(ScreenMode mode = ScreenMode::text) {
  set_host(make_script_host("wait 100000\n"));
  set_mode(mode);
}

TEST(ScreenPages, TheProgramDrawsOnTheActivePageWhileTheOtherIsShown) {
  start(ScreenMode::ega640);
  print_at(1, 1, "beneath");
  // The first argument is the page drawn on, the second the page shown.
  set_pages(1, 1);
  cls();
  print_at(1, 1, "over");
  set_pages(0, 1);
  print_at(2, 1, "still beneath");
  pset(5, 200, 14);
  EXPECT_EQ(screen_row_text(1).substr(0, 7), "over   ") << "the visible page is read";
  EXPECT_EQ(point(5, 200), 14) << "drawing goes to the active page";
  ScreenCopy shown;
  copy_screen(console_state(), shown);
  EXPECT_EQ(shown.pixels[200 * frame_width + 5], 0) << "the host shows the other page";
  set_pointer(10, 10, 1);
  EXPECT_EQ(mouse_poll().buttons, 0) << "a click on the view is not for the page beneath";
  set_pointer(10, 10, 0);
  // The release is polled while page 1 still shows, so the next press counts as a new click on
  // page 0.
  mouse_poll();
  set_pages(0, 0);
  set_pointer(10, 10, 1);
  EXPECT_EQ(mouse_poll().buttons, 1);
  EXPECT_EQ(screen_row_text(1).substr(0, 7), "beneath");
  EXPECT_EQ(screen_row_text(2).substr(0, 13), "still beneath");
  set_pages(1, 1);
  set_mode(ScreenMode::ega640);
  EXPECT_EQ(visible_page(), 0) << "a new mode starts on page 0";
  // Page 1 held "over" before the mode change, so a blank first row shows that set_mode erased it.
  set_pages(1, 1);
  EXPECT_EQ(screen_row_text(1), Text(80, ' ')) << "and both pages blank";
}

TEST(CaptureMemory, SamplesAreStampedWithTheProgramsClock) {
  start();
  ASSERT_EQ(start_capture(""), "");
  set_time({12, 0, 0});  // the offset counts, as on the screen's clock
  double offset_s = clock_offset_seconds();
  std::vector<int16_t> second(capture_rate_hz);
  // Each sample holds its own index, so a sample's value tells where a cut began; this needs a
  // rate of at most 32768.
  for (int n = 0; n < capture_rate_hz; ++n) second[n] = static_cast<int16_t>(n);
  double last_host_ut_s = 1000;  // the host's time of the last sample
  capture_write(second.data(), second.size(), last_host_ut_s);
  // The stamp given to capture_write is the last sample's, in host time: the first lies rate - 1
  // sample periods earlier, not a whole second, and the offset turns it into program time.
  double first_ut_s = last_host_ut_s + offset_s - (capture_rate_hz - 1.0) / capture_rate_hz;
  // A quarter second from the middle: the cut starts at index rate / 2 and holds rate / 4 samples,
  // its end left out.
  CapturedAudio half = captured_audio(first_ut_s + 0.5, first_ut_s + 0.75, offset_s);
  ASSERT_EQ(half.samples.size(), size_t(capture_rate_hz / 4));
  EXPECT_EQ(half.samples.front(), capture_rate_hz / 2);
  EXPECT_NEAR(half.first_sample_ut_s, first_ut_s + 0.5, 1e-6);
  CapturedAudio all = captured_audio(first_ut_s - 10, first_ut_s + 10, offset_s);
  EXPECT_EQ(all.samples.size(), second.size()) << "only what was captured";
  EXPECT_TRUE(captured_audio(first_ut_s + 2, first_ut_s + 3, offset_s).samples.empty());
}

TEST(CaptureMemory, KeepsTheLastFourLongestPeriods) {
  start();
  ASSERT_EQ(start_capture(""), "");
  constexpr double chunk_s = 50;
  std::vector<int16_t> chunk(static_cast<size_t>(chunk_s * capture_rate_hz));
  double ut_s = 0;
  for (int i = 0; i < 14; ++i) {  // 700 s
    std::fill(chunk.begin(), chunk.end(), static_cast<int16_t>(i));
    ut_s += chunk_s;
    // The stamp belongs to the chunk's last sample, one sample period before the chunk ends, so
    // chunk 0 covers 0 to 50 s and chunk 1 follows without a gap.
    capture_write(chunk.data(), chunk.size(), ut_s - 1.0 / capture_rate_hz);
  }
  CapturedAudio kept = captured_audio(0, ut_s, 0);
  ASSERT_EQ(kept.samples.size(), static_cast<size_t>(capture_memory_s * capture_rate_hz));
  // Chunks 0 and 1 filled the first 100 of the 700 s, so the oldest sample left comes from chunk
  // 2.
  EXPECT_EQ(kept.samples.front(), 2) << "the oldest 100 s are gone";
  EXPECT_EQ(kept.samples.back(), 13);
  EXPECT_NEAR(kept.first_sample_ut_s, ut_s - capture_memory_s, 1e-6);
}

TEST(CaptureMemory, ALostDeviceStopsCaptureAndSaysSo) {
  start();
  ASSERT_EQ(start_capture(""), "");
  capture_lost("audio input lost");
  EXPECT_EQ(capture_problem(), "audio input lost");
  int16_t sample = 1;
  capture_write(&sample, 1, 10);
  // The range 0 to 20 covers the sample's stamp of 10, so an empty result means the write after
  // the loss was dropped.
  EXPECT_TRUE(captured_audio(0, 20, 0).samples.empty());
  ASSERT_EQ(start_capture(""), "");
  EXPECT_EQ(capture_problem(), "") << "a new start forgets the old problem";
}

std::vector<Text> companion_saw;
TEST(LoopCompanion, TakesTheKeysNoTrapTookAndRunsBesideTheLoops) {
  set_host(make_script_host("key a\nkey F11\nkey F1\nwait 1\n"));
  on_key_trap(1, [] { companion_saw.push_back("F1 trap"); });
  key_trap_on(1);
  companion_saw.clear();
  // The first function picks the companion's keys, the second is handed them; "a" is neither
  // picked here nor trapped, so it is left for poll_key.
  set_loop_companion({[](const Text& key) { return key == extended_key(scan::f11); },
                      [](const std::vector<Text>& keys, int64_t) {
                        for (const Text& key : keys) companion_saw.push_back(key);
                      }});
  std::vector<Text> polled;
  for (int i = 0; i < 1000; ++i)
    if (Text key = poll_key(); !key.empty()) polled.push_back(key);
  EXPECT_EQ(polled, std::vector<Text>{"a"});
  // The order in which trap and companion ran is left open, so the list is sorted first; the
  // expected one must be written in sorted order.
  std::sort(companion_saw.begin(), companion_saw.end());
  EXPECT_EQ(companion_saw, (std::vector<Text>{extended_key(scan::f11), "F1 trap"}));
  set_loop_companion({});
}

}  // namespace
