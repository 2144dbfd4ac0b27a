// Where the keying of a serial port goes, as the hosts and the keying
// benchmark see it.
#pragma once

#include <vector>

#include "console/console.h"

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
};

// Keys nothing and never opens.
KeyingDevice& no_keying_device();
