// Test-only stand-ins for the file and device tests: a host that records
// what reaches it and fails on request, and an error trap that records the
// numbers it sees and retries a set number of times.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/host.h"

class FaultingHost : public Host {
 public:
  std::map<Text, std::deque<int>> faults;  // per operation, taken one per attempt
  std::vector<Text> file_operations;       // every operation asked about
  std::deque<int> print_results;           // taken one per print; 0 when empty
  std::vector<Text> printed;
  std::vector<Text> commands;
  int command_result = 0;

  double ut_epoch_seconds() override { return 0; }
  int64_t monotonic_us() override { return 0; }
  void idle() override {}
  void wait_until(int64_t) override {}
  void tone(int, double) override {}
  void bell() override {}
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
  void TearDown() override {
    close_all_files();
    install_error_trap(nullptr);
  }
};
