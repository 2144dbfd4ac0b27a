// The modem lines of a serial device, as the keying and the PTT drive them.
#pragma once

#include <sys/ioctl.h>

#include "console/console.h"

constexpr int dtr_line = TIOCM_DTR;
constexpr int rts_line = TIOCM_RTS;

// Opens the device for its lines, neither as the controlling terminal nor
// waiting for a carrier. Opening a tty raises DTR and RTS: both go down at
// once (lines_refused: 0, or the errno value of that refusal). HUPCL makes
// the kernel drop them when the last descriptor closes, even when the
// process is killed. -1 with errno when it cannot be opened.
int open_serial_lines(const Text& path, int& lines_refused);
// Raises or drops the lines (dtr_line, rts_line or both); 0, or the errno
// value of the refusal. Async-signal-safe.
int set_serial_lines(int fd, int lines, bool raised) noexcept;
