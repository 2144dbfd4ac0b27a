// vexlo: the program in its window. The window runs on the main thread, the
// program on its own; whatever way the process ends, the keying lines drop.
#include <csignal>
#include <thread>

#include "console/real_devices.h"
#include "console/sdl_host.h"
#include "shell/shell.h"

namespace {

constexpr int fatal_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGSEGV, SIGABRT};

void release_and_die(int signal_number) {
  serial_release_all();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

}  // namespace

int main() {
  set_host(make_window_host());
  for (int signal_number : fatal_signals) std::signal(signal_number, release_and_die);
  int exit_code = 0;
  std::thread program([&] {
    exit_code = run_program();
    end_window();
  });
  run_window();
  program.join();
  serial_release_all();
  return exit_code;
}
