/*
 * Keys a transmitter by moving DTR and RTS of a serial device together. Each port's device passes
 * its edges to a keyer, which sets levels through a line object holding the current descriptor, so
 * the keyer outlives a change of device. Edges queued before a successful open() are dropped. A
 * failed open is remembered, and later calls to open() do not try again until the path changes or
 * the fault is cleared.
 */
#include "radio/serial_keying.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "radio/keyer.h"
#include "radio/radio.h"
#include "radio/serial_lines.h"

namespace {

constexpr const char* default_serial_devices[] = {"/dev/ttyS0", "/dev/ttyS1"};
constexpr int keying_lines = dtr_line | rts_line;
constexpr int not_open = -1;

Text console_list_path = "/sys/class/tty/console/active";

// The device's own path, through any links (/dev/serial/by-id/...).
Text resolved_device(const Text& path) {
  // A path that cannot be resolved, for example because nothing exists there, is compared as
  // written.
  std::error_code failed;
  std::filesystem::path resolved = std::filesystem::canonical(path, failed);
  return failed ? path : resolved.string();
}

class SerialLine : public KeyLine {
 public:
  std::atomic<int> fd{not_open};  // read by signal handlers
  int set(bool down) noexcept override {
    int open_fd = fd;
    // With no device open the level goes nowhere and counts as success, not as a refusal.
    return open_fd == not_open ? 0 : set_serial_lines(open_fd, keying_lines, down);
  }
};

class SerialKeying : public KeyingDevice {
 public:
  explicit SerialKeying(const char* default_path) : default_path_(default_path) {}
  ~SerialKeying() override { close_device(); }

  bool open() override {
    if (!tried_) open_device();
    return is_open();
  }
  bool is_open() const override { return line_.fd != not_open; }
  void queue(const std::vector<KeyEdge>& edges) override {
    // A device that refused its first key-up stays open but gets no edges; line_now() still
    // reaches the keyer, so the key can be let up.
    if (is_open() && open_fault_.empty()) keyer_->queue(edges);
  }
  void retract_from(int64_t deadline_us) override {
    if (is_open()) keyer_->retract_from(deadline_us);
  }
  void line_now(bool down) override {
    if (is_open()) keyer_->line_now(down);
  }
  void set_path(const Text& path) override {
    // Setting the same path again keeps the open descriptor and any fault.
    if (path == path_) return;
    close_device();
    path_ = path;
    tried_ = false;
    open_fault_.clear();
  }
  Text fault_text() const override {
    if (!open_fault_.empty()) return open_fault_;
    if (is_open() && keyer_->fault() != 0) return device_path() + ": " + std::strerror(keyer_->fault());
    return "";
  }
  void clear_fault() override {
    if (is_open()) keyer_->clear_fault();
    else tried_ = false;
    open_fault_.clear();
  }
  Text device_path() const override { return path_.empty() ? default_path_ : path_; }

 private:
  void report(const Text& path, const char* why) {
    std::fprintf(stderr, "vexlo: keying device %s cannot be opened (%s); keying is off\n",
                 path.c_str(), why);
    open_fault_ = path + ": " + why;
  }

  void open_device() {
    tried_ = true;
    Text path = device_path();
    // Checked before the open, because opening alone would raise the console's lines.
    if (is_system_console(path)) return report(path, "the system console");
    int refused = 0;  // the key must stay up
    int fd = open_serial_lines(path, refused);
    if (fd < 0) return report(path, std::strerror(errno));
    if (!::isatty(fd)) {
      ::close(fd);
      return report(path, "not a serial device");
    }
    if (!keyer_) keyer_ = std::make_unique<Keyer>(line_);
    line_.fd = fd;  // after the keyer exists: is_open() promises a keyer
    if (refused != 0) open_fault_ = path + ": " + std::strerror(refused);
  }

  void close_device() {
    if (!is_open()) return;
    keyer_->line_now(false);
    // Cleared before the close, so a signal handler reading it later finds not_open, not a number
    // the system may have reused for another file.
    int fd = line_.fd.exchange(not_open);
    set_serial_lines(fd, keying_lines, false);
    ::close(fd);
  }

  Text default_path_;
  Text path_;  // empty: the port's default
  bool tried_ = false;  // opened, or failed once and reported
  Text open_fault_;     // why the open failed or the device refused its first key-up
  SerialLine line_;
  // Declared after line_, so it is destroyed before the line it drives.
  std::unique_ptr<Keyer> keyer_;  // started by the first successful open
};

}  // namespace

bool is_system_console(const Text& device_path) {
  Text device = resolved_device(device_path);
  if (device == resolved_device("/dev/console")) return true;
  // If the list cannot be read the loop sees no names, and only /dev/console itself counts.
  std::ifstream list(console_list_path);
  Text name;
  while (list >> name)
    if (device == resolved_device("/dev/" + name)) return true;
  return false;
}

void set_console_list_path(const Text& path) { console_list_path = path; }

std::unique_ptr<KeyingDevice> make_serial_keying(int port_number) {
  // Any number other than 1 selects the second device.
  return std::make_unique<SerialKeying>(default_serial_devices[port_number == 1 ? 0 : 1]);
}

SerialPortsRadio::SerialPortsRadio() : keying_{make_serial_keying(1), make_serial_keying(2)} {}

KeyingDevice& SerialPortsRadio::keying_device(int port_number) {
  return *keying_[port_number == 1 ? 0 : 1];
}

bool SerialPortsRadio::keyer_realtime() { return realtime_priority_granted(); }
