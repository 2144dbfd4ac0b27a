// The radios of the programs on the real machine, through SDL's audio.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "radio/serial_keying.h"

class SdlTone;

// The receiver's audio from an SDL capture device; nothing keyed.
std::unique_ptr<RadioDevices> make_capture_radio();

// The program's own sounds, which the window plays: a tone on the default
// audio device takes their device over and mixes them in.
struct WindowSounds {
  void (*release_device)();
  void (*reclaim_device)();  // their own device again, where it went
  float (*next_level)(int rate_hz);
};

// The window's radio: the serial ports' keying, the tone through SDL with
// its PTT, the receiver's audio from an SDL capture device and the replays.
class SdlRadio : public SerialPortsRadio {
 public:
  explicit SdlRadio(WindowSounds sounds);
  ~SdlRadio() override;

  void configure_tone(const ToneSettings& settings) override;
  ToneTransmitter* tone_transmitter() override;
  Text start_capture(const Text& device_name) override;
  void stop_capture() override;
  bool play_samples(const std::vector<int16_t>& samples, int rate_hz) override;
  // An audio device went away (the window thread's event).
  void device_removed(uint32_t device, bool capture);

 private:
  WindowSounds sounds_;
  std::mutex tone_mutex_;
  std::unique_ptr<SdlTone> tone_;
};
