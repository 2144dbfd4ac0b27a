// The period sequencer's rules through the headless runner: manual mode,
// the sounds of one-minute periods, the schedule alarm, the identification
// rule for Finnish calls, the transmit period over midnight, the seven-second
// guard at the end windows and a test carrier keyed inside a transmission.
#include <gtest/gtest.h>

#include <limits>

#include "operation/operation.h"
#include "operation/scenario_support.h"

namespace {

using namespace scenario_support;

constexpr double tick_s = 1 / 18.2;

// The first edge at or after the time, or the edges' end.
size_t first_edge_from(const std::vector<Edge>& edges, double at_s) {
  size_t i = 0;
  while (i < edges.size() && edges[i].at_s < at_s) ++i;
  return i;
}

// The end of the keying that goes on from the edge: the first up edge
// followed by a silence of more than a second.
double keying_end_s(const std::vector<Edge>& edges, size_t from) {
  for (size_t i = from; i + 1 < edges.size(); ++i)
    if (!edges[i].down && edges[i + 1].at_s - edges[i].at_s > 1) return edges[i].at_s;
  return edges.empty() ? 0 : edges.back().at_s;
}

TEST(ManualMode, NoClockBoundaryStartsOrEndsAPeriod) {
  // Transmitting from 12:30:40 over the boundaries of 12:32:30 and 12:35:00
  // and their end windows, then listening over those of 12:37:30 and 12:40:00.
  ScenarioRun run(station_with({{14, "OFF"}}),
                  "at 1995-08-12 12:30:40\ntrace keying keying.txt\nkey C\nkey Enter\nkey Y\n"
                  "key F6\nkey F8\nwait 250\nscreen transmit.txt\nkey F8\nwait 200\n"
                  "screen receive.txt\nkey Esc\n");
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  auto transmit = run.screen("transmit.txt");
  EXPECT_TRUE(shows(transmit, 1, 2, "XMIT PERIOD"));
  EXPECT_TRUE(shows(transmit, 9, 42, " Automatic period sequencer OFF"));
  EXPECT_TRUE(shows(run.screen("receive.txt"), 1, 2, "RECEIVE PERIOD"));
  std::vector<Edge> edges = run.edges();
  ASSERT_FALSE(edges.empty());
  double end_s = keying_end_s(edges, 0);
  EXPECT_GT(end_s, 258) << "keyed without a break until F8";
  EXPECT_EQ(edges.back().at_s, end_s) << "nothing keyed after F8";
  std::string log = run.log();
  EXPECT_NE(log.find(" p1  T CQ OH2XX\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find(" p2 "), std::string::npos) << log;
}

// With one-minute periods every transmit period starts with a 600 Hz beep
// of three ticks and ends with the end signal.
TEST(OneMinutePeriods, StartBeepAndEndSignal) {
  ScenarioRun run(station_with({{7, "1"}}),
                  "at 1995-08-12 12:30:50\ntrace keying keying.txt\ntrace sound sound.txt\n"
                  "key C\nkey Enter\nkey N\nkey F6\nkey F8\nwait 200\nkey Esc\n");
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  // The tones at 600 Hz and the pauses between them, in ticks.
  std::vector<Tone> sounds = run.sounds();
  struct Signal {
    double at_s;
    std::vector<int> ticks;  // negative: a pause
  };
  std::vector<Signal> signals;
  // A signal: a 600 Hz tone and the 600 Hz tones and pauses right after it.
  for (size_t i = 0; i < sounds.size(); ++i) {
    const Tone& tone = sounds[i];
    int ticks = static_cast<int>(std::lround(tone.length_s / tick_s));
    bool joined = !signals.empty() && i > 0 &&
                  std::fabs(sounds[i - 1].at_s + sounds[i - 1].length_s - tone.at_s) < 1e-3 &&
                  (sounds[i - 1].hz == 600 || sounds[i - 1].hz == pause_hz);
    bool continues = joined && (tone.hz == 600 || (tone.hz == pause_hz && i + 1 < sounds.size() &&
                                                   sounds[i + 1].hz == 600));
    if (continues) signals.back().ticks.push_back(tone.hz == 600 ? ticks : -ticks);
    else if (tone.hz == 600) signals.push_back({tone.at_s, {ticks}});
  }
  const std::vector<int> start = {3}, end = {3, -1, 1, -1, 3};
  // Receiving from 12:30:50; transmitting from 12:31:00 and 12:33:00, each
  // ended in the first seconds of the next minute.
  ASSERT_EQ(signals.size(), 4u);
  const double expected_from_s[] = {10, 71, 130, 191};
  const std::vector<int>* expected[] = {&start, &end, &start, &end};
  std::vector<Edge> edges = run.edges();
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(signals[i].ticks, *expected[i]);
    EXPECT_GE(signals[i].at_s, expected_from_s[i]);
    EXPECT_LT(signals[i].at_s, expected_from_s[i] + 4);
  }
  // The lead-in pulse follows the start beep.
  size_t first = first_edge_from(edges, 10);
  ASSERT_LT(first, edges.size());
  EXPECT_GE(edges[first].at_s, signals[0].at_s + 3 * tick_s - tolerance_s);
  EXPECT_LT(edges[first].at_s, signals[0].at_s + 3 * tick_s + 0.01);
}

// A schedule start of 12:40:00 warns from 12:35:00: "HIT SPACEBAR!" in the
// colour of the seconds' last digit + 4, with the alarm tones, until the
// space bar.
TEST(ScheduleAlarm, FromTheWarningTimeUntilTheSpaceBar) {
  ScenarioRun run("at 1995-08-12 12:34:50\ntrace sound sound.txt\nkey C\nkey Up\nkey Enter\n"
                  "type 124000\nkey Down\nkey Enter\nkey N\nkey F6\nwait 8\nscreen before.txt\n"
                  "wait 2.5\nscreen second_0.txt\npng second_0.png\nwait 3\nscreen second_3.txt\n"
                  "png second_3.png\nkey Space\nwait 2\nscreen stopped.txt\nkey PgUp\nkey Enter\n"
                  "key Esc\n");
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  EXPECT_TRUE(shows(run.screen("before.txt"), 14, 50, Text(13, ' ')));
  // The colour of the pass that read the clock; the clock shown may be a
  // second on when the png catches the next pass in its tones.
  for (const char* moment : {"second_0", "second_3"}) {
    SCOPED_TRACE(moment);
    auto screen = run.screen(std::string(moment) + ".txt");
    EXPECT_TRUE(shows(screen, 14, 50, "HIT SPACEBAR!"));
    int digit = screen_text(screen, 1, 79, 79)[0] - '0';
    int colour = cell_foreground(run.station.file(std::string(moment) + ".png"), 14, 50);
    EXPECT_TRUE(colour == digit + 4 || colour == (digit + 9) % 10 + 4) << colour << " " << digit;
  }
  EXPECT_TRUE(shows(run.screen("stopped.txt"), 14, 50, Text(17, ' ')));
  std::vector<double> alarm_s;
  double marker_s = 0;  // the bell of the set-time entry abandoned after the stop
  for (const Tone& tone : run.sounds()) {
    if (tone.hz == 1600) alarm_s.push_back(tone.at_s);
    if (tone.what == "beep") marker_s = tone.at_s;
  }
  ASSERT_GT(alarm_s.size(), 4u);
  EXPECT_GE(alarm_s.front(), 10.0);  // 12:35:00
  EXPECT_LT(alarm_s.front(), 10.5);
  EXPECT_GT(marker_s - alarm_s.back(), 1.5) << "the space bar stops it";
}

// The warning follows the start time operation has now: a start of 12:40:00
// cleared by Ctrl+R, before its warning or while it sounds, warns of nothing
// more; a start of 12:50:00 set after it warns from 12:45:00. The script
// starts at 12:34:00.
TEST(ScheduleAlarm, FollowsTheCurrentStartTime) {
  auto operation_with_start = [](const std::string& hhmmss) {
    return "key C\nkey Up\nkey Enter\ntype " + hhmmss + "\nkey Down\nkey Enter\nkey N\nkey F6\n";
  };
  const std::string opening =
      "at 1995-08-12 12:34:00\ntrace sound sound.txt\n" + operation_with_start("124000");
  const std::string again_without_start = "key Ctrl+R\nkey C\nkey Enter\nkey N\nkey F6\n";
  constexpr double no_end = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::string script;
    double alarm_from_s;   // trace seconds of the first alarm tone; 0: none
    double alarm_until_s;  // no alarm tone after this
  };
  const Case cases[] = {
      {"Ctrl+R before the warning", opening + "wait 5\n" + again_without_start + "wait 80\n", 0,
       0},
      {"Ctrl+R while it sounds", opening + "wait 65\n" + again_without_start + "wait 20\n", 60,
       67},
      {"a new start after Ctrl+R",
       opening + "wait 5\nkey Ctrl+R\n" + operation_with_start("125000") + "wait 660\n", 660,
       no_end},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScenarioRun run(c.script + "screen after.txt\nkey Esc\n");
    ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
    auto after = run.screen("after.txt");
    EXPECT_TRUE(shows(after, 1, 2, "waiting for start"));
    std::vector<double> alarm_s;
    for (const Tone& tone : run.sounds())
      if (tone.hz == 1600) alarm_s.push_back(tone.at_s);
    if (c.alarm_from_s == 0) {
      EXPECT_TRUE(alarm_s.empty()) << "first alarm tone at " << alarm_s.front();
      EXPECT_FALSE(shows(after, 14, 50, "HIT SPACEBAR!"));
      continue;
    }
    ASSERT_FALSE(alarm_s.empty());
    EXPECT_GE(alarm_s.front(), c.alarm_from_s);
    EXPECT_LT(alarm_s.front(), c.alarm_from_s + 0.5);
    EXPECT_LT(alarm_s.back(), c.alarm_until_s);
  }
}

// A Finnish call without an identification: the two lines, a key, and the
// program starts again at the title without entering operation.
TEST(IdentificationRule, AFinnishCallNeedsAnIdentification) {
  struct Case {
    const char* my_call;
    const char* cw_id;
    bool refused;
  };
  const Case cases[] = {{"OH2XX", "-", true},
                        {"oh2xx", "-", true},
                        {"OJ0W", "-", true},
                        {"OH2XX", "OH2XX", false},
                        {"DL1XX", "-", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.my_call) + " " + c.cw_id);
    ScenarioRun run(station_with({{5, c.my_call}, {6, c.cw_id}}),
                    "at 1995-08-12 12:30:40\ntrace keying keying.txt\nkey C\nkey Enter\n"
                    "screen entered.txt\nkey Space\nscreen after.txt\nkey Esc\n");
    ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
    auto entered = run.screen("entered.txt");
    EXPECT_EQ(shows(entered, 1, 1, " NO ID = EI SALLITTU TOIMINTO SUOMESSA! (RAM 6.15 b)"),
              c.refused);
    if (c.refused) {
      EXPECT_TRUE(shows(entered, 2, 1, Text(80, ' ')));
      EXPECT_TRUE(shows(entered, 3, 1, " nopeussuositus maksimi 80mki/min saatu THK:lta"));
      auto after = run.screen("after.txt");
      std::string all;
      for (const std::string& line : after) all += line;
      EXPECT_NE(all.find("MS CW <C>"), std::string::npos) << "the title menu again";
    } else {
      EXPECT_TRUE(shows(entered, 3, 11, "DO I START? (Y/*)"));
    }
    for (const Edge& edge : run.edges()) EXPECT_FALSE(edge.down);
  }
}

