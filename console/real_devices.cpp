#include "console/real_devices.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "console/file_access.h"
#include "console/keyer.h"

namespace {

constexpr const char* default_serial_devices[] = {"/dev/ttyS0", "/dev/ttyS1"};
constexpr int keying_lines = TIOCM_DTR | TIOCM_RTS;
constexpr int not_open = -1;

Text console_list_path = "/sys/class/tty/console/active";

// The device's own path, through any links (/dev/serial/by-id/...).
Text resolved_device(const Text& path) {
  std::error_code failed;
  std::filesystem::path resolved = std::filesystem::canonical(path, failed);
  return failed ? path : resolved.string();
}

// 0, or the errno value of the refusal.
int set_lines(int fd, bool down) {
  int bits = keying_lines;
  return ioctl(fd, down ? TIOCMBIS : TIOCMBIC, &bits) == 0 ? 0 : errno;
}

// HUPCL makes the kernel drop DTR and RTS when the last descriptor closes,
// even when the process is killed.
void set_hang_up_on_close(int fd) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) return;
  settings.c_cflag |= HUPCL;
  tcsetattr(fd, TCSANOW, &settings);
}

class SerialLine : public KeyLine {
 public:
  std::atomic<int> fd{not_open};  // read by signal handlers
  int set(bool down) noexcept override {
    int open_fd = fd;
    return open_fd == not_open ? 0 : set_lines(open_fd, down);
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
    if (is_open() && open_fault_.empty()) keyer_->queue(edges);
  }
  void retract_from(int64_t deadline_us) override {
    if (is_open()) keyer_->retract_from(deadline_us);
  }
  void line_now(bool down) override {
    if (is_open()) keyer_->line_now(down);
  }
  void set_path(const Text& path) override {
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
    if (is_system_console(path)) return report(path, "the system console");
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return report(path, std::strerror(errno));
    // Opening a tty raises DTR and RTS; the key must stay up.
    int refused = set_lines(fd, false);
    if (!::isatty(fd)) {
      ::close(fd);
      return report(path, "not a serial device");
    }
    set_hang_up_on_close(fd);
    if (!keyer_) keyer_ = std::make_unique<Keyer>(line_);
    line_.fd = fd;  // after the keyer exists: is_open() promises a keyer
    if (refused != 0) open_fault_ = path + ": " + std::strerror(refused);
  }

  void close_device() {
    if (!is_open()) return;
    keyer_->line_now(false);
    int fd = line_.fd.exchange(not_open);
    set_lines(fd, false);
    ::close(fd);
  }

  Text default_path_;
  Text path_;  // empty: the port's default
  bool tried_ = false;  // opened, or failed once and reported
  Text open_fault_;     // why the open failed or the device refused its first key-up
  SerialLine line_;
  std::unique_ptr<Keyer> keyer_;  // started by the first successful open
};

Text printer_command;
constexpr const char* spooler = "lp";
constexpr const char* spooler_command = "lp -s";  // -s: no job-id chatter on the terminal
constexpr const char* printer_file = "printer.out";

bool on_path(const char* program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::stringstream folders(path);
  Text folder;
  while (std::getline(folders, folder, ':'))
    if (::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

// The command line run by /bin/sh in the program's working folder.
Text in_working_folder_command(const Text& command) {
  Text quoted = "'";
  for (char c : working_folder()) quoted += c == '\'' ? Text("'\\''") : Text(1, c);
  return "cd " + quoted + "' && " + command;
}

// A print command that exits before it has read everything makes the write
// raise SIGPIPE, which would kill the program. While this is alive the
// signal is held for this thread; one raised meanwhile is taken away.
class BrokenPipeHeld {
 public:
  BrokenPipeHeld() {
    sigemptyset(&broken_pipe_);
    sigaddset(&broken_pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &broken_pipe_, &previous_mask_);
    was_pending_ = pending();
  }
  ~BrokenPipeHeld() {
    if (pending() && !was_pending_) {
      const timespec no_wait{};
      while (sigtimedwait(&broken_pipe_, nullptr, &no_wait) < 0 && errno == EINTR) {}
    }
    pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
  }
  BrokenPipeHeld(const BrokenPipeHeld&) = delete;
  BrokenPipeHeld& operator=(const BrokenPipeHeld&) = delete;

 private:
  static bool pending() {
    sigset_t signals;
    sigpending(&signals);
    return sigismember(&signals, SIGPIPE);
  }
  sigset_t broken_pipe_, previous_mask_;
  bool was_pending_ = false;
};

// A short write (the command stopped reading) is a device fault like a
// failing command.
int pipe_to(const Text& command, const Text& bytes) {
  // Started before the signal is held, so the command runs with the usual mask.
  FILE* pipe = ::popen(in_working_folder_command(command).c_str(), "we");
  if (!pipe) return error::device_fault;
  BrokenPipeHeld held;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), pipe) == bytes.size();
  written = std::fflush(pipe) == 0 && written;
  int status = ::pclose(pipe);
  bool succeeded = written && status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return succeeded ? 0 : error::device_fault;
}

int append_to_file(const Text& bytes) {
  FILE* file = std::fopen(in_working_folder(printer_file).c_str(), "ab");
  if (!file) return error::device_fault;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  bool closed = std::fclose(file) == 0;
  return written && closed ? 0 : error::device_fault;
}

}  // namespace

bool is_system_console(const Text& device_path) {
  Text device = resolved_device(device_path);
  if (device == resolved_device("/dev/console")) return true;
  std::ifstream list(console_list_path);
  Text name;
  while (list >> name)
    if (device == resolved_device("/dev/" + name)) return true;
  return false;
}

void set_console_list_path(const Text& path) { console_list_path = path; }

std::unique_ptr<KeyingDevice> make_serial_keying(int port_number) {
  return std::make_unique<SerialKeying>(default_serial_devices[port_number == 1 ? 0 : 1]);
}

void set_printer_command(const Text& command) { printer_command = command; }

int print_bytes(const Text& bytes) {
  if (!printer_command.empty()) return pipe_to(printer_command, bytes);
  if (on_path(spooler)) return pipe_to(spooler_command, bytes);
  return append_to_file(bytes);
}

int run_host_command(const Text& command_line) {
  int status = std::system(in_working_folder_command(command_line).c_str());
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}
