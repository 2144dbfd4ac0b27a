#include <filesystem>
#include <stdexcept>

#include "console/file_access.h"
#include "console/files_test_host.h"

namespace {

using DevicesTest = DeviceTest;

TEST_F(DevicesTest, PrinterFaultIsTrappedAndTheSameBytesAreSentAgain) {
  stand_in->print_results = {error::device_fault, error::out_of_paper};
  trap.retries_left = 2;
  printer_write("OH5IY 1000\r\n");
  EXPECT_EQ(trap.errors, (std::vector<int>{error::device_fault, error::out_of_paper}));
  // Two failed attempts and one good one make three copies, as each attempt passes the whole text
  // to the host.
  EXPECT_EQ(stand_in->printed, std::vector<Text>(3, "OH5IY 1000\r\n"));
}

TEST_F(DevicesTest, ShellRunsTheCommandThroughTheHost) {
  stand_in->command_result = 4;
  EXPECT_EQ(shell("ted ms_log"), 4);
  EXPECT_EQ(stand_in->commands, std::vector<Text>{"ted ms_log"});
}

TEST_F(DevicesTest, ChangeDirectoryMovesTheWorkingFolderAndAMissingOneIsPathNotFound) {
  namespace fs = std::filesystem;
  TempFolder folder;
  fs::create_directory(folder.file("msdata"));
  folder.put("plain", "");
  fs::path process_folder = fs::current_path();
  change_directory(folder.path());
  change_directory("msdata");
  EXPECT_EQ(working_folder(), folder.file("msdata"));
  change_directory("..");
  EXPECT_EQ(working_folder(), folder.path());
  trap.retries_left = 1;
  EXPECT_THROW(change_directory("nothing"), TrapEnded);
  EXPECT_THROW(change_directory("plain"), TrapEnded);
  // The single retry is spent on "nothing", which fails twice; "plain" then fails once, making
  // three errors.
  EXPECT_EQ(trap.errors, (std::vector<int>{error::path_not_found, error::path_not_found,
                                           error::path_not_found}));
  EXPECT_EQ(working_folder(), folder.path()) << "a failed change stays where it was";
  // The root has no parent, so ".." must leave it at "/".
  change_directory("/");
  change_directory("..");
  EXPECT_EQ(working_folder(), "/");
  set_working_folder(folder.file("msdata"));  // a saved folder put back
  EXPECT_EQ(working_folder(), folder.file("msdata"));
  // Only the console's own folder setting moves; the process's directory is untouched.
  EXPECT_EQ(fs::current_path(), process_folder);
}

TEST_F(DevicesTest, FreeMemoryNeverClaimsMoreThanA16BitProgramCouldHold) {
  long bytes = free_memory_bytes();
  EXPECT_GT(bytes, 2000);  // this machine is not short of memory
  EXPECT_LE(bytes, 65535);
}

TEST(ErrorTrap, WithoutAnInstalledTrapAnErrorEndsWithItsNumber) {
  install_error_trap(nullptr);
  try {
    raise_error(error::disk_not_ready);
    FAIL() << "raise_error returned";
  } catch (const std::runtime_error& failure) {
    EXPECT_NE(Text(failure.what()).find("71"), Text::npos) << failure.what();
  }
}

}  // namespace
