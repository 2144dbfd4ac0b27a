// The runner's injected file faults: one named operation can be made to fail.
#include "console/files_test_host.h"
#include "console/headless_host.h"

namespace {

class InjectedFileFaults : public DeviceTest {
 protected:
  void run_on(const std::string& script) { set_host(make_headless_host(script + "wait 100000\n")); }
  TempFolder folder;
};

// The close is the write's flush, fsync and rename: a fault there leaves the
// old file whole while the trap waits, and the retry puts the new one in place.
TEST_F(InjectedFileFaults, AFaultAtTheCloseKeepsTheOldFileUntilTheRetry) {
  static const TempFolder* seen_folder;
  static std::vector<std::string> seen_while_trapped;
  seen_folder = &folder;
  seen_while_trapped.clear();
  folder.put("MS_SKED", "\"old\"\r\n");
  run_on("fail file 70 1 close\n");
  host().step();
  trap.retries_left = 1;
  trap.on_retry = [] { seen_while_trapped.push_back(seen_folder->contents("MS_SKED")); };
  open_file(1, folder.file("MS_SKED"), FileMode::output);
  write_record(1, {"new", 1.0});
  close_file(1);
  EXPECT_EQ(trap.errors, std::vector<int>{error::permission_denied});
  EXPECT_EQ(seen_while_trapped, std::vector<std::string>{"\"old\"\r\n"});
  EXPECT_EQ(folder.contents("MS_SKED"), "\"new\",1\r\n");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"MS_SKED"});
}

TEST_F(InjectedFileFaults, WithoutAnOperationTheNextOperationsFail) {
  folder.put("in", "1\r\n");
  run_on("fail file 72 2\n");
  host().step();
  trap.retries_left = 2;
  open_file(1, folder.file("in"), FileMode::input);
  EXPECT_EQ(read_number_item(1), 1);
  EXPECT_EQ(trap.errors, (std::vector<int>{error::media_error, error::media_error}));
}

}  // namespace
