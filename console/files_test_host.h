// Test-only stand-ins shared by the tests of every folder: a fresh temporary
// folder, a host that records what reaches it and fails on request, and an
// error trap that records the numbers it sees and retries a set number of
// times. The console itself is reset before every test (test_support.h).
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/host.h"
#include "console/test_support.h"

// A new folder under the system's temporary folder, removed with all it
// holds when the object goes.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vexlo-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void put(const std::string& name, const std::string& bytes) const {
    std::ofstream(file(name), std::ios::binary) << bytes;
  }
  std::string contents(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  // The names in the folder, hidden ones too.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
      found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
  }

 private:
  std::string path_;
};

// A command line run by the shell, its standard output and error kept in
// the folder: its exit code (-1 when it did not exit) and the two texts.
struct ProgramRun {
  int exit_code = -1;
  std::string out, errors;
};
inline ProgramRun run_program(const TempFolder& folder, const std::string& command) {
  std::string redirected = command + " >" + folder.file("out.txt") + " 2>" + folder.file("errors.txt");
  int status = std::system(redirected.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, folder.contents("out.txt"),
          folder.contents("errors.txt")};
}

class FaultingHost : public SimulatedHost {
 public:
  std::map<Text, std::deque<int>> faults;  // per operation, taken one per attempt
  std::vector<Text> file_operations;       // every operation asked about
  std::deque<int> print_results;           // taken one per print; 0 when empty
  std::vector<Text> printed;
  std::vector<Text> commands;
  int command_result = 0;

  int print(const Text& bytes) override {
    printed.push_back(bytes);
    return take(print_results);
  }
  int run_command(const Text& command_line) override {
    commands.push_back(command_line);
    return command_result;
  }
  int file_fault(const Text& operation) override {
    file_operations.push_back(operation);
    return take(faults[operation]);
  }

 private:
  static int take(std::deque<int>& queue) {
    if (queue.empty()) return 0;
    int value = queue.front();
    queue.pop_front();
    return value;
  }
};

// What the trap saw. It retries while retries_left > 0, then ends the
// operation by throwing TrapEnded; before each retry it runs on_retry, so a
// test can mend the cause the way an operator would.
struct TrapRecord {
  std::vector<int> errors;
  int retries_left = 0;
  void (*on_retry)() = nullptr;
};
inline TrapRecord trap;
struct TrapEnded {
  int error_number;
};

inline void recording_trap(int error_number) {
  trap.errors.push_back(error_number);
  if (trap.retries_left == 0) throw TrapEnded{error_number};
  --trap.retries_left;
  if (trap.on_retry) trap.on_retry();
}

// Installs a fresh FaultingHost and the recording trap for each test.
class DeviceTest : public ::testing::Test {
 protected:
  FaultingHost* stand_in = nullptr;

  void SetUp() override {
    auto fresh = std::make_unique<FaultingHost>();
    stand_in = fresh.get();
    set_host(std::move(fresh));
    trap = TrapRecord{};
    install_error_trap(recording_trap);
  }
};
