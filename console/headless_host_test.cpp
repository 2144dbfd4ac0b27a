// The runner's injected file faults: one named operation can be made to
// fail. A part attached to the host: its lines, its clock and its traces.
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

// Claims "probe" lines: "probe" notes the time it runs at, "probe bad" is
// refused as it is read, "probe broken" as it runs. It writes a "sound"
// trace line as it goes, and checks that it hears of each clock move before
// and after it happens.
class ProbePart : public ScriptedPart {
 public:
  explicit ProbePart(ScriptStage& stage) : stage_(stage) {}
  ~ProbePart() override { stage_.record("sound", stage_.now_us(), "probe gone"); }

  std::function<void()> read_line(const ScriptLine& line) override {
    if (line.verb != "probe") return {};
    if (line.rest == "bad") throw BadScriptLine("not a probe");
    if (line.rest == "broken") return [] { throw BadScriptLine("the probe broke"); };
    return [this] { runs_us.push_back(stage_.now_us()); };
  }
  void play_until(int64_t time_us) override {
    if (stage_.now_us() > time_us) ++moves_out_of_order;
    coming_us_ = time_us;
  }
  void clock_moved() override {
    if (stage_.now_us() != coming_us_) ++moves_out_of_order;
  }

  std::vector<int64_t> runs_us;
  int moves_out_of_order = 0;

 private:
  ScriptStage& stage_;
  int64_t coming_us_ = 0;
};

std::shared_ptr<ScriptedPart> make_probe(ScriptStage& stage) {
  return std::make_shared<ProbePart>(stage);
}

std::string refusal_of(const std::function<void()>& run) {
  try {
    run();
  } catch (const std::runtime_error& refusal) {
    return refusal.what();
  }
  return "";
}

TEST(ScriptedPart, RunsItsLinesInTheScriptsOrderOnTheHostsClockAndGoesBeforeItsTraces) {
  TempFolder folder;
  std::shared_ptr<ProbePart> part;
  std::string script = "trace sound " + folder.file("sound") + "\nwait 2\nprobe\nwait 100000\n";
  set_host(make_headless_host(script, [&part](ScriptStage& stage) {
    part = std::make_shared<ProbePart>(stage);
    return part;
  }));
  host().step();  // runs the trace and the first wait at 1 us
  host().wait_until(3'000'000);
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->runs_us, std::vector<int64_t>{2'000'001});
  EXPECT_EQ(part->moves_out_of_order, 0);
  part.reset();
  set_host(make_headless_host("wait 1\n"));
  EXPECT_EQ(folder.contents("sound"), "2.000001 probe gone\n");
}

TEST(ScriptedPart, ItsRefusalsCarryTheLineNumberAndWithoutItItsLinesAreUnknown) {
  EXPECT_EQ(refusal_of([] { make_headless_host("wait 1\nprobe bad\n", make_probe); }),
            "script line 2: not a probe");
  EXPECT_EQ(refusal_of([] { make_headless_host("wait 1\nprobe\n"); }),
            "script line 2: unknown command probe");
  set_host(make_headless_host("probe broken\nwait 1\n", make_probe));
  EXPECT_EQ(refusal_of([] { host().step(); }), "script line 1: the probe broke");
}

}  // namespace
