#include "radio/serial_keying.h"

#include <fcntl.h>

#include <cstdlib>
#include <filesystem>

#include "console/files_test_host.h"

namespace {

namespace fs = std::filesystem;

// A pty stands in for the console: opened, it would key (or fault on its
// missing modem lines); named by the kernel's list, it is never opened.
class SystemConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    set_working_folder(folder_.path());
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    pty_ = ptsname(master_);
    folder_.put("active", "tty0 " + pty_.substr(std::string("/dev/").size()) + "\n");
    set_console_list_path(folder_.file("active"));
  }
  void TearDown() override {
    set_console_list_path("/sys/class/tty/console/active");
    close(master_);
  }
  TempFolder folder_;
  int master_ = -1;
  std::string pty_;
};

TEST_F(SystemConsole, TheConsoleIsNeverOpenedForKeyingEvenThroughALink) {
  fs::create_symlink(pty_, folder_.file("by-id"));
  for (const std::string& path : {pty_, folder_.file("by-id")}) {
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
  EXPECT_FALSE(is_system_console(pty_));
  std::unique_ptr<KeyingDevice> keying = make_serial_keying(1);
  keying->set_path(pty_);
  EXPECT_TRUE(keying->open());  // a pty opens; it only lacks the modem lines
  EXPECT_NE(keying->fault_text(), pty_ + ": the system console");
}

}  // namespace
