/*
 * Clears what an earlier test left behind, installing the simulated host before the other services
 * are set back.
 */
#include "console/test_support.h"

#include <memory>

#include "console/state.h"

void reset_console_for_tests() {
  set_host(std::make_unique<SimulatedHost>());
  reset_input();
  reset_clock();
  reset_files();
  reset_random();
  reset_macro_pen();
  install_error_trap(nullptr);
  set_mode(ScreenMode::text);
  set_pen(0, 0);
  mouse_hide();
  set_printer_command("");
  reset_program_records();
}