TEST(MidnightStamp, AStartAfter86390StampsZero) {
  EXPECT_EQ(transmit_start_stamp(86390), 86390);
  EXPECT_EQ(transmit_start_stamp(86390.5f), 0);
  EXPECT_EQ(transmit_start_stamp(86399.9f), 0);
  EXPECT_EQ(transmit_start_stamp(45150), 45150);
  // The guard counts the seven seconds from the stamp.
  EXPECT_TRUE(within_end_guard(45153, 45150));
  EXPECT_FALSE(within_end_guard(45157, 45150));
  EXPECT_FALSE(within_end_guard(45150, 45150));
  // Stamped 0 at 23:59:58: the rest of the day is not guarded, the first
  // seconds of the new one are, as after any other boundary.
  EXPECT_FALSE(within_end_guard(86399, transmit_start_stamp(86398)));
  EXPECT_TRUE(within_end_guard(2, transmit_start_stamp(86398)));
}

// Started by F8 at 23:59:58 without an identification, the transmit period
// is not ended in the window after midnight but in the one after 00:02:30.
TEST(MidnightStamp, APeriodStartedJustBeforeMidnightRunsToTheNextWindow) {
  ScenarioRun run(station_with({{5, "DL1XX"}, {6, "-"}}),
                  "at 1995-08-12 23:59:40\ntrace keying keying.txt\nkey C\nkey Enter\nkey Y\n"
                  "key F6\nwait 18\nkey F8\nwait 180\nkey Esc\n");
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  std::vector<Edge> edges = run.edges();
  ASSERT_FALSE(edges.empty());
  EXPECT_GE(edges.front().at_s, 18);
  EXPECT_LT(edges.front().at_s, 20);  // before midnight
  double end_s = keying_end_s(edges, 0);
  EXPECT_GE(end_s, 20 + 151);  // 00:02:31
  EXPECT_LT(end_s, 20 + 155);
}

