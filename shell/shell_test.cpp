// Start-up, settings, the title menu and the exits, through vexlo_script.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "radio/radio.h"
#include "tests/support/script_runner.h"

namespace {

// Drives the whole program with scripts and checks what a user would see: screens, exit codes,
// trace files and the files left in the station folder. Each test builds a StationFolder from
// setup lines, runs a script in it and reads the results back from that folder. run_and_read
// appends a final screen capture to the script, so the script passed in must end with a newline,
// and what it returns is the picture after the last command.
std::vector<std::string> run_and_read(const StationFolder& station, const std::string& script,
                                      int expected_exit = 0) {
  ScriptRun run = run_script(station, script + "screen out.txt\n");
  EXPECT_EQ(run.exit_code, expected_exit) << run.errors;
  return read_screen(station.file("out.txt"));
}

// Items count from 1, so item 10 replaces lines[9]. This matches the item numbers only because the
// example setup holds one item on each line.
std::vector<std::string> setup_with(int item, const std::string& value,
                                    const std::string& display = "TEXT") {
  std::vector<std::string> lines = example_setup(display);
  lines[item - 1] = value;
  return lines;
}

}  // namespace

TEST(Settings, MissingOrShortFileEndsThroughTheErrorTrap) {
  StationFolder missing({});
  // The folder may come with a setup file, so it is removed to make sure the program finds none.
  std::remove(missing.file("setup.par").c_str());
  // The first capture is taken while the error message waits for a key. Space then ends the
  // program with code 1, and the second capture shows what remains.
  auto screen = run_and_read(missing, "wait 1\nscreen before.txt\nkey Space\nwait 1\n", 1);
  auto before = read_screen(missing.file("before.txt"));
  EXPECT_EQ(trim_right(before[0]), " File not found:");
  EXPECT_EQ(trim_right(before[1]), " SETUP.PAR or MS_SKED file is NOT found on the disk.");
  EXPECT_EQ(trim_right(before[2]), " Figure out what you were doing when the error occurred");
  EXPECT_EQ(trim_right(before[3]), " and what is the missing file. Retrieve the file and try again!");
  EXPECT_EQ(screen, before) << "ending leaves the screen unchanged";

  std::vector<std::string> fourteen = example_setup("TEXT");
  // The example holds fifteen items, so dropping the last leaves the file one short.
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
  // The clock is set by the script, which makes the time in the farewell below predictable.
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
  // The Q is navigation.last_key, already in upper case although the script types q. The clock
  // starts at 10:20:30 and the one-second wait before the key makes it 10:20:31.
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
  // The three ways out that need no menu letter in common: the Q key, the Esc trap, and a left
  // click in the first three columns of row 25, which title_key turns into Q.
  const Case cases[] = {
      {"Q on port 1", "1", "key Q\n"},
      {"Esc on port 2", "2", "key Esc\n"},
      {"a click on DOS, com 3 is port 2", "3", "click left 25 2\n"},
  };
  for (const Case& c : cases) {
    StationFolder station(setup_with(10, c.com_port));
    ScriptRun run = run_script(station, "trace keying keys.txt\nwait 1\n" + c.script + "wait 1\n");
    EXPECT_EQ(run.exit_code, 0) << c.what << run.errors;
    // The trace records the opening of a port as well as the keying, as ItemShapesReadTheSame
    // relies on, so an exit that opened the port would show up here.
    EXPECT_EQ(read_file(station.file("keys.txt")), "") << c.what;
  }
}

