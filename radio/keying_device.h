// Where the keying of a serial port goes, as the hosts and the keying
// benchmark see it.
#pragma once

#include <vector>

#include "radio/radio.h"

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
  // Withdraws the queued edges due at or after the time; a key-down edge
  // already executed keeps its key-up edge, so the line never stays down.
  virtual void retract_from(int64_t deadline_us) = 0;
  // Empties the queue and sets the line now; on a device that is not open,
  // nothing. Async-signal-safe on the serial device.
  virtual void line_now(bool down) = 0;
  // The host device to open (settings item 16); takes effect at the next open.
  virtual void set_path(const Text& /*path*/) {}
  // The host device it opens; empty where there is none.
  virtual Text device_path() const { return {}; }
  // Why keying stopped, as the device and the system's error text; empty
  // while it keys. A refused open or edge sets it, and nothing is keyed
  // until clear_fault, after which the next use tries the device again.
  virtual Text fault_text() const { return ""; }
  virtual void clear_fault() {}
};

// Keys nothing and never opens.
KeyingDevice& no_keying_device();

