/*
 * Opens a tty with its modem lines down and switches chosen lines by ioctl, reporting refusals as
 * errno values.
 */
#include "radio/serial_lines.h"

#include <fcntl.h>
#include <termios.h>

#include <cerrno>

namespace {

void set_hang_up_on_close(int fd) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) return;
  settings.c_cflag |= HUPCL;
  tcsetattr(fd, TCSANOW, &settings);
}

}  // namespace

int open_serial_lines(const Text& path, int& lines_refused) {
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return fd;
  // A refusal still returns the open descriptor, so the caller must check both results.
  lines_refused = set_serial_lines(fd, dtr_line | rts_line, false);
  set_hang_up_on_close(fd);
  return fd;
}

int set_serial_lines(int fd, int lines, bool raised) noexcept {
  int bits = lines;
  return ioctl(fd, raised ? TIOCMBIS : TIOCMBIC, &bits) == 0 ? 0 : errno;
}
