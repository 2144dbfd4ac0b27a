// The radio's devices on a host: the keying devices of the serial ports, the
// tone's path, and the receiver's audio in and the replays out. Where a host
// is assembled its radio is built and put in use (use_radio); the defaults
// are a host without one.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "radio/keying_device.h"
#include "radio/radio.h"

class ToneTransmitter;

class RadioDevices {
 public:
  // A radio in use is out of use as it goes.
  virtual ~RadioDevices();

  // The keying device of serial port 1 or 2; it exists from the start and
  // opens nothing by itself.
  virtual KeyingDevice& keying_device(int /*port_number*/) { return no_keying_device(); }
  // Builds the tone path for the settings (audio device and PTT), or none
  // when the line alone keys; the one before it goes.
  virtual void configure_tone(const ToneSettings& /*settings*/) {}
  virtual ToneTransmitter* tone_transmitter() { return nullptr; }

  // The receiver's audio goes to capture_write; "" when it runs, else what
  // is wrong.
  virtual Text start_capture(const Text& /*device_name*/) { return ""; }
  virtual void stop_capture() {}
  virtual bool play_samples(const std::vector<int16_t>& /*samples*/, int /*rate_hz*/) {
    return false;
  }

  // Whether its keyer thread runs (or would run) with real-time priority;
  // a radio without one has none.
  virtual bool keyer_realtime() { return false; }
};

// A radio whose serial ports both key the device, and nothing else; the
// device outlives it.
std::unique_ptr<RadioDevices> radio_keying(KeyingDevice& device);

// The radio whose devices are reached from now on. Its owner, where the
// host is assembled, keeps it while the host uses it (the runner's host
// holds its own); no radio is in use before or after.
void use_radio(RadioDevices& radio);
// The devices of the radio in use, or of none. Async-signal-safe.
RadioDevices& radio_devices();

// Captured samples from any thread, at capture_rate_hz; the chunk's last
// sample was taken at the host's UT `last_sample_host_ut_s`.
void capture_write(const int16_t* samples, size_t count, double last_sample_host_ut_s);
// The input device failed or went away; capture stops.
void capture_lost(const Text& problem);
