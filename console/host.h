// The host behind the console services: a window with audio and real
// devices, or the headless stand-in on a simulated clock. Only console/
// includes this header.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"

struct KeyEvent {
  Text text;            // what poll_key returns for it
  int scan = 0;         // scan code (1 Esc, 59 F1, 19 R ...)
  int shift_state = 0;  // shift:: flags
};

// Where the keying of one serial port goes: the serial device (window host),
// a recorder on the simulated clock (headless host), or nothing.
class KeyingDevice {
 public:
  virtual ~KeyingDevice() = default;
  // The first call opens the device; later calls only report.
  virtual bool open() = 0;
  virtual bool is_open() const = 0;
  // Edges to execute at their deadlines, behind those already queued.
  virtual void queue(const std::vector<KeyEdge>& edges) = 0;
  // Empties the queue and sets the line now; on a device that is not open,
  // nothing. Async-signal-safe on the serial device.
  virtual void line_now(bool down) = 0;
  // The host device to open (settings item 16); takes effect at the next open.
  virtual void set_path(const Text& /*path*/) {}
  // The host device it opens; empty where there is none.
  virtual Text device_path() const { return {}; }
};

// Keys nothing and never opens.
KeyingDevice& no_keying_device();

class ToneTransmitter;

class Host {
 public:
  virtual ~Host() = default;

  // UT now, in seconds since 1970 (before the program's own offset).
  virtual double ut_epoch_seconds() = 0;
  virtual int64_t monotonic_us() = 0;
  // Every input and clock service calls this first: the simulated host
  // advances its clock by a microsecond and runs its script here.
  virtual void step() {}
  // Nothing has arrived for a run of polls: wait briefly for input (real);
  // the simulated clock moves on by a millisecond.
  virtual void idle() = 0;
  // The program found no key waiting / read the mouse buttons.
  virtual void empty_poll() {}
  virtual void mouse_read(int /*buttons*/) {}
  // Waits towards the deadline and may return before it, for instance when
  // input arrives; the caller looks at its traps and calls again. Only the
  // last tens of microseconds before the deadline are spun (real); the
  // simulated clock jumps, stopping where the script has input to deliver.
  virtual void wait_until(int64_t deadline_us) = 0;

  // A tone for its whole length; 32000 Hz is silence. Returns when it ends.
  virtual void tone(int freq_hz, double seconds) = 0;
  virtual void bell() = 0;
  // The keying device of serial port 1 or 2; it exists from the start and
  // opens nothing by itself.
  virtual KeyingDevice& keying_device(int /*port_number*/) { return no_keying_device(); }
  // Builds the tone path for the settings (audio device and PTT), or none
  // when the line alone keys; the one before it goes.
  virtual void configure_tone(const ToneSettings& /*settings*/) {}
  virtual ToneTransmitter* tone_transmitter() { return nullptr; }
  // 0 on success, else one of the program's error numbers.
  virtual int print(const Text& bytes) = 0;
  virtual int run_command(const Text& command_line) = 0;
  // A file operation is about to start: an injected fault returns its number.
  virtual int file_fault(const Text& /*operation*/) { return 0; }
};

// The host the console talks to; set once by main before the program starts.
void set_host(std::unique_ptr<Host> host);
Host& host();

// Input from the host thread (thread safe).
void push_key(const KeyEvent& key);
// A delay is work, not idling: the polls after it start a fresh run before
// any waits for input, so the sender's polls between letters never sleep.
void reset_empty_polls();
// Pointer in screen pixels of the 640x350 picture, and the buttons held.
void set_pointer(int x, int y, int buttons);
