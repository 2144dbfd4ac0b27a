// What goes wrong around the keying line, through the headless runner: a
// device that fails mid-transmission, a message pass longer than the end
// window, the function keys after F8 closed an entry, and the runner's keys
// during a long test mark.
#include <gtest/gtest.h>

#include "operation/scenario_support.h"

namespace {

using namespace scenario_support;

size_t count_of(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The trace lines after the one that holds the text.
std::string trace_after(const std::string& trace, const std::string& text) {
  size_t at = trace.find(text);
  return at == std::string::npos ? "" : trace.substr(trace.find('\n', at) + 1);
}

TEST(KeyingFault, ShowsLogsAndStopsKeyingUntilF8) {
  // Transmitting from 12:30:41; the adapter goes at 12:30:44, the period
  // ends at the window after 12:32:30, F8 at about 12:33:17 transmits again.
  ScenarioRun run("at 1995-08-12 12:30:40\ntrace keying keying.txt\nkey C\nkey Enter\nkey Y\n"
                  "key F6\nkey F8\nwait 3\nfail keying\nwait 3\nscreen fault.txt\n"
                  "wait 150\nscreen receive.txt\nkey F8\nwait 3\nscreen again.txt\nkey Esc\n");
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  const std::string shown = "KEYING FAULT: /dev/ttyS0: Input/output error";
  EXPECT_TRUE(shows(run.screen("fault.txt"), 24, 2, shown));
  auto receive = run.screen("receive.txt");
  EXPECT_TRUE(shows(receive, 1, 2, "RECEIVE PERIOD"));
  EXPECT_TRUE(shows(receive, 24, 2, shown)) << "the redraw keeps it";
  EXPECT_EQ(trim_right(run.screen("again.txt")[23]), "") << "F8 takes it away";

  std::string trace = read_file(run.station.file("keying.txt"));
  EXPECT_EQ(count_of(trace, "fault port 1"), 1u);
  std::string after_fault = trace_after(trace, "fault port 1");
  std::vector<Edge> later = key_edges(after_fault);
  ASSERT_FALSE(later.empty()) << "F8 keys again";
  EXPECT_GT(later.front().at_s, 150) << "nothing keyed between the fault and F8";

  std::string log = run.log();
  EXPECT_NE(log.find("               " + shown + " @12:3"), std::string::npos) << log;
  EXPECT_EQ(count_of(log, "KEYING FAULT"), 1u) << log;
}

TEST(EndWindow, APassLongerThanTheWindowIsCutWhenTheWindowHasGoneBy) {
  // 40 letters at 400 LPM take some 10 s a pass: the transmission started at
  // 12:30:40 must end by the end of the window after 12:32:30 (110 s on).
  ScenarioRun run(station_with({{8, "400"}}),
                  "at 1995-08-12 12:30:40\ntrace keying keying.txt\nkey C\nkey Enter\nkey Y\n"
                  "key F7\ntype OH2XX DL1YY 26 26 OH2XX DL1YY 26 26 OH2XX\nkey Enter\nkey F8\n"
                  "wait 200\nscreen receive.txt\nkey Esc\n");
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  std::vector<Edge> edges = run.edges();
  ASSERT_FALSE(edges.empty());
  const double window_end_s = 115;
  const double longest_letter_s = 0.3;
  EXPECT_FALSE(edges.back().down);
  EXPECT_GT(edges.back().at_s, window_end_s - 1) << "keyed into the window";
  EXPECT_LT(edges.back().at_s, window_end_s + longest_letter_s) << "ran on past the window";
  EXPECT_TRUE(shows(run.screen("receive.txt"), 1, 2, "RECEIVE PERIOD"));
  EXPECT_NE(run.log().find(" p1  T OH2XX DL1YY"), std::string::npos) << run.log();
}

TEST(FunctionKeys, WorkInTheReceivePeriodThatF8StartsFromAnOpenEntry) {
  // Waiting with "N": F1 opens the call entry (keys off), F8 closes it and
  // starts the receive period; F4 must still set its message.
  ScenarioRun run("at 1995-08-12 12:30:40\nkey C\nkey Enter\nkey N\nkey F6\nkey F1\n"
                  "type G4\nkey F8\nwait 1\nkey F4\nwait 1\nscreen receive.txt\nkey Esc\n");
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  auto screen = run.screen("receive.txt");
  EXPECT_TRUE(shows(screen, 1, 2, "RECEIVE PERIOD"));
  EXPECT_TRUE(shows(screen, 3, 2, "Message: RRRRRRRRXX"));
}

TEST(RunnerKeys, ArriveDuringTheTestMarkAndActWhenItEnds) {
  // At 10 LPM the Ctrl+T mark lasts 32.4 s (12:30:42.8 to 12:31:15.2); Esc
  // and Ctrl+R typed 2 s into it end the program or restart it right at its
  // end, not 2 s after it.
  struct Case {
    const char* key;
    const char* record;
  };
  const Case cases[] = {{"Esc", "PROGRAM ABORTED @12:31:15"},
                        {"Ctrl+R", "PROGRAM RESTARTED @12:31:15"}};
  for (const Case& c : cases) {
    ScenarioRun run(station_with({{12, "10"}}),
                    "at 1995-08-12 12:30:40\ntrace keying keying.txt\nkey C\nkey Enter\nkey N\n"
                    "key F6\nkey F8\nwait 1\nkey Ctrl+T\nwait 2\nkey " +
                        std::string(c.key) + "\nwait 60\n");
    ASSERT_EQ(run.result.exit_code, 0) << c.key << run.result.errors;
    std::vector<Edge> edges = run.edges();
    ASSERT_EQ(edges.size(), 2u) << c.key;
    EXPECT_NEAR(edges[1].at_s - edges[0].at_s, 54 * 9744 * unit_s, tolerance_s) << c.key;
    EXPECT_NE(run.log().find(c.record), std::string::npos) << c.key << "\n" << run.log();
  }
}

}  // namespace
