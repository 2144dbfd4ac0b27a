// The keying devices of the real serial ports.
#pragma once

#include <memory>

#include "radio/keying_device.h"
#include "radio/radio_devices.h"

// The keying device of serial port 1 or 2: DTR and RTS of the serial device
// (/dev/ttyS0 or /dev/ttyS1 unless set_path names another), driven by a
// keyer thread. The device is opened with HUPCL by the first open(); one that
// cannot be opened is reported once on stderr; it, or one that refuses an
// edge, keys nothing and reports its fault until the fault is cleared.
std::unique_ptr<KeyingDevice> make_serial_keying(int port_number);

// A radio keyed through the two serial ports by keyer threads, and nothing else.
class SerialPortsRadio : public RadioDevices {
 public:
  SerialPortsRadio();
  KeyingDevice& keying_device(int port_number) override;
  bool keyer_realtime() override;

 private:
  std::unique_ptr<KeyingDevice> keying_[2];
};

// Whether the device (after its links) is the system console that the
// kernel's list names: a console's modem lines are never keyed. Decided
// without opening the device.
bool is_system_console(const Text& device_path);
// The kernel's list of the console's ttys (tests give a file of their own).
void set_console_list_path(const Text& path);
