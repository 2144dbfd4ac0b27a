// vexlo: the program in its window. The window runs on the main thread, the
// program on its own; whatever way the process ends, the keying line drops
// first.
#include <csignal>
#include <cstdio>
#include <exception>
#include <thread>

#include "console/console.h"
#include "console/sdl_host.h"
#include "shell/shell.h"

namespace {

constexpr int fatal_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGSEGV, SIGABRT};

// key_line_up is async-signal-safe; the default action then ends the
// process as the signal would have.
void release_and_die(int signal_number) {
  key_line_up();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

}  // namespace

int main() {
  set_host(make_window_host());
  for (int signal_number : fatal_signals) std::signal(signal_number, release_and_die);
  int exit_code = 0;
  std::thread program([&] {
    try {
      exit_code = run_program();
    } catch (const std::exception& failure) {
      std::fprintf(stderr, "vexlo: %s\n", failure.what());
      throw;  // run_program has put the key up; the escaping exception ends the process
    }
    end_window();
  });
  run_window();
  program.join();
  emergency_key_up();
  return exit_code;
}
