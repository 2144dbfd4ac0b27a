// The headless runner refuses a bad script, before or while it runs: exit
// code 2 and the line that is wrong.
#include <gtest/gtest.h>

#include "tests/support/script_runner.h"

namespace {

// Feeds short scripts to the headless runner through run_script and checks the exit code and the
// error text. One table pairs malformed commands with the line to be blamed, a second checks the
// usage text of refused commands, and the last test runs commands at their limits and expects
// success.
TEST(Runner, BadCommandsEndTheRunWithCode2AndTheirLine) {
  struct Case {
    const char* script;
    int bad_line;
  };
  const Case cases[] = {
      {"wait 1\nwait abc\n", 2},
      {"wait -5\n", 1},
      {"wait 2x\n", 1},
      {"wait nan\n", 1},
      {"wait 1e300\n", 1},
      {"# a comment\n\nat 2024-13-45 12:00:00\n", 3},
      {"at 2023-02-29 12:00:00\n", 1},
      {"at 2024-01-01 24:00:00\n", 1},
      {"at 2024-01-01 12:00:00 and more\n", 1},
      {"move 2147483647 2147483647\n", 1},
      {"move 26 1\n", 1},
      {"click left 1 81\n", 1},
      {"click middle 1 1\n", 1},
      {"key F12\n", 1},
      {"audio\n", 1},
      {"audio out x.wav\n", 1},
      {"audio in\n", 1},
      {"wait 1\naudio in missing.wav\n", 2},
      {"trace replay /nonexistent-folder/replay.wav\n", 1},
      {"wait 1\nfrobnicate\n", 2},
      {"fail disk 70\n", 1},
      {"fail file 70 0\n", 1},
      {"fail file 70 1 explode\n", 1},
      {"fail printer 25 1 close\n", 1},
      {"wait 1\nscreen /nonexistent-folder/screen.txt\n", 2},
      {"png /nonexistent-folder/screen.png\n", 1},
      {"trace keying /nonexistent-folder/keying.txt\n", 1},
      {"screen\n", 1},
      {"clock sideways\n", 1},
      {"clock error\n", 1},
      {"clock error -3\n", 1},
      {"keyer fast\n", 1},
  };
  StationFolder station(example_setup("TEXT"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    ScriptRun run = run_script(station, c.script);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.errors.find("script line " + std::to_string(c.bad_line) + ":"),
              std::string::npos)
        << run.errors;
  }
}

// The console's and the radio's forms of the verbs they share, in one text.
TEST(Runner, ARefusedFailOrTraceLineShowsEveryForm) {
  // An unknown target, surplus words and a missing file name must all be answered with the verb's
  // complete list of forms.
  const std::pair<const char*, const char*> cases[] = {
      {"fail disk 70\n",
       "script line 1: fail keying | fail tone|ptt | fail printer|file ERROR [COUNT [OPERATION]]"},
      {"fail keying now\n",
       "script line 1: fail keying | fail tone|ptt | fail printer|file ERROR [COUNT [OPERATION]]"},
      {"trace disk x.txt\n", "script line 1: trace keying|sound|shell|printer|tone|replay FILE"},
      {"trace tone\n", "script line 1: trace keying|sound|shell|printer|tone|replay FILE"},
  };
  StationFolder station(example_setup("TEXT"));
  for (const auto& [script, refusal] : cases) {
    ScriptRun run = run_script(station, script);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.errors.find(refusal), std::string::npos) << script << run.errors;
  }
}

TEST(Runner, GoodCommandsAtTheirLimitsRun) {
  StationFolder station(example_setup("TEXT"));
  // The edges that must still be accepted: the leap day, which 2023 is refused above, the day's
  // last second, the bottom right cell at row 25 and column 80, and a wait of zero.
  ScriptRun run = run_script(station,
                             "at 2024-02-29 23:59:59\nmove 25 80\nclick right 1 1\nwait 0\n"
                             "wait 0.5\nfail file 70 2 open output\nscreen out.txt\n");
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  // One line for each row of the text screen.
  EXPECT_EQ(read_screen(station.file("out.txt")).size(), 25u);
}

}  // namespace
