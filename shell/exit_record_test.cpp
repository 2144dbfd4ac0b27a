// The program's exit from operation ("E" after the identification, a
// passed QRT time) writes its abort record whole, whatever key comes with it.
#include <gtest/gtest.h>

#include <filesystem>

#include "operation/operation.h"
#include "radio/scripted_radio.h"
#include "shell/shell.h"
#include "tests/support/script_runner.h"

namespace {

TEST(ExitRecord, ACtrlRWaitingAtTheExitDoesNotRestartIntoIt) {
  TempFolder folder;
  set_working_folder(folder.path());
  set_host(make_script_host("at 1995-08-12 12:40:00\nwait 100000\n"));
  install_error_handler();
  operating.log_enabled = "ON";
  operating.period_state = PeriodState::transmit;
  operating.period_number = 2;
  operating.starter = Starter::this_station;
  operating.tx_start_time = {12, 39, 0};
  operating.sent_text = "CQ OH2XX";
  define_ctrl_keys();
  install_key_handlers();
  push_key({"\x12", 19, shift::ctrl});  // Ctrl+R, typed as the exit begins
  int exit_code = -1;
  try {
    exit_program();
  } catch (const EndProgram& end) {
    exit_code = end.exit_code;
  } catch (const RestartProgram&) {
    exit_code = -2;
  }
  EXPECT_EQ(exit_code, 0);
  std::string log = read_file(folder.file("ms_log"));
  EXPECT_NE(log.find("12:39:00 p2  T CQ OH2XX\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("PROGRAM ABORTED @"), std::string::npos) << log;
  EXPECT_EQ(log.find("PROGRAM RESTARTED @"), std::string::npos) << log;
}

}  // namespace
