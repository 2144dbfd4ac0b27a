// The error trap's retry: the failed operation really runs again.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "console/files_test_host.h"
#include "console/host.h"
#include "radio/scripted_radio.h"
#include "station/station.h"

namespace {

// Binary mode keeps CR LF pairs as they are, which the MS_SKED comparison needs. A file that was
// not written reads as an empty string, so the text comparisons fail.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Rows count from 1 but offsets in the string from 0, so column 30 is offset 29.
std::string row(int r) { return screen_row_text(r); }

class ErrorTrap : public ::testing::Test {
 protected:
  void SetUp() override { install_error_handler(); }
  // The script's keys answer the trap; "screen" dumps what the trap showed.
  void start(const std::string& script) {
    set_host(make_script_host(script));
    host().step();  // the script's leading trace and fault commands take effect
  }
  std::string path(const std::string& name) { return folder_.file(name); }
  TempFolder folder_;
};

}  // namespace

TEST_F(ErrorTrap, DeviceFaultOnThePrinterClearsOnRetry) {
  std::string trace = path("printer.txt");
  std::string shown = path("shown.txt");
  // The dump has to come before the key: once the key is taken, handle_error clears the screen and
  // returns for the retry.
  start("trace printer " + trace + "\nfail printer 25\nwait 1\nscreen " + shown +
        "\nkey Space\nwait 5\n");
  printer_write("SKED LIST\r\n");
  std::string screen = slurp(shown);
  EXPECT_EQ(screen.substr(0, 14), " Device fault:");
  EXPECT_NE(screen.find(" Turn the printer ON and ON LINE, then try again!"), std::string::npos);
  std::string printed = slurp(trace);
  EXPECT_NE(printed.find("SKED LIST\\x0D\\x0A"), std::string::npos) << printed;
  // Equal first and last positions mean a single occurrence; the expectation above rules out that
  // both are npos.
  EXPECT_EQ(printed.find("SKED LIST"), printed.rfind("SKED LIST")) << "printed once, after the retry";
}

TEST_F(ErrorTrap, WriteProtectedTargetClearsOnRetry) {
  std::string shown = path("shown.txt");
  start("fail file 70\nwait 1\nscreen " + shown + "\nkey Space\nwait 5\n");
  open_file(2, path("MS_SKED"), FileMode::output);
  write_record(2, {"12-08.0300", "OH1ZZ", 144.1, 1000.0});
  close_file(2);
  EXPECT_EQ(slurp(shown).substr(0, 61),
            "Write protect ON!. Not able to save anything on the diskette!");
  // Text items are quoted and numbers bare, with 1000.0 written as 1000, and the record ends in CR
  // LF.
  EXPECT_EQ(slurp(path("MS_SKED")), "\"12-08.0300\",\"OH1ZZ\",144.1,1000\r\n");
}

TEST_F(ErrorTrap, FaultsThatCannotBeCuredEndTheProgram) {
  struct Case {
    int number;
    const char* first_line;
    bool waits;
  };
  // overflow has no entry in error_messages, so it goes through `unanticipated`, which throws
  // without waiting for a key.
  const Case cases[] = {
      {error::division_by_zero, " Division by zero in some algorithm!", true},
      {error::out_of_string_space, " Out of string space!", true},
      {error::illegal_function, " Illegal function call has occurred.", true},
      {error::overflow, " An unanticipated error# 6  has occurred :", false},
  };
  for (const Case& c : cases) {
    start(c.waits ? "wait 1\nkey Space\nwait 1\n" : "wait 100\n");
    // Stays -1 if handle_error returns instead of throwing, so a fault wrongly offered for retry
    // fails the check for 1.
    int exit_code = -1;
    try {
      handle_error(c.number);
    } catch (const EndProgram& end) {
      exit_code = end.exit_code;
    }
    EXPECT_EQ(exit_code, 1) << c.first_line;
    EXPECT_EQ(row(1).substr(0, std::string(c.first_line).size()), c.first_line);
    if (!c.waits) {
      EXPECT_EQ(row(2).substr(0, 19), " Execution stopped.");
      EXPECT_LT(seconds_since_midnight(), 1.0f) << "ends without waiting for a key";
    }
  }
}

TEST_F(ErrorTrap, MissingDataFileMovesUpAndRetries) {
  // A folder below the fixture's own, so that the trap's step to ".." lands in folder_.
  std::filesystem::create_directories(folder_.file("msdata"));
  set_working_folder(folder_.file("msdata"));
  activity_charts_shown = true;
  start("wait 1\nkey Space\nwait 1\n");
  handle_error(error::file_not_found);  // returns: retry
  // The flag is program-wide: left on, a later file_not_found would return for a retry instead of
  // ending the program.
  activity_charts_shown = false;
  EXPECT_EQ(working_folder(), folder_.path());
  EXPECT_EQ(row(12).substr(29, 27), "DATA NOT AVAILABLE ON DISK!");
  EXPECT_EQ(cell_at(12, 30).foreground, 12);
}

TEST_F(ErrorTrap, MessagesStayReadableAfterARestartsBlackOnBlack) {
  set_colour(palette::black, palette::black);
  start("wait 1\nkey Space\nwait 1\n");
  EXPECT_THROW(handle_error(error::division_by_zero), EndProgram);
  // Column 2 holds the D of "Division", as the message starts with a blank. Equal colours make
  // clear_for_message switch to light grey on black before anything is printed.
  EXPECT_EQ(cell_at(1, 2).foreground, palette::light_grey);
  EXPECT_EQ(cell_at(1, 2).background, palette::black);
}
