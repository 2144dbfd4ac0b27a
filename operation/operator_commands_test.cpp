// The operator's entries on the operating screen through the headless
// runner: the line entries of the function keys and their submits, the
// received text, "set time" from the loops, a message changed while it is
// being keyed, and the shorter letter gap after input was served.
#include <gtest/gtest.h>

#include "operation/scenario_support.h"

namespace {

using namespace scenario_support;

// Operation entered at 12:30:40, this station starting, no message yet.
const std::string opening =
    "at 1995-08-12 12:30:40\ntrace keying keying.txt\ntrace sound sound.txt\n"
    "key C\nkey Enter\nkey Y\n";
const std::string partner_dl1abc = "key F1\ntype dl1abc\nkey Enter\n";

int beeps(const std::vector<Tone>& sounds) {
  int count = 0;
  for (const Tone& tone : sounds) count += tone.what == "beep";
  return count;
}

struct Shown {
  int row, column;
  std::string text;
};

TEST(LineEntries, SubmitsAndWhatTheyShowAndSend) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, std::string>> setup;
    std::string keys;
    std::vector<Shown> shown;
    int beeps = 0;
    std::string sent = "";  // the pass keyed after F8, when checked
    int dot_units = 121;    // the message dot it is keyed with
  };
  const Case cases[] = {
      {"F1 takes the partner call in upper case and redraws",
       {},
       partner_dl1abc,
       {{1, 40, "DL1ABC "}, {3, 11, "DL1ABC OH2XX "}, {5, 2, "      "}},
       0,
       "DL1ABC OH2XX"},
      {"F2 repeats the report call_repeats times, complete after two characters",
       {},
       partner_dl1abc + "key F2\ntype 27\n",
       {{3, 11, "DL1ABC OH2XX 272727 "}, {8, 33, "27 "}},
       0,
       "DL1ABC OH2XX 272727"},
      {"F3 with a call ending in R doubles the roger",
       {{5, "OH2XR"}, {15, "2"}},
       partner_dl1abc + "key F2\ntype 26\nkey F3\n",
       {{3, 11, "DL1ABC OH2XR RR26RR26 "}},
       0,
       "DL1ABC OH2XR RR26RR26"},
      {"F3 without a report sends the rogers until the report is typed",
       {{15, "2"}},
       partner_dl1abc + "key F3\n",
       {{3, 11, "DL1ABC OH2XX    "}, {5, 2, "REPORT:?"}},
       0,
       "DL1ABC OH2XX RR"},
      {"F3's report completes it", {{15, "2"}}, partner_dl1abc + "key F3\ntype 26\n",
       {{3, 11, "DL1ABC OH2XX R26R26 "}}},
      {"F2 without a partner is the bell only", {}, "key F2\n", {{5, 2, "        "}}, 1},
      {"F7 with an empty line sends ?", {}, "key F7\nkey Enter\n", {{3, 11, "? "}}, 0, "?"},
      {"F7 ignores keys outside 32-122 and the F keys",
       {},
       "key F7\ntype ab{c~\nkey Up\nkey F6\nkey Backspace\ntype d e\nkey Enter\n",
       {{3, 11, "ABD E "}}},
      {"F9 below 100 gives 1000",
       {},
       "key F6\nkey F9\ntype 50\nkey Enter\n",
       {{8, 2, "speed:... 1000 LPM"}, {8, 42, Text(23, ' ')}},
       0,
       "CQ OH2XX",
       97},
      {"F9 is complete after four characters",
       {},
       "key F6\nkey F9\ntype 1200\n",
       {{8, 2, "speed:... 1200 LPM"}, {8, 42, Text(23, ' ')}},
       0,
       "CQ OH2XX",
       81},
      // The locator test's bell, then the entry's.
      {"F10 refuses an invalid locator and stays open at column 56",
       {},
       partner_dl1abc + "key F10\ntype JOA0MM\ntype JO40M\n",
       {{8, 42, "set locator:"}, {8, 56, "JO40M_"}, {11, 27, "DL "}},
       2},
      {"F10 refuses the own locator with the entry's bell alone",
       {},
       partner_dl1abc + "key F10\ntype kp20le\n",
       {{8, 42, "set locator:"}, {8, 56, "_     "}, {11, 27, "DL "}},
       1},
      {"F10 takes a valid locator after six characters",
       {},
       partner_dl1abc + "key F10\ntype io91wm\n",
       {{11, 27, "IO91WM"}, {8, 42, Text(23, ' ')}, {12, 2, "Bearing:.....  249 °"}}},
      {"F1 forgets the partner's locator and report",
       {},
       partner_dl1abc + "key F10\ntype IO91WM\nkey F2\ntype 26\n" + partner_dl1abc,
       {{11, 27, "DL     "}, {8, 33, "   "}, {12, 2, "Bearing:.....  230 °"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string script = opening + c.keys + "wait 0.2\nscreen entry.txt\n";
    if (!c.sent.empty()) script += "key F8\nwait 16\nkey F8\nwait 1\nkey Esc\n";
    ScenarioRun run(station_with(c.setup), script);
    ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
    auto screen = run.screen("entry.txt");
    for (const Shown& s : c.shown) EXPECT_TRUE(shows(screen, s.row, s.column, s.text));
    EXPECT_EQ(beeps(run.sounds()), c.beeps);
    if (c.sent.empty()) continue;
    Decoded decoded = decode(run.edges(), c.dot_units * unit_s);
    EXPECT_TRUE(decoded.faults.empty()) << decoded.faults.front();
    size_t passes_from = decoded.text.find('|');
    ASSERT_NE(passes_from, std::string::npos) << decoded.text;
    EXPECT_EQ(decoded.text.substr(passes_from + 1, 3 * c.sent.size()), repeated(c.sent, 3));
  }
}

// F8 closes an open entry, except the received text's, which goes on being
// served during the transmit period.
TEST(LineEntries, F8AbandonsAnEntryButNotTheReceivedText) {
  ScenarioRun run(station_with({{14, "OFF"}}),
                  "at 1995-08-12 12:30:40\ntrace keying keying.txt\nkey C\nkey Enter\nkey N\n"
                  "key F6\nkey F7\ntype ab\nkey F8\ntype xy\nkey Enter\nscreen receive.txt\n"
                  "key L\ntype ur\nkey F8\nwait 1\ntype 26\nkey Enter\nwait 1\n"
                  "screen transmit.txt\nkey F8\nwait 1\nkey Esc\n");
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  auto receive = run.screen("receive.txt");
  EXPECT_TRUE(shows(receive, 1, 2, "RECEIVE PERIOD"));
  EXPECT_TRUE(shows(receive, 5, 2, Text(20, ' ')));
  auto transmit = run.screen("transmit.txt");
  EXPECT_TRUE(shows(transmit, 1, 2, "XMIT PERIOD"));
  EXPECT_TRUE(shows(transmit, 3, 11, "CQ OH2XX "));
  EXPECT_TRUE(shows(transmit, 16, 48, "ur26 "));
  EXPECT_NE(run.log().find("\r\n             R ur26\r\n"), std::string::npos) << run.log();
  EXPECT_NE(run.log().find(" p1  T CQ OH2XX\r\n"), std::string::npos) << run.log();
}

// Between message passes the loop looks for "L": a key typed into an open
// entry at that moment belongs to the entry.
TEST(LineEntries, NoKeyIsLostBetweenPassesWhileTransmitting) {
  const std::pair<std::string, Shown> cases[] = {
      {"key F7\ntype abcdefghij\n", {5, 2, "INPUT TEXT: abcdefghij_"}},
      {"key F10\ntype JO40M\n", {8, 42, "set locator:  JO40M_"}},
  };
  for (const auto& [keys, shown] : cases) {
    SCOPED_TRACE(keys);
    ScenarioRun run(opening + partner_dl1abc + "key F8\nwait 15\n" + keys +
                    "wait 1\nscreen typed.txt\nkey Esc\n");
    ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
    EXPECT_TRUE(shows(run.screen("typed.txt"), shown.row, shown.column, shown.text));
  }
}

TEST(ReceivedText, ThirtyTwoCharactersSubmitWithoutEnter) {
  const std::string thirty_one = "abcdefghijklmnopqrstuvwxyz01234";
  ScenarioRun run(opening + "key F6\nkey L\ntype " + thirty_one + "\nscreen open.txt\n" +
                  "type 5\nscreen submitted.txt\npng submitted.png\nkey Esc\n");
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  EXPECT_TRUE(shows(run.screen("open.txt"), 17, 42, "rcvd?:" + thirty_one + "_"));
  auto screen = run.screen("submitted.txt");
  EXPECT_TRUE(shows(screen, 17, 42, Text(38, ' ')));
  EXPECT_TRUE(shows(screen, 16, 48, thirty_one + "5"));
  EXPECT_EQ(cell_foreground(run.station.file("submitted.png"), 16, 48), 2);
}

// Two entries of one receive period: joined by "+" in lower case, the last
// 32 characters on the fifth line, the earlier lines moved up.
TEST(ReceivedText, EntriesOfAPeriodAreJoinedAndLogged) {
  ScenarioRun run(station_with({{14, "OFF"}}),
                  "at 1995-08-12 12:30:40\nkey C\nkey Enter\nkey N\nkey F6\nkey F8\n"
                  "key L\ntype UR\nkey Enter\nclick left 11 50\ntype 26\nkey Enter\n"
                  "screen received.txt\npng received.png\nkey F8\nwait 1\nkey F8\nwait 1\n"
                  "key Esc\n");
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  auto screen = run.screen("received.txt");
  EXPECT_TRUE(shows(screen, 15, 48, "ur "));
  EXPECT_TRUE(shows(screen, 16, 48, "ur+26 "));
  for (int row : {15, 16})
    EXPECT_EQ(cell_foreground(run.station.file("received.png"), row, 48), 2);
  EXPECT_NE(run.log().find("\r\n             R ur+26\r\n"), std::string::npos) << run.log();
}

TEST(ReceivedText, NothingWithTheLogOff) {
  ScenarioRun run(station_with({{13, "OFF"}}),
                  opening + "key F6\nkey L\ntype ab\nclick left 11 50\ntype cd\nkey Enter\n"
                            "screen off.txt\nkey Esc\n");
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  auto screen = run.screen("off.txt");
  EXPECT_TRUE(shows(screen, 17, 42, Text(38, ' ')));
  EXPECT_TRUE(shows(screen, 16, 48, Text(32, ' ')));
  EXPECT_FALSE(std::filesystem::exists(run.station.file("ms_log")));
}

// PgUp in the waiting and the receive loop sets the program's clock; an
// impossible time is refused with the bell and the entry starts again.
TEST(SetTimeFromTheLoops, SixDigitsSetTheClockImpossibleOnesAreRefused) {
  struct Case {
    const char* what;
    std::string to_loop;
  };
  const Case cases[] = {{"waiting", "key F6\n"}, {"receiving", "key F6\nkey F8\nkey F8\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScenarioRun run(opening + c.to_loop + "key PgUp\ntype 240000\nwait 0.2\nscreen refused.txt\n" +
                    "type 126000\nwait 0.2\ntype 123456\nwait 0.2\nscreen set.txt\nkey Esc\n");
    ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
    auto refused = run.screen("refused.txt");
    EXPECT_TRUE(shows(refused, 1, 69, "UT 12:30:"));
    EXPECT_TRUE(shows(refused, 7, 42, "set time"));
    auto set = run.screen("set.txt");
    EXPECT_TRUE(shows(set, 1, 69, "UT 12:34:56"));
    EXPECT_TRUE(shows(set, 7, 42, Text(20, ' ')));
    EXPECT_EQ(beeps(run.sounds()), 2);
  }
}

// A handler replacing the message mid-pass: the pass goes on with the new
// text at its positions, cut to the old length, then whole passes of it;
// the log gets both with the time of the change.
TEST(MessageChange, MidPassTheNewTextFollowsAndIsLogged) {
  const std::string first = "DL1ABC OH2XX", second = "CQ OH2XX";
  ScenarioRun run(opening + partner_dl1abc + "key F8\nwait 5\nkey F6\nwait 5\nkey F8\n"
                  "wait 1\nkey Esc\n");
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  EXPECT_NE(run.log().find(" p1  T " + first + " + 12:30:5"), std::string::npos) << run.log();
  EXPECT_NE(run.log().find(" " + second + "\r\n"), std::string::npos) << run.log();
  Decoded decoded = decode(run.edges());
  EXPECT_TRUE(decoded.faults.empty()) << decoded.faults.front();
  std::string passes = decoded.text.substr(decoded.text.find('|') + 1);
  size_t whole = 0;
  while (passes.compare(whole, first.size(), first) == 0) whole += first.size();
  ASSERT_GT(whole, 0u);
  bool matched = false;
  for (size_t at = 0; at <= first.size() && !matched; ++at) {
    std::string mixed = first.substr(0, at) + (at < second.size() ? second.substr(at) : "");
    std::string rest = passes.substr(whole);
    if (rest.compare(0, mixed.size(), mixed) != 0) continue;
    rest = rest.substr(mixed.size());
    size_t count = rest.size() / second.size();
    matched = count > 3 && rest.substr(0, count * second.size()) == repeated(second, count);
  }
  EXPECT_TRUE(matched) << passes;
}

// While a line entry is open every letter gap is 2.5 dots (5.5 over a word
// space); without one, 2.7 (5.7): plain gaps, then short ones from F7 to
// the Enter that closes the entry, then plain ones again.
TEST(LetterGap, ShorterWhileInputIsServed) {
  ScenarioRun run(opening + "key F6\nkey F8\nwait 3\nkey F7\nwait 3\nkey Enter\nwait 3\n"
                  "key F8\nwait 1\nkey Esc\n");
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  Decoded decoded = decode(run.edges());
  EXPECT_TRUE(decoded.faults.empty()) << decoded.faults.front();
  struct Run {
    bool plain;
    int gaps;
  };
  std::vector<Run> runs;
  for (const MessageGap& gap : decoded.message_gaps) {
    double fraction = gap.dots - std::floor(gap.dots);
    bool plain = std::fabs(fraction - 0.7) < 0.01;
    if (runs.empty() || runs.back().plain != plain) runs.push_back({plain, 0});
    ++runs.back().gaps;
  }
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_TRUE(runs[0].plain);
  EXPECT_FALSE(runs[1].plain);
  EXPECT_TRUE(runs[2].plain);
  for (const Run& r : runs) EXPECT_GT(r.gaps, 10);
}

// Item 28: the passes, and the report blocks of F2 and F3, run together
// (LETTER, as a file without the item) or a word space apart (WORD); the
// gap after a pass is then the sender's own word gap, 5.7 dots.
TEST(PassSpacing, LetterRunsThePassesTogetherAndWordSpacesThem) {
  struct Case {
    const char* spacing;  // nullptr: a file of fifteen items
    std::string keys;
    std::string pass;     // as sent, with the space that follows it
  };
  const std::string f2 = partner_dl1abc + "key F2\ntype 26\n";
  const Case cases[] = {
      {nullptr, f2, "DL1ABC OH2XX 262626"},
      {"LETTER", f2, "DL1ABC OH2XX 262626"},
      {"WORD", f2, "DL1ABC OH2XX 26 26 26 "},
      {"WORD", f2 + "key F3\n", "DL1ABC OH2XX R26 R26 R26 "},
      {"WORD", "key F6\n", "CQ OH2XX "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.spacing ? c.spacing : "absent") + ": " + c.pass);
    std::vector<std::string> setup = example_setup("TEXT");
    if (c.spacing) {
      setup.insert(setup.end(), 12, "\"\"");
      setup.push_back(c.spacing);
    }
    ScenarioRun run(setup, opening + c.keys + "screen shown.txt\nkey F8\nwait 12\nkey F8\nwait 1\nkey Esc\n");
    ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
    std::string message = c.pass.back() == ' ' ? c.pass.substr(0, c.pass.size() - 1) : c.pass;
    EXPECT_TRUE(shows(run.screen("shown.txt"), 3, 11, message + " "));
    Decoded decoded = decode(run.edges());
    EXPECT_TRUE(decoded.faults.empty()) << decoded.faults.front();
    std::string passes = decoded.text.substr(decoded.text.find('|') + 1);
    int whole = static_cast<int>(passes.size() / c.pass.size());
    ASSERT_GE(whole, 3) << passes;
    EXPECT_EQ(passes.substr(0, whole * c.pass.size()), repeated(c.pass, whole)) << passes;
  }
}

}  // namespace
