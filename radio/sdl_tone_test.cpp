// The tone's SDL device through SDL's disk driver, which writes what the
// device plays to a file: the tone on the left, the program's sounds on the
// right of the shared default device; and no device at all.
#include "radio/sdl_tone.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "radio/keyer.h"
#include "radio/radio.h"
#include "tests/support/tone_decode.h"

namespace {

constexpr float program_sound_level = 0.25f;
float steady_program_sound(int) { return program_sound_level; }

class DiskAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", output_.c_str(), 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
  }
  void TearDown() override {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    std::remove(output_.c_str());
  }
  std::vector<float> channel(int channels, int which) const {
    std::ifstream in(output_, std::ios::binary);
    std::vector<float> frame(static_cast<size_t>(channels)), samples;
    while (in.read(reinterpret_cast<char*>(frame.data()),
                   std::streamsize(frame.size() * sizeof(float))))
      samples.push_back(frame[static_cast<size_t>(which)]);
    return samples;
  }
  // The disk driver writes at the pace of a card; a loaded machine is slower.
  void wait_for_frames(int channels, double frames) const {
    const auto wanted = static_cast<std::uintmax_t>(frames * channels * sizeof(float));
    for (int tries = 0; tries < 500; ++tries) {
      std::error_code error;
      if (std::filesystem::file_size(output_, error) >= wanted) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  std::string output_ = "/tmp/vexlo-sdl-tone-" + std::to_string(getpid()) + ".raw";
};

TEST_F(DiskAudio, TheSharedDeviceCarriesTheToneLeftAndTheProgramsSoundsRight) {
  ToneSettings settings;
  settings.output = KeyingOutput::tone;
  settings.ptt.kind = PttChoice::Kind::none;
  {
    SdlTone tone(settings, make_no_ptt(), steady_program_sound);
    ASSERT_TRUE(tone.shares_default_device());
    tone.transmitter().set_edge_us(1000);
    int64_t start_us = monotonic_clock_us();
    tone.transmitter().transmission_start(start_us);
    KeyElement mark;
    mark.mark = true;
    mark.start_us = double(start_us) + 200'000;  // room for a slow first callback
    mark.length_us = 60'000;
    tone.transmitter().add({mark});
    wait_for_frames(2, 0.5 * tone_sample_rate_hz);  // the mark and silence after it
    EXPECT_TRUE(tone.transmitter().report().fault.empty());
  }
  std::vector<float> left = channel(2, 0), right = channel(2, 1);
  DecodedTone decoded = decode_tone(left, tone_sample_rate_hz, 800);
  ASSERT_EQ(decoded.marks.size(), 1u);
  EXPECT_NEAR(decoded.marks[0].length(), 60e-3 * tone_sample_rate_hz, 1);
  EXPECT_NEAR(decoded.freq_hz, 800, 0.5);
  // Nothing of the tone on the right: the program's sounds, or the silence a
  // loaded machine's late first or last buffer leaves.
  EXPECT_TRUE(std::all_of(right.begin(), right.end(),
                          [](float v) { return v == program_sound_level || v == 0; }));
  EXPECT_GT(std::count(right.begin(), right.end(), program_sound_level), long(right.size() / 2));
}

TEST(SdlTone, NoAudioDeviceIsAToneFault) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  ToneSettings settings;
  settings.output = KeyingOutput::tone;
  SdlTone tone(settings, make_no_ptt(), steady_program_sound);
  EXPECT_EQ(tone.transmitter().report().fault.rfind("no audio device (", 0), 0u)
      << tone.transmitter().report().fault;
}

}  // namespace
