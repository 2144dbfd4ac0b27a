#include "radio/serial_keying.h"

#include <fcntl.h>

#include <cstdlib>
#include <filesystem>

#include "console/files_test_host.h"
#include "tests/support/pseudo_terminal.h"

namespace {

namespace fs = std::filesystem;

// A pty stands in for the console: opened, it would key (or fault on its
// missing modem lines); named by the kernel's list, it is never opened.
class SystemConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    set_working_folder(folder_.path());
    ASSERT_TRUE(terminal_.is_open());
    folder_.put("active", "tty0 " + terminal_.path().substr(std::string("/dev/").size()) + "\n");
    set_console_list_path(folder_.file("active"));
  }
  void TearDown() override {
    set_console_list_path("/sys/class/tty/console/active");
  }
  TempFolder folder_;
  PseudoTerminal terminal_;
};

TEST_F(SystemConsole, TheConsoleIsNeverOpenedForKeyingEvenThroughALink) {
  fs::create_symlink(terminal_.path(), folder_.file("by-id"));
  for (const std::string& path : {terminal_.path(), folder_.file("by-id")}) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(is_system_console(path));
    std::unique_ptr<KeyingDevice> keying = make_serial_keying(1);
    keying->set_path(path);
    EXPECT_FALSE(keying->open());
    EXPECT_FALSE(keying->is_open());
    EXPECT_EQ(keying->fault_text(), path + ": the system console");
    keying->clear_fault();  // tried again: refused again
    EXPECT_FALSE(keying->open());
    EXPECT_EQ(keying->fault_text(), path + ": the system console");
  }
  EXPECT_TRUE(is_system_console("/dev/console"));
  EXPECT_FALSE(is_system_console("/dev/no-such-serial"));
}

TEST_F(SystemConsole, AnotherDeviceIsOpenedAsBefore) {
  set_console_list_path(folder_.file("no-such-list"));
  EXPECT_FALSE(is_system_console(terminal_.path()));
  std::unique_ptr<KeyingDevice> keying = make_serial_keying(1);
  keying->set_path(terminal_.path());
  EXPECT_TRUE(keying->open());  // a pty opens; it only lacks the modem lines
  EXPECT_NE(keying->fault_text(), terminal_.path() + ": the system console");
}

}  // namespace
