/*
 * Exercises printing and shell commands with real processes and files, inside a temporary working
 * folder. A print goes to the set printer command, else to a spooler found on PATH, else to a
 * file, and the tests tell the routes apart by the return value and by what lands in the folder.
 * The printer command is a global that outlives a test, so the fallback test has to run while it
 * is still empty.
 */
#include "console/real_devices.h"

#include <cstdlib>
#include <filesystem>

#include "console/files_test_host.h"

namespace {

namespace fs = std::filesystem;

// Runs each test in a fresh working folder, as the program runs in its
// station folder.
class RealDevices : public ::testing::Test {
 protected:
  void SetUp() override { set_working_folder(folder_.path()); }
  std::string contents(const std::string& name) const { return folder_.contents(name); }
  TempFolder folder_;
};

TEST_F(RealDevices, PrinterFallsBackToAFileWhenThereIsNoSpooler) {
  const char* path = std::getenv("PATH");
  // Copied before setenv changes the variable, since the pointer from getenv need not survive
  // that.
  std::string saved = path ? path : "";
  ::setenv("PATH", "/nonexistent", 1);
  EXPECT_EQ(print_bytes("\x0E  LINE ONE\r\n"), 0);
  EXPECT_EQ(print_bytes("LINE TWO\r\n"), 0);
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(contents("printer.out"), "\x0E  LINE ONE\r\nLINE TWO\r\n");
}

TEST_F(RealDevices, PrinterCommandReceivesTheBytesAndItsFailureIsADeviceFault) {
  set_printer_command("cat >> listing.txt");
  // The length is given because the text holds a NUL, at which a plain literal would end.
  EXPECT_EQ(print_bytes(std::string("A\x1B:\0B", 5)), 0);
  EXPECT_EQ(contents("listing.txt"), std::string("A\x1B:\0B", 5));
  set_printer_command("exit 1");
  EXPECT_EQ(print_bytes("X"), error::device_fault);
  // A failing command is reported and does not fall through to the file.
  EXPECT_FALSE(fs::exists(folder_.file("printer.out")));
}

// More than a pipe holds, so the write meets the closed pipe: without the
// signal held the program would be killed here.
TEST_F(RealDevices, APrintCommandThatStopsReadingIsADeviceFault) {
  const std::string listing(1 << 20, 'x');
  for (const char* command : {"exit 0", "exit 1", "head -c 3 > head.txt"}) {
    set_printer_command(command);
    EXPECT_EQ(print_bytes(listing), error::device_fault) << command;
  }
  EXPECT_EQ(contents("head.txt"), "xxx");
  set_printer_command("cat > all.txt");
  EXPECT_EQ(print_bytes(listing), 0) << "the next print goes through";
  EXPECT_EQ(contents("all.txt").size(), listing.size());
}

TEST_F(RealDevices, CommandsRunThroughTheShellInTheWorkingFolder) {
  EXPECT_EQ(run_host_command("echo hello > out.txt && exit 3"), 3);
  EXPECT_EQ(contents("out.txt"), "hello\n");
  EXPECT_EQ(run_host_command("true"), 0);
  // The apostrophe tests the quoting of the folder for the shell, where it becomes 'it'\''s here'.
  fs::create_directory(folder_.file("it's here"));
  set_working_folder(folder_.file("it's here"));
  EXPECT_EQ(run_host_command("pwd > where.txt"), 0);
  EXPECT_EQ(contents("it's here/where.txt"), folder_.file("it's here") + "\n");
}

}  // namespace
