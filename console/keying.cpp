// The keying port: which serial port keys the transmitter, and the calls
// that reach its device. Releasing never opens a device: opening a tty
// raises DTR and RTS, which would key the transmitter for a moment.
#include <atomic>

#include "console/console.h"
#include "console/host.h"
#include "console/tone.h"

namespace {

// The modem-control registers of the two serial ports and the byte values
// that raise DTR and RTS together (key down) or drop them (key up).
constexpr int serial1_modem_control_port = 1020;
constexpr int serial2_modem_control_port = 764;
constexpr int modem_lines_on = 3;
constexpr int modem_lines_off = 0;
constexpr int port_numbers[] = {1, 2};

std::atomic<int> selected_port{1};

bool is_port_number(int port_number) { return port_number == 1 || port_number == 2; }

KeyingDevice& device_of(int port_number) { return host().keying_device(port_number); }

class NoKeying : public KeyingDevice {
 public:
  bool open() override { return false; }
  bool is_open() const override { return false; }
  void queue(const std::vector<KeyEdge>&) override {}
  void line_now(bool) override {}
};
NoKeying no_keying;  // at namespace scope: a signal handler may reach it first

// With the tone alone the serial lines are the PTT's, never the key's.
bool keys_line() { return tone_settings().output != KeyingOutput::tone; }

void lines_up() {
  if (!keys_line()) return;
  for (int port_number : port_numbers) {
    KeyingDevice& device = device_of(port_number);
    if (device.is_open()) device.line_now(false);
  }
}

}  // namespace

KeyingDevice& no_keying_device() { return no_keying; }

void select_keying_port(int port_number) {
  if (is_port_number(port_number)) selected_port = port_number;
}

int selected_keying_port() { return selected_port; }

bool open_keying_port() { return device_of(selected_port).open(); }

bool keying_port_open() { return device_of(selected_port).is_open(); }

void queue_key_edges(const std::vector<KeyEdge>& edges) {
  if (ToneTransmitter* tone = host().tone_transmitter()) tone->queue(edges, monotonic_us());
  if (!keys_line()) return;
  KeyingDevice& device = device_of(selected_port);
  if (device.open()) device.queue(edges);
}

void key_line_up() {
  lines_up();
  if (ToneTransmitter* tone = host().tone_transmitter()) tone->stop_now();
}

void end_keying() {
  lines_up();
  if (ToneTransmitter* tone = host().tone_transmitter()) tone->stop(monotonic_us());
}

void port_write(int port, int value) {
  int port_number = port == serial1_modem_control_port   ? 1
                    : port == serial2_modem_control_port ? 2
                                                         : 0;
  if (port_number == 0) return;
  KeyingDevice& device = device_of(port_number);
  if (value == modem_lines_on && device.open()) device.line_now(true);
  if (value == modem_lines_off) device.line_now(false);
}

void emergency_key_up() { key_line_up(); }

void set_serial_device(int port_number, const Text& path) {
  if (is_port_number(port_number)) device_of(port_number).set_path(path);
}
