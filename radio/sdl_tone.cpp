#include "radio/sdl_tone.h"

#include <algorithm>
#include <cstring>

#include "radio/keyer.h"
#include "radio/radio.h"

namespace {

// How a kind of device takes the tone. A sound server (PulseAudio,
// PipeWire) or a card plays on when its client is late, so it gets buffers
// long enough that a loaded machine never leaves it dry: the latency costs
// nothing, as a whole transmission shifts by it and PTT leads it. SDL's
// disk and dummy drivers wait for the program and wait in whole
// milliseconds.
struct DeviceKind {
  int buffer_frames;
  bool plays_on_alone;  // a late fill means silence played
  // From the device's asking for a buffer to its first sample leaving, as
  // measured on a PulseAudio sink's monitor (bench/tone).
  int first_out_after_frames;
};

constexpr DeviceKind waiting_device{480, false, 0};      // 10 ms
constexpr DeviceKind real_time_device{2400, true, 1730};  // 50 ms; 36 ms

DeviceKind device_kind(const char* driver) {
  bool waits = driver && (std::strcmp(driver, "disk") == 0 || std::strcmp(driver, "dummy") == 0);
  return waits ? waiting_device : real_time_device;
}

// A sample is placed this far ahead of its edge's time: the buffer being
// filled, the one the device is playing, and room for a device clock that
// runs fast by up to 130 ppm over a 2.5-minute period, as the sender hands
// over each letter only when it is due.
constexpr int buffers_ahead = 2;
constexpr int64_t device_clock_allowance_us = 20'000;

}  // namespace

SdlTone::SdlTone(const ToneSettings& settings, std::unique_ptr<PttControl> ptt,
                 ProgramSound sound)
    : shared_(settings.audio_device.empty()), sound_(sound) {
  Text why;
  audio_started_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  DeviceKind kind = device_kind(SDL_GetCurrentAudioDriver());
  SDL_AudioSpec want{}, have{};
  want.freq = tone_sample_rate_hz;
  want.format = AUDIO_F32SYS;
  want.channels = shared_ ? 2 : 1;
  want.samples = static_cast<Uint16>(kind.buffer_frames);
  want.callback = fill;
  want.userdata = this;
  // SDL's audio thread asks for the highest priority the system allows
  // (nice -20, or through rtkit). Real-time scheduling for it is not asked
  // for: on a loaded machine it lost tone through PulseAudio, whose
  // client thread that sends the samples keeps its ordinary priority.
  if (audio_started_) {
    const char* name = shared_ ? nullptr : settings.audio_device.c_str();
    device_ = SDL_OpenAudioDevice(name, 0, &want, &have, 0);
  }
  if (device_ == 0) why = Text("no audio device (") + SDL_GetError() + ")";
  buffer_frames_ = device_ ? have.samples : kind.buffer_frames;
  channels_ = want.channels;
  tone_.resize(static_cast<size_t>(buffer_frames_));
  if (kind.plays_on_alone) timeline_.emplace(tone_sample_rate_hz, kind.first_out_after_frames);
  ToneDeviceTiming timing;
  timing.played_after_samples = kind.first_out_after_frames;
  timing.ahead_samples = int64_t{buffers_ahead} * buffer_frames_ +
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

int64_t SdlTone::request_time(int count) {
  int64_t now_us = monotonic_clock_us();
  if (!timeline_) return now_us;
  int64_t silence = timeline_->gap_before(now_us, count);
  if (silence > 0) transmitter_->played_silence(silence);
  return timeline_->requested_us();
}

void SdlTone::fill_frames(float* frames, int count) {
  int64_t requested_us = request_time(count);
  if (tone_.size() < static_cast<size_t>(count)) tone_.resize(static_cast<size_t>(count));
  transmitter_->render(tone_.data(), static_cast<size_t>(count), requested_us);
  for (int i = 0; i < count; ++i) {
    if (!shared_) {
      frames[i] = tone_[i];
      continue;
    }
    frames[2 * i] = tone_[i];
    frames[2 * i + 1] = sound_(tone_sample_rate_hz);
  }
}
