// The transmit tone's audio device. With no device named it is the default
// one, shared with the program's own sounds: the tone on the left channel,
// the sounds on the right, so a lead from the left channel alone never
// carries a bell to the transmitter. A named device carries the tone alone.
#pragma once

#include <SDL.h>

#include <memory>
#include <optional>
#include <vector>

#include "radio/playback_timeline.h"
#include "radio/tone.h"

// The next sample of the program's own sounds, in [-1, 1].
using ProgramSound = float (*)(int sample_rate_hz);

class SdlTone {
 public:
  // A device that cannot be opened leaves the transmitter failed, with the reason.
  SdlTone(const ToneSettings& settings, std::unique_ptr<PttControl> ptt, ProgramSound sound);
  ~SdlTone();
  SdlTone(const SdlTone&) = delete;
  SdlTone& operator=(const SdlTone&) = delete;

  ToneTransmitter& transmitter() { return *transmitter_; }
  bool shares_default_device() const { return shared_; }
  // Holds the device's callback off while locked (a stall, for a benchmark).
  void lock_device() { SDL_LockAudioDevice(device_); }
  void unlock_device() { SDL_UnlockAudioDevice(device_); }
  // An audio device went away (the window thread's event).
  void device_removed(SDL_AudioDeviceID device);

 private:
  static void fill(void* self, Uint8* stream, int length_bytes);
  void fill_frames(float* frames, int count);
  // The time the device asked for these samples, after what it played
  // nothing for.
  int64_t request_time(int count);

  bool shared_;
  ProgramSound sound_;
  bool audio_started_ = false;  // this object's share of SDL's audio
  SDL_AudioDeviceID device_ = 0;
  int channels_ = 1;
  int buffer_frames_ = 0;
  std::unique_ptr<ToneTransmitter> transmitter_;
  // Audio thread only:
  std::vector<float> tone_;  // the block of tone samples
  std::optional<PlaybackTimeline> timeline_;  // a device that plays on when not served
};
