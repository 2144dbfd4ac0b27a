/*
 * Puts SDL's audio behind the radio interface. Capture and replay calls go straight on to the SDL
 * receive functions, while the tone transmitter is built anew from each change of settings.
 * tone_mutex_ keeps a device's removal from meeting such a rebuild halfway.
 */
#include "radio/sdl_radio.h"

#include "radio/ptt.h"
#include "radio/radio_devices.h"
#include "radio/sdl_receive.h"
#include "radio/sdl_tone.h"

namespace {

class CaptureRadio : public RadioDevices {
 public:
  Text start_capture(const Text& device_name) override { return sdl_start_capture(device_name); }
  void stop_capture() override { sdl_stop_capture(); }
};

}  // namespace

std::unique_ptr<RadioDevices> make_capture_radio() { return std::make_unique<CaptureRadio>(); }

SdlRadio::SdlRadio(WindowSounds sounds) : sounds_(sounds) {}

SdlRadio::~SdlRadio() = default;

void SdlRadio::configure_tone(const ToneSettings& settings) {
  std::lock_guard lock(tone_mutex_);
  // The old tone goes before the window's sounds give up or take back their device. They give it
  // up only for a tone with no device named, which then mixes them in through next_level.
  tone_.reset();
  bool shares_default = settings.output != KeyingOutput::line && settings.audio_device.empty();
  if (shares_default) sounds_.release_device();
  else sounds_.reclaim_device();  // the program's sounds on a device of their own
  if (settings.output == KeyingOutput::line) return;
  Text serial_path = keying_device(selected_keying_port()).device_path();
  tone_ = std::make_unique<SdlTone>(settings, make_ptt(settings.ptt, serial_path),
                                    sounds_.next_level);
}

// Null while the line is keyed; otherwise good only until the next configure_tone.
ToneTransmitter* SdlRadio::tone_transmitter() { return tone_ ? &tone_->transmitter() : nullptr; }

Text SdlRadio::start_capture(const Text& device_name) { return sdl_start_capture(device_name); }

void SdlRadio::stop_capture() { sdl_stop_capture(); }

bool SdlRadio::play_samples(const std::vector<int16_t>& samples, int rate_hz) {
  return sdl_play_samples(samples, rate_hz);
}

void SdlRadio::device_removed(uint32_t device, bool capture) {
  if (capture) return sdl_audio_device_removed(device);
  std::lock_guard lock(tone_mutex_);
  if (tone_) tone_->device_removed(device);
}
