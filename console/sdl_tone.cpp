#include "console/sdl_tone.h"

#include <algorithm>

#include "console/keyer.h"

namespace {

// 10 ms: a whole number of milliseconds, as devices that wait in
// milliseconds need (SDL's disk driver).
constexpr int tone_buffer_frames = 480;
// A sample is placed this far ahead of its edge's time: the buffer being
// filled, the one the device is playing, and room for a device clock that
// runs fast by up to 130 ppm over a 2.5-minute period, as the sender hands
// over each letter only when it is due.
constexpr int buffers_ahead = 2;
constexpr int64_t device_clock_allowance_us = 20'000;
// A fill later than a buffer's length by this much means the device ran dry.
constexpr int64_t underrun_slack_us = 3000;

}  // namespace

SdlTone::SdlTone(const ToneSettings& settings, std::unique_ptr<PttControl> ptt,
                 ProgramSound sound)
    : shared_(settings.audio_device.empty()), sound_(sound) {
  SDL_AudioSpec want{}, have{};
  want.freq = tone_sample_rate_hz;
  want.format = AUDIO_F32SYS;
  want.channels = shared_ ? 2 : 1;
  want.samples = tone_buffer_frames;
  want.callback = fill;
  want.userdata = this;
  Text why;
  audio_started_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  if (audio_started_) {
    const char* name = shared_ ? nullptr : settings.audio_device.c_str();
    device_ = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
  }
  if (device_ == 0) why = Text("no audio device (") + SDL_GetError() + ")";
  buffer_frames_ = device_ ? have.samples : tone_buffer_frames;
  channels_ = want.channels;
  tone_.resize(static_cast<size_t>(buffer_frames_));
  ToneDeviceTiming timing;
  timing.played_after_samples = int64_t{buffers_ahead} * buffer_frames_;
  timing.ahead_samples = timing.played_after_samples +
                         device_clock_allowance_us * tone_sample_rate_hz / 1'000'000;
  transmitter_ = std::make_unique<ToneTransmitter>(settings, timing, std::move(ptt));
  if (device_ == 0) {
    transmitter_->fail(why);
    return;
  }
  SDL_PauseAudioDevice(device_, 0);  // it runs all along: its clock times the tone
}

SdlTone::~SdlTone() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);  // the callback has ended after this
  if (audio_started_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlTone::device_removed(SDL_AudioDeviceID device) {
  if (device == device_) transmitter_->fail("the audio device is gone");
}

void SdlTone::fill(void* self, Uint8* stream, int length_bytes) {
  auto* tone = static_cast<SdlTone*>(self);
  int frames = length_bytes / static_cast<int>(sizeof(float)) / tone->channels_;
  tone->fill_frames(reinterpret_cast<float*>(stream), frames);
}

void SdlTone::watch_for_underruns() {
  int64_t now_us = monotonic_clock_us();
  int64_t buffer_us = int64_t{buffer_frames_} * 1'000'000 / tone_sample_rate_hz;
  if (last_fill_us_ != 0 && transmitter_->transmitting() &&
      now_us - last_fill_us_ > buffer_us + underrun_slack_us)
    transmitter_->count_underrun();
  last_fill_us_ = now_us;
}

void SdlTone::fill_frames(float* frames, int count) {
  watch_for_underruns();
  if (tone_.size() < static_cast<size_t>(count)) tone_.resize(static_cast<size_t>(count));
  transmitter_->render(tone_.data(), static_cast<size_t>(count), last_fill_us_);
  for (int i = 0; i < count; ++i) {
    if (!shared_) {
      frames[i] = tone_[i];
      continue;
    }
    frames[2 * i] = tone_[i];
    frames[2 * i + 1] = sound_(tone_sample_rate_hz);
  }
}
