// Preloaded into vexlo by scripts/window_test: every raise (TIOCMBIS) and
// drop (TIOCMBIC) of the modem lines is appended to $VEXLO_MODEM_LOG as
// "down" or "up", so the test can see the last state a signal left; RTS
// alone (the PTT) as "rts on US" or "rts off US" with the monotonic clock's
// microseconds. A pseudo-terminal has no modem lines; the calls succeed here
// instead. Only write(2) and clock_gettime are used: the calls come from
// signal handlers too.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <time.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

void log_line(const char* line) {
  const char* path = std::getenv("VEXLO_MODEM_LOG");
  if (!path) return;
  int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return;
  ssize_t ignored = ::write(fd, line, std::strlen(line));
  (void)ignored;
  ::close(fd);
}

// "rts on " and the time, without printf (not async-signal-safe).
void log_rts(bool on) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  long long us = static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
  char line[48] = "rts off ";
  if (on) std::strcpy(line, "rts on ");
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + us % 10);
    us /= 10;
  } while (us > 0);
  size_t at = std::strlen(line);
  while (count > 0) line[at++] = digits[--count];
  line[at++] = '\n';
  line[at] = 0;
  log_line(line);
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) {
  va_list arguments;
  va_start(arguments, request);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  if (request == TIOCMBIS || request == TIOCMBIC) {
    int bits = *static_cast<int*>(argument);
    if ((bits & (TIOCM_DTR | TIOCM_RTS)) == (TIOCM_DTR | TIOCM_RTS))
      log_line(request == TIOCMBIS ? "down\n" : "up\n");
    else if (bits == TIOCM_RTS)
      log_rts(request == TIOCMBIS);
    return 0;
  }
  using Real = int (*)(int, unsigned long, void*);
  static Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "ioctl"));
  return real(fd, request, argument);
}
