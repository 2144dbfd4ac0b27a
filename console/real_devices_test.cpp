#include "console/real_devices.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Runs each test in a fresh folder, as the program runs in its station folder.
class RealDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    folder_ = fs::temp_directory_path() / ("vexlo_devices_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    fs::current_path(folder_);
  }
  void TearDown() override {
    set_printer_command("");
    fs::current_path(previous_);
    fs::remove_all(folder_);
  }
  static std::string contents(const std::string& name) {
    std::ifstream file(name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  fs::path previous_, folder_;
};

TEST_F(RealDevices, PrinterFallsBackToAFileWhenThereIsNoSpooler) {
  const char* path = std::getenv("PATH");
  std::string saved = path ? path : "";
  ::setenv("PATH", "/nonexistent", 1);
  EXPECT_EQ(print_bytes("\x0E  LINE ONE\r\n"), 0);
  EXPECT_EQ(print_bytes("LINE TWO\r\n"), 0);
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(contents("printer.out"), "\x0E  LINE ONE\r\nLINE TWO\r\n");
}

TEST_F(RealDevices, PrinterCommandReceivesTheBytesAndItsFailureIsADeviceFault) {
  set_printer_command("cat >> listing.txt");
  EXPECT_EQ(print_bytes(std::string("A\x1B:\0B", 5)), 0);
  EXPECT_EQ(contents("listing.txt"), std::string("A\x1B:\0B", 5));
  set_printer_command("exit 1");
  EXPECT_EQ(print_bytes("X"), error::device_fault);
  EXPECT_FALSE(fs::exists("printer.out"));
}

TEST_F(RealDevices, CommandsRunThroughTheShellAndReturnTheirStatus) {
  EXPECT_EQ(run_host_command("echo hello > out.txt && exit 3"), 3);
  EXPECT_EQ(contents("out.txt"), "hello\n");
  EXPECT_EQ(run_host_command("true"), 0);
}

}  // namespace
