// Start-up, settings, the title menu and the exits, through vexlo_script.
#include <gtest/gtest.h>

#include "tests/support/script_runner.h"

namespace {

std::vector<std::string> run_and_read(const StationFolder& station, const std::string& script,
                                      int expected_exit = 0) {
  ScriptRun run = run_script(station, script + "screen out.txt\n");
  EXPECT_EQ(run.exit_code, expected_exit) << run.errors;
  return read_screen(station.file("out.txt"));
}

std::vector<std::string> setup_with(int item, const std::string& value,
                                    const std::string& display = "TEXT") {
  std::vector<std::string> lines = example_setup(display);
  lines[item - 1] = value;
  return lines;
}

}  // namespace

TEST(Settings, MissingOrShortFileEndsThroughTheErrorTrap) {
  StationFolder missing({});
  std::remove(missing.file("setup.par").c_str());
  auto screen = run_and_read(missing, "wait 1\nscreen before.txt\nkey Space\nwait 1\n", 1);
  auto before = read_screen(missing.file("before.txt"));
  EXPECT_EQ(trim_right(before[0]), " File not found:");
  EXPECT_EQ(trim_right(before[1]), " SETUP.PAR or MS_SKED file is NOT found on the disk.");
  EXPECT_EQ(trim_right(before[2]), " Figure out what you were doing when the error occurred");
  EXPECT_EQ(trim_right(before[3]), " and what is the missing file. Retrieve the file and try again!");
  EXPECT_EQ(screen, before) << "ending leaves the screen unchanged";

  std::vector<std::string> fourteen = example_setup("TEXT");
  fourteen.pop_back();
  StationFolder short_file(fourteen);
  screen = run_and_read(short_file, "wait 1\nkey Space\n", 1);
  EXPECT_EQ(trim_right(screen[0]), " File too short:");
  EXPECT_EQ(trim_right(screen[1]), " It is likely that the SETUP.PAR on the disk is DAMAGED.");
  EXPECT_EQ(trim_right(screen[2]), " Re-run PREP.EXE and try again!");

  fourteen.push_back("");  // an editor's empty last line is no fifteenth item
  StationFolder empty_last_line(fourteen);
  screen = run_and_read(empty_last_line, "wait 1\nkey Space\n", 1);
  EXPECT_EQ(trim_right(screen[0]), " File too short:");
}

TEST(TitleMenu, TextVariantShowsTheMenuAndQEnds) {
  StationFolder station(example_setup("TEXT"));
  auto title = run_and_read(station, "at 2026-12-22 10:20:30\nwait 1\n");
  EXPECT_EQ(screen_text(title, 15, 17, 28), "edit log <L>");
  EXPECT_EQ(screen_text(title, 17, 15, 23), "peak  <P>");
  EXPECT_EQ(screen_text(title, 17, 25, 36), "gradient <G>");
  EXPECT_EQ(screen_text(title, 17, 38, 46), "MS CW <C>");
  EXPECT_EQ(screen_text(title, 17, 49, 53), "V4.2e");
  EXPECT_EQ(screen_text(title, 19, 17, 30), "skeds <Insert>");
  EXPECT_EQ(screen_text(title, 25, 1, 3), "DOS");
  EXPECT_EQ(screen_text(title, 23, 14, 18), "VEXLO");

  auto farewell = run_and_read(station, "at 2026-12-22 10:20:30\nwait 1\nkey q\nwait 1\n");
  EXPECT_EQ(trim_right(farewell[0]), "Q    Vexlo terminated @ 10:20:31, bye...");
}

TEST(TitleMenu, ExitsLeaveAKeyingPortThatWasNeverOpenedAlone) {
  // Opening a serial device raises DTR and RTS, so an exit that opened the
  // port to put the key up would key the transmitter for a moment.
  struct Case {
    const char* what;
    std::string com_port;
    std::string script;
  };
  const Case cases[] = {
      {"Q on port 1", "1", "key Q\n"},
      {"Esc on port 2", "2", "key Esc\n"},
      {"a click on DOS, com 3 is port 2", "3", "click left 25 2\n"},
  };
  for (const Case& c : cases) {
    StationFolder station(setup_with(10, c.com_port));
    ScriptRun run = run_script(station, "trace keying keys.txt\nwait 1\n" + c.script + "wait 1\n");
    EXPECT_EQ(run.exit_code, 0) << c.what << run.errors;
    EXPECT_EQ(read_file(station.file("keys.txt")), "") << c.what;
  }
}