TEST(TitleMenu, EscEndsTheClosingAnimationLikeAnyKey) {
  // An Esc that ran the exit again would start a second animation, and its
  // drifting stars would still change the picture half a minute later.
  StationFolder station(example_setup("VGA"));
  // Q starts the animation and Esc follows a second later. The two pictures are then taken 30
  // seconds apart, long enough for a second animation to show.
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
  // The shell trace shows the command that was run, so the test can check it through the file
  // instead of through an editor's screen.
  EXPECT_NE(read_file(station.file("shell.txt")).find(" ted ms_log\n"), std::string::npos);
  // run_log_editor ends in a restart, so this menu was drawn by a second pass through the
  // start-up.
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
  // The pair on the third line counts as two items, which makes " 2" on the ninth line item 10,
  // the same item that the exits test sets through setup_with.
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
  // The first text in each list is item 19, so the eight quoted empty texts fill items 19 to 26
  // and "read" is item 27. The numeric limits are tried from both sides: 300 and 3000 pass while
  // 299 is refused, and 0 and 1000 pass while 1001 is refused. RTS is refused only because of BOTH
  // in item 19, so that case checks two items against each other.
  const Case cases[] = {
      {{}, nullptr},
      {{"TONE"}, nullptr},
      {{"\"BOTH\"", "3000", "NONE", "\"\"", "0"}, nullptr},
      {{"TONE", "300", "hamlib:2:localhost:4532", "\"USB Audio\"", "1000"}, nullptr},
      {{"TONE", "\"\"", "hamlib:1:/dev/ttyUSB0:9600"}, nullptr},
      {{"tone"}, " Item 19 is \"tone\"; it must be LINE, TONE or BOTH."},
      {{"TONE", "299"}, " Item 20 is \"299\"; it must be a whole number of Hz from 300 to 3000."},
      {{"TONE", "800.5"},
       " Item 20 is \"800.5\"; it must be a whole number of Hz from 300 to 3000."},
      {{"TONE", "800", "CTS"},
       " Item 21 is \"CTS\"; it must be RTS, DTR, NONE or hamlib:MODEL:DEVICE."},
      {{"TONE", "800", "hamlib:x:/d"},
       " Item 21 is \"hamlib:x:/d\"; it must be RTS, DTR, NONE or hamlib:MODEL:DEVICE."},
      {{"BOTH", "800", "RTS"},
       " Item 21 is \"RTS\"; it must be NONE or hamlib:MODEL:DEVICE with BOTH."},
      {{"TONE", "800", "DTR", "\"\"", "1001"},
       " Item 23 is \"1001\"; it must be a whole number of ms from 0 to 1000."},
      {{"\"\"", "\"\"", "\"\"", "\"\"", "\"\"", "\"\"", "\"\"", "\"\"", "SET", "WORD"}, nullptr},
      {{"\"\"", "\"\"", "\"\"", "\"\"", "\"\"", "\"\"", "\"\"", "\"\"", "read"},
       " Item 27 is \"read\"; it must be OFF, READ or SET."},
      {{"\"\"", "\"\"", "\"\"", "\"\"", "\"\"", "\"\"", "\"\"", "\"\"", "OFF", "WORDS"},
       " Item 28 is \"WORDS\"; it must be LETTER or WORD."},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = example_setup("TEXT");
    // Three empty texts extend the fifteen example items to 18, so that the case's own texts begin
    // at item 19.
    for (const char* optional : {"\"\"", "\"\"", "\"\""}) lines.push_back(optional);
    lines.insert(lines.end(), c.after_item_18.begin(), c.after_item_18.end());
    SCOPED_TRACE(lines.back());
    StationFolder station(lines);
    if (!c.refused) {
      // An accepted setup shows itself by reaching the title screen.
      EXPECT_EQ(screen_text(run_and_read(station, "wait 1\n"), 23, 14, 18), "VEXLO");
      continue;
    }
    // The capture comes before Space because the message waits for a key, and the program then
    // ends with code 1.
    ScriptRun run = run_script(station, "wait 1\nscreen out.txt\nkey Space\nwait 1\n");
    EXPECT_EQ(run.exit_code, 1) << run.errors;
    std::vector<std::string> screen = read_screen(station.file("out.txt"));
    EXPECT_EQ(trim_right(screen[0]), " Bad item in SETUP.PAR:");
    // The whole line is compared, so the item number, the quoted value and the list of allowed
    // values must all match.
    EXPECT_EQ(trim_right(screen[1]), c.refused);
  }
}

// A save killed mid-write leaves its hidden temporary, in the station folder
// or in rx/; the next start removes it, but not one of a process that still
// runs, nor other hidden files.
TEST(StartUp, RemovesTheTemporariesOfWritersThatAreGone) {
  // A child that exits at once supplies a process number that was real and is now free. It must be
  // waited for, because an exited child that has not been collected still counts as an existing
  // process.
  pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  // The test's own process number serves as the writer that still runs.
  const std::string dead = std::to_string(gone), alive = std::to_string(::getpid());
  // A temporary's name is a dot, the target's name, ".vexlo-", the writer's process number and a
  // counter. One lies in the station folder and one in rx, since the start-up cleans both.
  const std::vector<std::string> stale = {".MS_SKED.vexlo-" + dead + "-0",
                                          "rx/.19950812_123041.wav.vexlo-" + dead + "-2"};
  // Each name misses the pattern or the condition in one way: a writer still running, a process
  // number that is no number, a counter with a trailing letter, a hidden file without the marker,
  // and a finished recording.
  const std::vector<std::string> kept = {".MS_SKED.vexlo-" + alive + "-3",
                                         ".MS_SKED.vexlo-notanumber-0",
                                         ".MS_SKED.vexlo-" + dead + "-0x",
                                         ".profile",
                                         "rx/.19950812_123541.wav.vexlo-" + alive + "-0",
                                         "rx/19950812_123041.wav"};
  StationFolder station(example_setup("TEXT"));
  // The folder has to exist before the files below can be written into it.
  std::filesystem::create_directory(station.file("rx"));
  for (const std::string& name : kept) write_file(station.file(name), "kept");
  for (const std::string& name : stale) write_file(station.file(name), "half a save");
  // One second is enough, because the start-up removes the temporaries before it draws the title.
  run_and_read(station, "wait 1\n");
  for (const std::string& name : stale)
    EXPECT_FALSE(std::filesystem::exists(station.file(name))) << name;
  for (const std::string& name : kept)
    EXPECT_TRUE(std::filesystem::exists(station.file(name))) << name;
}
