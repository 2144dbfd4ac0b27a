// Whole contacts on the simulated clock through the headless runner: the
// key edges the recording keyer wrote are decoded back into text and their
// lengths checked, and every way out of operation leaves the key up.
#include <gtest/gtest.h>

#include "operation/scenario_support.h"

namespace {

using namespace scenario_support;

constexpr double script_start_s = 12 * 3600 + 31 * 60 + 50;  // 12:31:50
double clock_of(double trace_s) { return script_start_s + trace_s; }
constexpr double at_12_32_30 = 12 * 3600 + 32 * 60 + 30;
constexpr double at_12_35_01 = 12 * 3600 + 35 * 60 + 1;
constexpr double at_12_35_05 = 12 * 3600 + 35 * 60 + 5;

TEST(ContactScenario, ScheduleStartOnTheTwoAndAHalfMinuteGrid) {
  ScenarioRun run(scenario("sked_start_2_5_min.script"));
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  EXPECT_TRUE(shows(run.screen("question.txt"), 3, 11, "DO I START? (Y/*)"));
  EXPECT_TRUE(shows(run.screen("waiting.txt"), 1, 2, "waiting for start"));
  EXPECT_TRUE(shows(run.screen("transmitting.txt"), 1, 2, "XMIT PERIOD"));
  auto receiving = run.screen("receiving.txt");
  EXPECT_TRUE(shows(receiving, 1, 2, "RECEIVE PERIOD"));
  EXPECT_TRUE(shows(receiving, 3, 11, "[current message: CQ OH2XX]"));

  std::vector<Edge> edges = run.edges();
  ASSERT_GT(edges.size(), 100u);
  // The lead-in pulse opens the period on its boundary second.
  EXPECT_GE(clock_of(edges.front().at_s), at_12_32_30);
  EXPECT_LT(clock_of(edges.front().at_s), at_12_32_30 + 0.1);
  Decoded decoded = decode(edges);
  EXPECT_TRUE(decoded.faults.empty()) << decoded.faults.front();
  EXPECT_TRUE(near(decoded.lead_in_pulse_s, unit_s));
  // A pause of 3000 units after the pulse, then the identification.
  EXPECT_TRUE(near(edges[2].at_s - edges[1].at_s, 3000 * unit_s));
  const std::string pass = "CQ OH2XX";
  ASSERT_EQ(decoded.text.substr(0, 10), "^DE OH2XX|");
  std::string passes = decoded.text.substr(10);
  int count = int(passes.size() / pass.size());
  EXPECT_GT(count, 150);
  EXPECT_EQ(passes, repeated(pass, count));
  // The period ends after the first pass that finishes in the window.
  double last_up = clock_of(edges.back().at_s);
  EXPECT_FALSE(edges.back().down);
  EXPECT_GE(last_up, at_12_35_01 - 0.01);
  EXPECT_LT(last_up, at_12_35_05);
}

TEST(ContactScenario, F8SwitchesBothWaysAndKeepsThePeriodNumber) {
  ScenarioRun run(scenario("f8_both_ways.script"));
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  auto first = run.screen("first_transmit.txt");
  EXPECT_TRUE(shows(first, 1, 2, "XMIT PERIOD"));
  EXPECT_TRUE(shows(first, 7, 30, " 1 "));
  EXPECT_TRUE(shows(run.screen("receive.txt"), 1, 2, "RECEIVE PERIOD"));
  auto second = run.screen("second_transmit.txt");
  EXPECT_TRUE(shows(second, 1, 2, "XMIT PERIOD"));
  EXPECT_TRUE(shows(second, 7, 30, " 1 "));
  // F8 stops keying after the current letter: only whole letters went out.
  Decoded decoded = decode(run.edges());
  EXPECT_TRUE(decoded.faults.empty()) << decoded.faults.front();
  EXPECT_EQ(decoded.text.find('#'), std::string::npos) << decoded.text;
  EXPECT_FALSE(run.edges().back().down);
  // The period record of the F8 end, then the abort record of Esc.
  std::string log = run.log();
  EXPECT_NE(log.find(" p1  T CQ OH2XX"), std::string::npos) << log;
  EXPECT_NE(log.find("PROGRAM ABORTED @"), std::string::npos) << log;
}

// A schedule taken with F8 in the editor opened from the start question:
// the partner without "/", the schedule's speed and summary line, and the
// first period on the schedule's time, and the schedule's band in the ADIF
// record.
TEST(ContactScenario, AScheduleTakenFromTheEditorStartsOnItsTime) {
  StationFolder station(example_setup("TEXT"));
  station.put("MS_SKED", "\"12-08.1232\",\"DL1ABC/P\",\"144.1\",2000,1000,\"S\",\"JO40MM sked\"\r\n");
  ScriptRun result = run_script(station,
      "at 1995-08-12 12:31:00\ntrace keying keying.txt\nkey C\nkey Enter\nkey Insert\n"
      "wait 1\nkey F8\nwait 1\nkey Y\nwait 1\nscreen waiting.txt\nwait 95\nkey Esc\n");
  ASSERT_EQ(result.exit_code, 0) << result.errors;
  auto waiting = read_screen(station.file("waiting.txt"));
  EXPECT_TRUE(shows(waiting, 1, 2, "waiting for start"));
  EXPECT_TRUE(shows(waiting, 1, 40, "DL1ABCP"));
  EXPECT_TRUE(shows(waiting, 3, 11, "DL1ABCP OH2XX"));
  EXPECT_TRUE(shows(waiting, 8, 10, " 2000"));
  EXPECT_TRUE(shows(waiting, 24, 2, "12-08.1232 DL1ABC/P 144.1 2000 1000 S JO40MM sked"));
  std::vector<Edge> edges = key_edges(read_file(station.file("keying.txt")));
  ASSERT_FALSE(edges.empty());
  double first_edge = 12 * 3600 + 31 * 60 + edges.front().at_s;
  EXPECT_GE(first_edge, 12 * 3600 + 32 * 60);
  EXPECT_LT(first_edge, 12 * 3600 + 32 * 60 + 0.1);
  EXPECT_FALSE(edges.back().down);
  // The first period was logged, so Esc closed a contact: its ADIF record
  // knows the schedule's band and the note's locator.
  std::string adif = read_file(station.file("ms_log.adi"));
  for (const char* field : {"<CALL:7>DL1ABCP", "<FREQ:5>144.1", "<BAND:2>2m",
                            "<GRIDSQUARE:6>JO40MM", "<TIME_ON:6>123200"})
    EXPECT_NE(adif.find(field), std::string::npos) << field << " in " << adif;
}

// A schedule line written by hand with a one-digit month sorts as 12 August
// 12:32, but its time's digits do not stand where they belong: it hands over
// no start time, so nothing shows or warns of a start the clock never meets.
TEST(ContactScenario, AHandWrittenScheduleWithoutItsTimesDigitsHasNoStartTime) {
  StationFolder station(example_setup("TEXT"));
  station.put("MS_SKED", "\"12-8.1232\",\"DL1ABC\",\"144\",2000,1000,\"S\",\"\"\r\n");
  ScriptRun result = run_script(station,
      "at 1995-08-12 12:31:00\nkey C\nkey Enter\nkey Insert\n"
      "wait 1\nkey F8\nwait 1\nkey Y\nwait 1\nscreen waiting.txt\nkey Esc\n");
  ASSERT_EQ(result.exit_code, 0) << result.errors;
  auto waiting = read_screen(station.file("waiting.txt"));
  EXPECT_TRUE(shows(waiting, 1, 2, "waiting for start"));
  EXPECT_TRUE(shows(waiting, 1, 40, "DL1ABC"));
  EXPECT_TRUE(shows(waiting, 9, 2, Text(30, ' ')));
}

// Ctrl+T keys the transmitter for 18 identification dashes, 54 dots.
TEST(ContactScenario, CtrlTKeysATestCarrier) {
  ScenarioRun run("at 1995-08-12 12:31:00\ntrace keying keying.txt\nkey C\nkey Enter\nkey N\n"
                  "key Ctrl+T\nwait 10\nkey Esc\n");
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  std::vector<Edge> edges = run.edges();
  ASSERT_EQ(edges.size(), 2u);
  EXPECT_TRUE(edges[0].down);
  EXPECT_TRUE(near(edges[1].at_s - edges[0].at_s, 54 * id_dot_s));
}

// Every way out of operation leaves the key up, also from inside an element.
TEST(ContactScenario, EveryExitLeavesTheKeyUp) {
  // Operation entered at 12:31:50 with the schedule start 12:32:00, "Y" and
  // CQ; 10.3 s later the lead-in pulse, a pause of 0.18 s and the first
  // 0.3 s of the dash of the "D" of the identification have gone out.
  const std::string opening = "at 1995-08-12 12:31:50\ntrace keying keying.txt\nkey C\n";
  const std::string inside_the_dash = opening +
      "key Up\nkey Enter\ntype 123200\nkey Down\nkey Enter\nkey Y\nkey F6\nwait 10.3\n";
  // The same without a schedule: F8 starts transmitting at once.
  const std::string by_f8 = "key Enter\nkey Y\nkey F6\nkey F8\n";
  struct Case {
    const char* what;
    std::string script;
    bool mid_element;   // the line went up before the element's own end
    const char* logged;
    int exit_code;
    const char* decoded = nullptr;  // all the edges spell, when checked
  };
  const Case cases[] = {
      {"Esc inside the dash", inside_the_dash + "key Esc\n", true, "PROGRAM ABORTED @", 0},
      {"Ctrl+R inside the dash", inside_the_dash + "key Ctrl+R\n", true, "PROGRAM RESTARTED @",
       0},
      {"an exception escaping the program inside the dash (the runner's: a dump it cannot "
       "write)",
       inside_the_dash + "screen /no/such/folder/screen.txt\n", true, nullptr, 2},
      {"E during the identification ends after it", inside_the_dash + "key E\nwait 10\n", false,
       "PROGRAM ABORTED @", 0, "^DE OH2XX"},
      {"QRT time passed at the receive-period start",
       opening + "key Up\nkey Right\nkey Enter\ntype 123200\nkey Left\nkey Down\n" + by_f8 +
           "wait 60\n",
       false, "PROGRAM ABORTED @", 0},
      {"Insert in a receive period, End out of the editor, then Esc",
       opening + by_f8 + "wait 3\nkey F8\nkey Insert\nkey End\nkey Esc\n", false,
       "PROGRAM ABORTED @", 0},
      {"the error trap's end after a failed period record",
       opening + by_f8 + "wait 3\nfail file 53 5\nkey F8\nwait 1\nkey Space\nwait 1\n", false,
       nullptr, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScenarioRun run(c.script);
    EXPECT_EQ(run.result.exit_code, c.exit_code) << run.result.errors;
    std::vector<Edge> edges = run.edges();
    ASSERT_GE(edges.size(), 4u);
    EXPECT_FALSE(edges.back().down);
    int downs = 0;
    for (const Edge& e : edges) downs += e.down ? 1 : -1;
    EXPECT_EQ(downs, 0);
    Decoded decoded = decode(edges);
    if (c.mid_element) {
      // The last element was cut: a length of no sender, inside the identification.
      ASSERT_EQ(decoded.faults.size(), 1u) << decoded.text;
      EXPECT_EQ(std::string("^DE OH2XX").find(decoded.text), 0u) << decoded.text;
      double last_on = edges.back().at_s - edges[edges.size() - 2].at_s;
      EXPECT_LT(last_on, 3 * id_dot_s);
    } else {
      EXPECT_TRUE(decoded.faults.empty()) << decoded.faults.front();
    }
    if (c.decoded) {
      EXPECT_EQ(decoded.text, c.decoded);
    }
    if (c.logged) {
      EXPECT_NE(run.log().find(c.logged), std::string::npos) << run.log();
    }
  }
}

}  // namespace