TEST(TitleMenu, EscEndsTheClosingAnimationLikeAnyKey) {
  // An Esc that ran the exit again would start a second animation, and its
  // drifting stars would still change the picture half a minute later.
  StationFolder station(example_setup("VGA"));
  ScriptRun run = run_script(station, "wait 3\nkey Q\nwait 1\nkey Esc\n"
                                      "wait 1\nscreen end.txt\npng end.png\nwait 30\n"
                                      "png later.png\n");
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  EXPECT_EQ(read_file(station.file("end.png")), read_file(station.file("later.png")))
      << "the program ended at the Esc";
  for (const std::string& line : read_screen(station.file("end.txt")))
    EXPECT_EQ(trim_right(line), "") << "ended in text mode with a cleared screen";
}

TEST(TitleMenu, LogEditorRunsThenTheProgramRestarts) {
  StationFolder station(example_setup("TEXT"));
  auto screen = run_and_read(station, "trace shell shell.txt\nwait 1\nkey l\nwait 1\n");
  EXPECT_NE(read_file(station.file("shell.txt")).find(" ted ms_log\n"), std::string::npos);
  EXPECT_EQ(screen_text(screen, 17, 25, 36), "gradient <G>") << "back on the title menu";
}

TEST(Settings, ItemShapesReadTheSame) {
  // Leading blanks, several items on a line, quoted texts, optional items.
  StationFolder spaced({"  1", "KP20LE", "   24.94,  60.17", "\"OH2XX\"", "OH2XX", " 2.5",
                        " 800", " 10.5", " 2", "TEXT", " 60", "ON", "ON", " 3",
                        "\"/dev/null\""});
  // Operation opens the keying port the settings name: " 2" is the second.
  ScriptRun run = run_script(spaced, "trace keying keying.txt\nwait 1\nkey C\nkey Enter\n"
                                     "wait 1\nkey Esc\nwait 1\n");
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  EXPECT_NE(read_file(spaced.file("keying.txt")).find(" open port 2"), std::string::npos);

  // "vga" in lower case is not VGA: the text title appears.
  StationFolder lower(setup_with(11, "vga"));
  auto screen = run_and_read(lower, "wait 1\n");
  EXPECT_EQ(screen_text(screen, 23, 14, 18), "VEXLO");
}

TEST(Settings, KeyingOutputItemsAreReadWhenPresentAndRefusedWithTheirNumber) {
  struct Case {
    std::vector<std::string> after_item_18;  // items 19 on
    const char* refused;  // the error line, or none
  };
  const Case cases[] = {
      {{}, nullptr},
      {{"TONE"}, nullptr},
      {{"\"BOTH\"", "3000", "NONE", "\"\"", "0"}, nullptr},
      {{"TONE", "300", "hamlib:2:localhost:4532", "\"USB Audio\"", "1000"}, nullptr},
      {{"TONE", "\"\"", "hamlib:1:/dev/ttyUSB0:9600"}, nullptr},
      {{"tone"}, " SETUP.PAR item 19 cannot be used: tone"},
      {{"TONE", "299"}, " SETUP.PAR item 20 cannot be used: 299"},
      {{"TONE", "800.5"}, " SETUP.PAR item 20 cannot be used: 800.5"},
      {{"TONE", "800", "CTS"}, " SETUP.PAR item 21 cannot be used: CTS"},
      {{"TONE", "800", "hamlib:x:/dev/ttyUSB0"}, " SETUP.PAR item 21 cannot be used: hamlib:x:/dev/ttyUSB0"},
      {{"TONE", "800", "hamlib:1:/dev/ttyUSB0:fast"},
       " SETUP.PAR item 21 cannot be used: hamlib:1:/dev/ttyUSB0:fast"},
      {{"BOTH", "800", "RTS"}, " SETUP.PAR item 21 cannot be used: RTS"},
      {{"TONE", "800", "DTR", "\"\"", "1001"}, " SETUP.PAR item 23 cannot be used: 1001"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = example_setup("TEXT");
    for (const char* optional : {"\"\"", "\"\"", "\"\""}) lines.push_back(optional);
    lines.insert(lines.end(), c.after_item_18.begin(), c.after_item_18.end());
    SCOPED_TRACE(lines.back());
    StationFolder station(lines);
    if (!c.refused) {
      EXPECT_EQ(screen_text(run_and_read(station, "wait 1\n"), 23, 14, 18), "VEXLO");
      continue;
    }
    ScriptRun run = run_script(station, "wait 1\nscreen out.txt\nkey Space\nwait 1\n");
    EXPECT_EQ(run.exit_code, 1) << run.errors;
    EXPECT_EQ(trim_right(read_screen(station.file("out.txt"))[0]), c.refused);
  }
}