// One-minute periods, F8 three seconds before a boundary: the guard (or the
// midnight stamp 0, which guards the first seconds of the day) keeps the
// end window just after it from ending the period, and a pass that runs
// through that window must not be cut there either: the period runs on to
// the next boundary's window. The last case has no identification and a
// ten-second pass that begins before midnight.
TEST(EndGuard, APeriodStartedJustBeforeABoundaryRunsToTheNextWindow) {
  struct Case {
    const char* what;
    const char* at;  // 12 s before F8
    double f8_day_s;
    std::vector<std::pair<int, std::string>> station;
    const char* message_keys;
  };
  const std::string long_text = "key F7\ntype OH2XX DL1YY 26 26 OH2XX DL1YY 26 26 OH2XX\nkey Enter\n";
  const Case cases[] = {
      {"the guard", "14:00:45", 14 * 3600 + 57, {{7, "1"}, {8, "1000"}}, "key F6\n"},
      {"the midnight stamp", "23:59:45", 86397, {{7, "1"}, {8, "1000"}}, "key F6\n"},
      {"the midnight stamp, a long pass", "23:59:45", 86397,
       {{5, "DL1XX"}, {6, "-"}, {7, "1"}, {8, "300"}}, long_text.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScenarioRun run(station_with(c.station),
                    std::string("at 1995-08-12 ") + c.at + "\nkey C\nkey Enter\nkey Y\n" +
                        c.message_keys + "trace keying keying.txt\nwait 10.1\nkey F8\n"
                        "wait 75\nkey Esc\n");
    ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
    std::vector<Edge> edges = run.edges();
    ASSERT_FALSE(edges.empty());
    const double trace_start_s = c.f8_day_s - 12;
    double f8_s = trace_start_s + edges.front().at_s;
    ASSERT_GE(f8_s, c.f8_day_s) << "F8 came early";
    ASSERT_LT(f8_s, c.f8_day_s + 0.5) << "F8 came late";
    double end_s = trace_start_s + keying_end_s(edges, 0);
    const double next_window_open_s = c.f8_day_s + 3 + 60 + 1, longest_letter_s = 0.5;
    EXPECT_GE(end_s, next_window_open_s) << "ended at the first boundary";
    EXPECT_LT(end_s, next_window_open_s + 4 + longest_letter_s);
  }
}

// Ctrl+T during a transmission keys its carrier between two letters, apart
// from both, wherever in the message it comes.
TEST(TestCarrier, InsideATransmissionItStandsApart) {
  for (const char* wait_s : {"2.1", "2.3", "2.5", "2.7"}) {
    SCOPED_TRACE(wait_s);
    ScenarioRun run("at 1995-08-12 12:30:40\ntrace keying keying.txt\nkey C\nkey Enter\nkey Y\n"
                    "key F6\nkey F8\nwait " + std::string(wait_s) +
                    "\nkey Ctrl+T\nwait 10\nkey F8\nwait 1\nkey Esc\n");
    ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
    std::vector<Edge> edges = run.edges();
    size_t carrier = 0;
    for (size_t i = 0; i + 1 < edges.size(); ++i)
      if (edges[i].down && near(edges[i + 1].at_s - edges[i].at_s, 54 * id_dot_s)) carrier = i;
    ASSERT_GT(carrier, 0u);
    ASSERT_LT(carrier + 2, edges.size());
    EXPECT_GT(edges[carrier].at_s - edges[carrier - 1].at_s, 2 * message_dot_s);
    EXPECT_GT(edges[carrier + 2].at_s - edges[carrier + 1].at_s, 2 * message_dot_s);
    std::vector<Edge> around(edges.begin(), edges.begin() + carrier);
    around.insert(around.end(), edges.begin() + carrier + 2, edges.end());
    Decoded decoded = decode(around);
    EXPECT_EQ(decoded.text.find('#'), std::string::npos) << decoded.text;
  }
}

}  // namespace
