// The schedule editor driven through the real program by the headless
// runner: the file round trip, the list, the add and its refusals, the
// commands, the capacity, the failing save, the print, the backup copy,
// the line editor's keys and files the editor must survive.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "tests/support/script_runner.h"

namespace {

// The scripts are found from this source's own path: two steps up from
// schedules/scenario_test.cpp, then down into tests/schedules. Moving the source to another depth
// breaks the lookup. If the compiler was given a relative path, the result is relative too and
// depends on the working directory.
const std::filesystem::path scenarios =
    std::filesystem::path(__FILE__).parent_path().parent_path() / "tests" / "schedules";

// Gives the script's text, not its path. The script picks the names of the screens and traces it
// writes, so a name such as opened.txt in a test must match the one in its script.
std::string scenario(const std::string& name) { return read_file(scenarios / name); }

const char* const block = "\xE2\x96\x88";  // the line editor's cursor on a blank

// One MS_SKED line with the frequency fixed at 144, the strength at "1" and the same value in both
// speed fields. The texts go between quotes unescaped, so a quote inside call or info would damage
// the line.
std::string record(const std::string& date_time, const std::string& call, int speed,
                   const std::string& info) {
  return "\"" + date_time + "\",\"" + call + "\",\"144\"," + std::to_string(speed) + "," +
         std::to_string(speed) + ",\"1\",\"" + info + "\"\r\n";
}

// At 21 December 10:00 the first of these is past and the second, SM5BSZ/P, is the one the editor
// opens on; several tests delete or change that one. The texts have an empty note, a note with
// commas and a comma in the date, to show that commas inside quotes do not part fields. The
// closing CR LF matters, as the file is compared byte for byte.
const std::string three_schedules =
    "\"21-12.0900\",\"OH5IY\",\"144\",1000,1200,\"1\",\"\"\r\n"
    "\"21-12.1030\",\"SM5BSZ/P\",\"432\",800,800,\"26\",\"KP30XX, QSB, note\"\r\n"
    "\"5,8.0930\",\"DL9KR\",\"144\",2000,2000,\"S\",\"one-digit day\"\r\n";

// Makes records with dates that exist in any year, as the day stops at 28. Record 30 gets day 3,
// month 7, 06:30, so "03-07.0630". The four remainders repeat together after 840 records, so the
// 400 or 401 made here have no two dates and times alike.
std::string many_schedules(int count) {
  std::string file;
  for (int i = 0; i < count; ++i) {
    char date[16];
    std::snprintf(date, sizeof date, "%02d-%02d.%02d%02d", i % 28 + 1, i % 12 + 1, i % 24,
                  i % 60);
    file += record(date, "OH" + std::to_string(i) + "AA", 1000, "n" + std::to_string(i));
  }
  return file;
}

// A station whose MS_SKED holds the given bytes, run through a script.
struct ScheduleRun {
  // The station's folder is made first and filled before the script runs, and the result is set
  // last. Afterwards the helpers read what the program left in that folder, so the station must
  // live as long as the checks do.
  StationFolder station;
  ScriptRun result;
  // Writes MS_SKED, makes the backup folder if asked and then runs the script, in that order, as
  // the program must find both at its start. The result is assigned in the body for that reason
  // and not in the initialiser list.
  ScheduleRun(const std::string& schedules, const std::string& script,
              bool with_backup_folder = false)
      : station(example_setup("TEXT")) {
    write_file(station.file("MS_SKED"), schedules);
    // The folder A stands for the backup disk. Without it the copy ends in the "Disk not ready!"
    // message, which the backup test relies on.
    if (with_backup_folder) std::filesystem::create_directory(station.file("A"));
    result = run_script(station, script);
  }
  std::vector<std::string> screen(const std::string& name) const {
    return read_screen(station.file(name));
  }
  std::string file(const std::string& name) const { return read_file(station.file(name)); }
  // Counts the places where the text begins, going on one character after each find, so
  // overlapping places count too. It matches parts of lines: "tone 800" counts tones of whatever
  // length, while "tone 900 0.164835" counts dashes alone.
  size_t count_in(const std::string& trace, const std::string& what) const {
    std::string text = file(trace);
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
      ++count;
    return count;
  }
};


// For messages whose place does not matter to the test. The text must stand whole on one row, as
// rows are searched one at a time.
bool anywhere(const std::vector<std::string>& screen, const std::string& text) {
  for (const std::string& line : screen)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

// The call shown on a list row.
std::string call_on_row(const std::vector<std::string>& screen, int row) {
  // The call column is twelve wide, 15 to 26, and its padding is cut off. On the end line the same
  // columns hold twelve rule characters, which is how a test recognises that row.
  return trim_right(screen_text(screen, row, 15, 26));
}

TEST(ScheduleFile, LeavingWritesTheFileBackByteForByteAndCopiesIt) {
  ScheduleRun run(three_schedules, scenario("round_trip.script"));
  // A failed run stops the test here, as the screens and files read below may not have been
  // written.
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  EXPECT_EQ(run.file("MS_SKED"), three_schedules);
  EXPECT_EQ(run.file("MS_SKED.BAK"), three_schedules);
  EXPECT_EQ(run.file("shell.txt"), "");  // native copies, no command line

  auto opened = run.screen("opened.txt");
  EXPECT_TRUE(shows(opened, 1, 1, "\xE2\x86\x91 3 skeds in file"));
  EXPECT_TRUE(shows(opened, 1, 61, "21-12-1995 "));
  // 21 December 10:00: the 09:00 schedule is past, the 10:30 one comes next.
  EXPECT_TRUE(shows(opened, 4, 2, "\xE2\x96\xBA" "21-12.1030  SM5BSZ/P    432   800   800   26   "
                                  "KP30XX, QSB, note"));
  EXPECT_TRUE(shows(opened, 5, 3, "5,8.0930    DL9KR       144   2000  2000  S"));
  EXPECT_TRUE(shows(opened, 23, 5, "F1=add F2=change F3=delete F4=find F5=count F6=sort End=exit"));
  EXPECT_TRUE(shows(opened, 23, 65, "          "));  // no F8 outside operation
  // Back on the title menu.
  EXPECT_TRUE(shows(run.screen("title.txt"), 19, 17, "skeds <Insert>"));
}

// One schedule a line, one over seven lines, two on one line: item reading
// makes four of them, and leaving writes each back on a line of its own.
TEST(ScheduleFile, SchedulesStandOnAsManyLinesAsTheirItemsTake) {
  // The seven-line record tests that a line end between items parts them just as a comma does; the
  // last line tests that a record may begin in the middle of a line.
  const std::string file =
      "\"21-12.0415\",\"OH1ZZ\",\"144\",1000,1200,\"1\",\"KP11AA\"\r\n"
      "\"02-02.0202\"\r\n\"OK1ABC\"\r\n\"144\"\r\n1000\r\n1000\r\n\"2\"\r\n\"split\"\r\n"
      "\"03-03.0303\",\"OE1X\",\"432\",1000,1000,\"3\",\"one\",\"04-04.0404\",\"OE2Y\",\"432\","
      "1000,1000,\"4\",\"two\"\r\n";
  ScheduleRun run(file, scenario("round_trip.script"));
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  auto opened = run.screen("opened.txt");
  EXPECT_TRUE(shows(opened, 1, 1, "\xE2\x86\x91 4 skeds in file"));
  // None is still to come on 21 December: the list starts at the last, in
  // file order, round past the end line.
  EXPECT_EQ(call_on_row(opened, 4), "OE2Y");
  // Row 5 is the end line, so the first schedule of the file follows on row 6.
  EXPECT_EQ(call_on_row(opened, 6), "OH1ZZ");
  EXPECT_TRUE(shows(opened, 7, 3, "02-02.0202  OK1ABC      144   1000  1000  2    split"));
  EXPECT_EQ(call_on_row(opened, 8), "OE1X");
  // The order stays that of the file: opening and leaving the editor does not sort, though 02-02
  // comes before 21-12 in the year.
  EXPECT_EQ(run.file("MS_SKED"),
            "\"21-12.0415\",\"OH1ZZ\",\"144\",1000,1200,\"1\",\"KP11AA\"\r\n"
            "\"02-02.0202\",\"OK1ABC\",\"144\",1000,1000,\"2\",\"split\"\r\n"
            "\"03-03.0303\",\"OE1X\",\"432\",1000,1000,\"3\",\"one\"\r\n"
            "\"04-04.0404\",\"OE2Y\",\"432\",1000,1000,\"4\",\"two\"\r\n");
}

TEST(ScheduleList, CircularWithTheEndLineAndLimits) {
  // DD4D in slot 4 is the one the list opens on, so there are schedules on both sides of it and
  // the list has to go round its end to show them.
  std::string five = record("01-01.0000", "AA1A", 1000, "") + record("02-02.0000", "BB2B", 1000, "") +
                     record("03-03.0000", "CC3C", 1000, "") + record("21-12.1030", "DD4D", 1000, "") +
                     record("25-12.0000", "EE5E", 1000, "");
  ScheduleRun run(five, scenario("circular_list.script"));
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  auto opened = run.screen("opened.txt");
  std::string end_line;
  for (int i = 0; i < 12; ++i) end_line += "\xE2\x94\x80";
  // Five schedules and the end line make six rows, 4 to 9. The rows run on from slot 4 to slot 5,
  // through the end line and round to slots 1 to 3.
  const std::string calls[] = {"DD4D", "EE5E", end_line, "AA1A", "BB2B", "CC3C"};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(call_on_row(opened, 4 + i), calls[i]) << "row " << 4 + i;
  EXPECT_TRUE(shows(opened, 10, 3, "  "));  // count + 1 rows only
  // The end line cannot be the current schedule: a click on it brings the one after it, the first,
  // to the top row.
  EXPECT_EQ(call_on_row(run.screen("clicked_end_line.txt"), 4), "AA1A");
  EXPECT_EQ(call_on_row(run.screen("last.txt"), 4), "EE5E");
  EXPECT_EQ(call_on_row(run.screen("first.txt"), 4), "AA1A");
}

TEST(ScheduleAdd, RefusalsClashDefaultsAndCancel) {
  std::string two = "\"21-12.0900\",\"OH5IY\",\"144\",1000,1200,\"1\",\"\"\r\n"
                    "\"22-12.0400\",\"DL9KR\",\"144\",2000,2000,\"S\",\"note\"\r\n";
  ScheduleRun run(two, scenario("add_refusals.script"));
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  EXPECT_TRUE(shows(run.screen("date_refused.txt"), 23, 66, "Esc=cansel"));
  // A second schedule at a taken time is pointed out on the row being typed, not refused for good:
  // the script goes on to add another one.
  EXPECT_TRUE(shows(run.screen("clash.txt"), 4, 48, " *YOU HAVE A SKED AT THAT TIME!*"));
  // The 0 speed became the settings' 800 and is shown at the field.
  EXPECT_TRUE(shows(run.screen("speeds.txt"), 4, 26, "?144   800  ?0"));
  auto added = run.screen("added.txt");
  // The marker and the date are two literals on purpose. A hex escape takes as many hex digits as
  // follow it, so "\xBA" joined to "24" would be read as one number too large for a character.
  EXPECT_TRUE(shows(added, 4, 2, "\xE2\x96\xBA" "24-12.0815  OH1ZZ       144   800   800   S    "
                                 "a quoted note"));
  EXPECT_TRUE(shows(added, 23, 66, "          "));
  // The next add starts from an empty date field with the cursor on its first place, column 3, so
  // nothing of the schedule just added is left in it.
  EXPECT_TRUE(shows(run.screen("next_add.txt"), 4, 2, std::string("?") + block + "         "));
  // Day 32, the clash (three), call "ab", freq "14", speed 50, two quotes.
  EXPECT_EQ(run.count_in("sound.txt", "beep"), 9u);
  // The R after the clash's sort and after the add's; none for the Esc.
  EXPECT_EQ(run.count_in("sound.txt", "tone 900 0.164835"), 2u);
  // The quotes typed in the note are not in the file, where they would end the field early. The
  // new record stands last because 24-12 is also the latest date, so the sort does not move the
  // other two.
  EXPECT_EQ(run.file("MS_SKED"), two + "\"24-12.0815\",\"OH1ZZ\",\"144\",800,800,\"S\",\"a quoted note\"\r\n");
}

TEST(ScheduleCommands, SortFindCountAndDelete) {
  // The two DL9KR records share date and time and differ in speed and note, so the note tells
  // which of them a search stopped at.
  std::string twelve = record("22-12.0400", "DL9KR", 2000, "x") + record("22-12.0400", "DL9KR", 1200, "y") +
                       record("21-12.0900", "OH5IY", 1500, "z");
  for (int i = 0; i < 9; ++i)
    twelve += record("0" + std::to_string(i + 1) + "-01.1200", "SM" + std::to_string(i) + "AA",
                     i % 3 == 0 ? 1000 : 800, "m" + std::to_string(i));
  // The nine SM calls have the dates 01-01 to 09-01. Three of them, SM0AA, SM3AA and SM6AA, have
  // the speed 1000, and no other record has it, which the count below depends on.
  ScheduleRun run(twelve, scenario("commands.script"));
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  EXPECT_TRUE(shows(run.screen("sort_choice.txt"), 22, 49, "date&ti"));
  auto sorted = run.screen("sorted.txt");
  // Sorted by date, the nine January schedules fill rows 4 to 12, which puts 21-12 on row 13.
  EXPECT_EQ(call_on_row(sorted, 4), "SM0AA");
  EXPECT_EQ(call_on_row(sorted, 13), "OH5IY");
  // The search text is typed in small letters and still finds DL9KR.
  EXPECT_TRUE(shows(run.screen("find_what.txt"), 21, 32, "what? dl"));
  EXPECT_TRUE(shows(run.screen("found.txt"), 4, 50, "x "));
  auto not_found = run.screen("not_found.txt");
  EXPECT_TRUE(shows(not_found, 22, 39, "not found!"));
  auto counted = run.screen("counted.txt");
  EXPECT_TRUE(shows(counted, 21, 57, "found:1000"));
  // Three of the twelve records have the speed 1000, and 3 / 12 gives the 25 % on the next row.
  // Adding a record to the table changes both figures.
  EXPECT_TRUE(shows(counted, 22, 66, " 3 pcs"));
  EXPECT_TRUE(shows(counted, 23, 66, " 25 %"));
  EXPECT_TRUE(shows(run.screen("question.txt"), 4, 50, "**Delete this sked? (Y/N)"));
  // The colour is taken from the picture, which the text comparison above says nothing about.
  EXPECT_EQ(cell_foreground(run.station.file("question.png"), 4, 52), 4) << "the question shows";
  // The first question is answered without deleting, so the count stays at twelve until the second
  // one brings it to eleven.
  EXPECT_TRUE(shows(run.screen("kept.txt"), 1, 1, "\xE2\x86\x91 12 skeds in file"));
  auto deleted = run.screen("deleted.txt");
  EXPECT_TRUE(shows(deleted, 1, 1, "\xE2\x86\x91 11 skeds in file"));
  // With SM0AA gone, the schedule after it moves up to the top row.
  EXPECT_EQ(call_on_row(deleted, 4), "SM1AA");
  EXPECT_EQ(run.file("MS_SKED").find("SM0AA"), std::string::npos);
  // Sorts: F6, then one after each delete question.
  EXPECT_EQ(run.count_in("sound.txt", "tone 900 0.164835"), 3u);
}

TEST(ScheduleSort, TiesEndAsTheGapPassesLeaveThem) {
  // x and y are alike but for the note, so their order after the sort shows how ties are treated.
  // Exchanging the first with the last of x, y, z gives z, y, x at once. A stable sort would give
  // z, x, y and fail here, though its dates would be just as well ordered.
  std::string ties = record("22-12.0400", "DL9KR", 1000, "x") + record("22-12.0400", "DL9KR", 1000, "y") +
                     record("21-12.0900", "OH5IY", 1000, "z");
  ScheduleRun run(ties, scenario("sort_ties.script"));
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  auto sorted = run.screen("sorted.txt");
  EXPECT_TRUE(shows(sorted, 4, 50, "z "));
  EXPECT_TRUE(shows(sorted, 5, 50, "y "));
  EXPECT_TRUE(shows(sorted, 6, 50, "x "));
  // The R: dot, dash, dot at 900 Hz.
  EXPECT_EQ(run.count_in("sound.txt", "tone 900 0.054945"), 2u);
  // An R has one dash, three times as long as its dot, so counting the 0.164835 tones counts the
  // sorts. The other tests use the dash in that way.
  EXPECT_EQ(run.count_in("sound.txt", "tone 900 0.164835"), 1u);
}

TEST(ScheduleCapacity, AFullTableTakesNoMoreAndABiggerFileIsLeftAlone) {
  std::string full = many_schedules(400);
  // 400 records are the most the table takes: this file opens, and the one with 401 further down
  // is refused as a whole, not cut to the first 400.
  ScheduleRun run(full, scenario("full_table.script"));
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  EXPECT_TRUE(shows(run.screen("full.txt"), 4, 5, " The sked table is full: 400 skeds."));
  EXPECT_EQ(run.count_in("sound.txt", "beep"), 1u);
  EXPECT_TRUE(shows(run.screen("after.txt"), 1, 1, "\xE2\x86\x91 400 skeds in file"));
  // The refused add leaves the file as it was, order included. The records are not in date order,
  // so a sort before the save would show here.
  EXPECT_EQ(run.file("MS_SKED"), full);

  std::string too_many = many_schedules(401);
  ScheduleRun over(too_many, scenario("oversized_file.script"));
  ASSERT_EQ(over.result.exit_code, 0) << over.result.errors;
  EXPECT_TRUE(anywhere(over.screen("refused.txt"), "MS_SKED holds more than 400 skeds"));
  EXPECT_TRUE(shows(over.screen("title.txt"), 19, 17, "skeds <Insert>"));
  EXPECT_EQ(over.file("MS_SKED"), too_many);
  // No backup copy either: the editor did not get as far as a save, so a table that was not loaded
  // cannot replace the file.
  EXPECT_FALSE(std::filesystem::exists(over.station.file("MS_SKED.BAK")));
}

TEST(ScheduleSave, AFailedSaveKeepsTheOldFileAndTheRetryWritesTheTable) {
  // Two runs on two stations: the first script ends while the trap is on the screen, to look at
  // the file at that moment, and the second goes on to the retry.
  ScheduleRun failed(three_schedules, scenario("failing_save.script"));
  ASSERT_EQ(failed.result.exit_code, 0) << failed.result.errors;
  EXPECT_TRUE(shows(failed.screen("trap.txt"), 1, 1,
                    "Write protect ON!. Not able to save anything on the diskette!"));
  EXPECT_EQ(failed.file("MS_SKED"), three_schedules);  // the trap still waits

  ScheduleRun retried(three_schedules, scenario("failing_save_retried.script"));
  ASSERT_EQ(retried.result.exit_code, 0) << retried.result.errors;
  // The opening slot (SM5BSZ/P) went; the rest is saved in table order.
  EXPECT_EQ(retried.file("MS_SKED"),
            "\"21-12.0900\",\"OH5IY\",\"144\",1000,1200,\"1\",\"\"\r\n"
            "\"5,8.0930\",\"DL9KR\",\"144\",2000,2000,\"S\",\"one-digit day\"\r\n");
  EXPECT_TRUE(shows(retried.screen("after_retry.txt"), 1, 1, "\xE2\x86\x91 2 skeds in file"));
}

// The save fails part way, wherever: at the first write or at the close that
// flushes and renames, on a bad disk or a full one. The old file stays byte for byte while the trap waits,
// and a key writes the whole table.
TEST(ScheduleSave, AFailureAtTheWriteOrTheCloseKeepsTheOldFile) {
  // Pairs a fault, given by its error number and by the step that fails, with the message on the
  // top row. The message depends on the number and not on the step.
  const std::pair<const char*, const char*> faults[] = {
      {"fail file 72 1 write", " Media error:"},
      {"fail file 72 1 close", " Media error:"},
      {"fail file 61 1 write", " Disk full:"},
      {"fail file 61 1 close", " Disk full:"},
  };
  for (const auto& [fault, message] : faults) {
    SCOPED_TRACE(fault);
    // The order of the lines matters. F3 puts the delete question, the fault is set while it
    // waits, and Y then deletes and starts the save that fails. Set after the Y, the fault would
    // miss that save.
    const std::string opening = "at 1995-12-21 10:00:00\nkey Insert\nkey F3\n" +
                                std::string(fault) + "\ntype Y\nscreen trap.txt\n";
    ScheduleRun failed(three_schedules, opening);
    ASSERT_EQ(failed.result.exit_code, 0) << failed.result.errors;
    EXPECT_TRUE(shows(failed.screen("trap.txt"), 1, 1, message));
    EXPECT_EQ(failed.file("MS_SKED"), three_schedules);
    // The same opening on a fresh station, carried on by one key. The key answers the trap and the
    // save is tried again from the table in memory, so the deleted schedule is missing from the
    // file and the other two are whole.
    ScheduleRun retried(three_schedules, opening + "key Space\nwait 1\n");
    ASSERT_EQ(retried.result.exit_code, 0) << retried.result.errors;
    EXPECT_EQ(retried.file("MS_SKED"),
              "\"21-12.0900\",\"OH5IY\",\"144\",1000,1200,\"1\",\"\"\r\n"
              "\"5,8.0930\",\"DL9KR\",\"144\",2000,2000,\"S\",\"one-digit day\"\r\n");
  }
}

TEST(SchedulePrint, OneJobWithTheControlBytesAndTabColumns) {
  ScheduleRun run(three_schedules, scenario("print.script"));
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  std::string trace = run.file("printer.txt");
  // The trace shows control bytes as escapes such as \x0D, so a real line end stands for the end
  // of a write. One line end therefore means that the report went out in one piece.
  ASSERT_EQ(run.count_in("printer.txt", "\n"), 1u) << trace;  // one printer write
  // What stands before the first blank of the trace line is cut off and not compared. The columns
  // are padded with blanks, so the schedule without a note ends in blanks, and these count in the
  // comparison.
  EXPECT_EQ(trace.substr(trace.find(' ') + 1),
            "\\x0E  METEOR-SCATTER SCHEDULES\\x0D\\x0A"
            "\\x0E\\x1B:    OH2XX, status @: 21-12-1995   3  schedules\\x0D\\x0A"
            "\\x0D\\x0A"
            "    21-12.0900  OH5IY     144   1000  1200  1    \\x0D\\x0A"
            "    21-12.1030  SM5BSZ/P  432   800   800   26   KP30XX, QSB, note\\x0D\\x0A"
            "    5,8.0930    DL9KR     144   2000  2000  S    one-digit day\\x0D\\x0A\n");
  auto menu = run.screen("menu.txt");
  EXPECT_TRUE(shows(menu, 1, 1, "\xE2\x94\xBC\xE2\x94\xBC"));
  EXPECT_TRUE(shows(menu, 4, 18, "\xE2\x95\x94\xE2\x95\x90"));
  EXPECT_TRUE(shows(menu, 5, 30, " MS SKEDS  "));
  EXPECT_TRUE(shows(menu, 7, 30, " Insert...to edit skeds      "));
  EXPECT_TRUE(shows(menu, 13, 30, " End......exit editor       "));
  EXPECT_TRUE(shows(menu, 5, 64, "\xE2\x96\x88"));   // the shadow column
  EXPECT_TRUE(shows(menu, 15, 19, "\xE2\x96\x88\xE2\x96\x88"));
  // The whole screen is compared, frame and shadow included, so a leftover from printing or from
  // the first drawing would show.
  EXPECT_EQ(run.screen("menu_again.txt"), menu);
}

TEST(ScheduleBackup, CopyIntoTheBackupFolderOrDiskNotReady) {
  // The true makes the folder A. The second run below uses the same script without it, so the
  // folder is the one difference between a copy and "Disk not ready!".
  ScheduleRun run(three_schedules, scenario("backup_copy.script"), true);
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  EXPECT_EQ(run.file("A/MS_SKED"), three_schedules);
  EXPECT_EQ(run.file("shell.txt"), "");
  EXPECT_TRUE(shows(run.screen("editor.txt"), 4, 15, "SM5BSZ/P"));  // edited again

  ScheduleRun missing(three_schedules, scenario("backup_copy.script"));
  ASSERT_EQ(missing.result.exit_code, 0) << missing.result.errors;
  EXPECT_TRUE(shows(missing.screen("after_copy.txt"), 1, 1, " Disk not ready!"));
}

// ---------------------------------------------------------------- the line editor

struct LineEditorCase {
  const char* description;
  // Must end in a line end, as the command that takes the screen is joined straight on to it.
  const char* keys;  // script lines after F1 on an empty table
  // Row, column and text of what the screen must show. An empty list checks nothing on the screen,
  // as in the cases that look at the saved record instead.
  std::vector<std::tuple<int, int, std::string>> shown;
  int beeps;
  // Empty where the edit is still going on when the screen is taken, as no record is saved by
  // then. A field and not a flag, so that the case also states the expected bytes.
  const char* saved_record;  // a record the file must then hold, or ""
};

const char* const to_the_note = "type 24120815\ntype OH1ZZ\nkey Enter\ntype 144\nkey Enter\n"
                                "key Enter\ntype S\nkey Enter\n";

// Eight digits fill the date field, as the editor puts in the dash and the dot itself: 21120415
// becomes 21-12.0415 and the cursor goes to the call at column 15. A single Enter after the
// frequency takes 800 for both speeds. The note shows 30 characters from column 50, so the 31st
// starts there anew while the counter goes on to 31. It takes 90 characters, and the Z typed as
// the 91st is not in the saved record.
const LineEditorCase line_editor_cases[] = {
    {"a date typed in full ends by itself", "type 21120415\n",
     {{4, 3, "21-12.0415"}, {4, 15, block}}, 0, ""},
    {"Left onto the dash moves back past it", "type 21\nkey Left\ntype 1\n",
     {{4, 3, std::string("21-1") + block}}, 0, ""},
    {"a nine-character call ends by itself", "type 21120415\ntype OH2ABCDEF\n",
     {{4, 15, "OH2ABCDEF"}, {4, 27, block}}, 0, ""},
    {"Insert only beeps; typing overwrites", "type 21120415\ntype OH1\nkey Home\nkey Insert\ntype SM\n",
     {{4, 15, "SM1"}}, 1, ""},
    {"Esc is ignored where cancel is not allowed", "type 21120415\nkey Esc\ntype OH1ZZ\n",
     {{4, 15, std::string("OH1ZZ") + block}}, 0, ""},
    {"the note's counter starts at 1", "type 24120815\ntype OH1ZZ\nkey Enter\ntype 144\nkey Enter\n"
                                       "key Enter\ntype S\nkey Enter\ntype a\n",
     {{3, 66, " 1 /90 "}, {4, 50, std::string("a") + block}}, 0, ""},
    {"the 31st character of the note shows at column 50",
     "type 24120815\ntype OH1ZZ\nkey Enter\ntype 144\nkey Enter\nkey Enter\ntype S\nkey Enter\n"
     "type 012345678901234567890123456789X\n",
     {{4, 50, std::string("X") + block}, {3, 66, " 31 /90 "}}, 0, ""},
    {"Backspace on one character leaves a blank",
     "type 24120815\ntype OH1ZZ\nkey Enter\ntype 144\nkey Enter\nkey Enter\ntype S\nkey Left\n"
     "key Backspace\nkey Enter\nkey Enter\n",
     {}, 0, "\"24-12.0815\",\"OH1ZZ\",\"144\",800,800,\" \",\"\"\r\n"},
    {"a 91st character of the note beeps and ends the edit",
     "type 24120815\ntype OH1ZZ\nkey Enter\ntype 144\nkey Enter\nkey Enter\ntype S\nkey Enter\n"
     "type 012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789Z\n",
     {}, 1,
     "\"24-12.0815\",\"OH1ZZ\",\"144\",800,800,\"S\",\"012345678901234567890123456789012345678901"
     "234567890123456789012345678901234567890123456789\"\r\n"},
};

TEST(ScheduleLineEditor, KeysOfTheListedCases) {
  for (const LineEditorCase& c : line_editor_cases) {
    SCOPED_TRACE(c.description);
    std::string script = "at 1995-12-21 10:00:00\ntrace sound sound.txt\nkey Insert\nkey F1\n" +
                         std::string(c.keys) + "screen edit.txt\n";
    // Starts from an empty MS_SKED, so the add goes to row 4 and a saved record is the whole
    // content of the file.
    ScheduleRun run("", script);
    ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
    auto screen = run.screen("edit.txt");
    for (const auto& [row, column, text] : c.shown) EXPECT_TRUE(shows(screen, row, column, text));
    // An exact count: a case with 0 beeps also fails if a key that should be taken is refused.
    EXPECT_EQ(run.count_in("sound.txt", "beep"), static_cast<size_t>(c.beeps));
    if (*c.saved_record) {
      EXPECT_EQ(run.file("MS_SKED"), c.saved_record);
    }
  }
}

// ---------------------------------------------------------------- bad files

std::string random_bytes(size_t count) {
  // The seed is fixed and the C++ standard lays down the sequence of this generator, so the noise
  // is the same on every run and platform and a failure can be repeated.
  std::mt19937 generator(1995);
  std::string bytes;
  for (size_t i = 0; i < count; ++i) bytes += static_cast<char>(generator() & 0xFF);
  return bytes;
}

TEST(ScheduleBadFiles, EndInAClearMessageOrTheTrapAndStayUnchanged) {
  struct Case {
    const char* description;
    std::string bytes;
    int exit_code;
    std::string message;
  };
  const std::string long_note(10000, 'n');
  // The first two cases are named as bad, while the long line is a good record that must open
  // normally; its message is the editor's own heading. The check after the loop takes that case by
  // its index 2, so a case put before it must move the index.
  const Case cases[] = {
      {"a record cut short", "\"21-12.0900\",\"OH5IY\",\"144\",1000", 0, "MS_SKED line 1"},
      {"401 records", many_schedules(401), 0, "MS_SKED holds more than 400 skeds"},
      {"a line of 10,000 characters", record("21-12.1100", "OH5IY", 1000, long_note) +
                                          record("22-12.0400", "DL9KR", 1000, ""),
       0, "METEOR-SCATTER SKED EDITOR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    ScheduleRun run(c.bytes, scenario("bad_file.script"));
    // An expectation and not an assertion, so that one failing case does not keep the others from
    // running.
    EXPECT_EQ(run.result.exit_code, c.exit_code) << run.result.errors;
    EXPECT_TRUE(anywhere(run.screen("opened.txt"), c.message));
    EXPECT_EQ(run.file("MS_SKED"), c.bytes);
  }
  // The long note stays on its row: the next schedule is on the row below.
  ScheduleRun long_line(cases[2].bytes, scenario("bad_file.script"));
  EXPECT_EQ(call_on_row(long_line.screen("opened.txt"), 4), "OH5IY");
  EXPECT_EQ(call_on_row(long_line.screen("opened.txt"), 5), "DL9KR");

  std::string noise = random_bytes(4096);
  ScheduleRun random(noise, scenario("bad_file.script"));
  EXPECT_EQ(random.result.exit_code, 0) << random.result.errors;
  EXPECT_TRUE(anywhere(random.screen("opened.txt"), "MS_SKED lines "));
  EXPECT_EQ(random.file("MS_SKED"), noise);
}

// A quote out of place, a Ctrl+Z (the end of the file, as DOS editors left
// it), too few or too many fields, a speed that is no number: each line is
// named, left out, and still in the file after the editor has saved.
TEST(ScheduleBadFiles, LinesThatAreNoSchedulesAreNamedAndSurviveASave) {
  const std::string good = "\"21-12.0900\",\"OH5IY\",\"144\",1000,1200,\"1\",\"\"\r\n";
  const std::string unbalanced = "\"13-08.1400,\"OH1ZZ\",\"144\",1000,1000,\"1\",\"\"";
  const std::string unclosed = "\"14-08.1400\",\"OH1ZZ\",\"144\",1000,1000,\"1\",\"note";
  const std::string six_fields = "\"15-08.1400\",\"OH1ZZ\",\"144\",1000,1000,\"1\"";
  const std::string eight_fields = "\"16-08.1400\",\"OH1ZZ\",\"144\",1000,1000,\"1\",\"\",\"\"";
  const std::string bad_speed = "\"17-08.1400\",\"OH1ZZ\",\"144\",fast,1000,\"1\",\"\"";
  const std::string damaged = good + unbalanced + "\r\n" + unclosed + "\r\n\r\n" + six_fields +
                              "\r\n" + eight_fields + "\r\n" + bad_speed + "\r\n" + "\x1A" + good;
  ScheduleRun run(damaged, scenario("damaged_file.script"));
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  EXPECT_TRUE(shows(run.screen("report.txt"), 10, 5, " MS_SKED lines 2, 3, 5, 6, 7 "));
  EXPECT_TRUE(shows(run.screen("opened.txt"), 1, 1, "\xE2\x86\x91 1 skeds in file"));
  // Good schedules come first, then the refused lines as they were, in their old order. The empty
  // line and what followed the Ctrl+Z are not written back.
  EXPECT_EQ(run.file("MS_SKED"), good +
                                     "\"24-12.0815\",\"OH1ZZ\",\"144\",800,800,\"S\",\"note\"\r\n" +
                                     unbalanced + "\r\n" + unclosed + "\r\n" + six_fields + "\r\n" +
                                     eight_fields + "\r\n" + bad_speed + "\r\n");
  EXPECT_TRUE(shows(run.screen("reopened.txt"), 10, 5, " MS_SKED lines 3, 4, 5, 6, 7 "));
  EXPECT_TRUE(shows(run.screen("reopened_list.txt"), 1, 1, "\xE2\x86\x91 2 skeds in file"));
}

TEST(ScheduleMemory, TextsFillingTheStoreGiveTheMemoryLowSignal) {
  std::string big;
  // Seven records are far below the limit of 400, so it is the length of the notes that fills the
  // store and not the number of schedules.
  for (int i = 0; i < 7; ++i)
    big += record("2" + std::to_string(i) + "-12.1100", "OH" + std::to_string(i), 1000,
                  std::string(10000, 'n'));
  ScheduleRun run(big, scenario("bad_file.script"));
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  auto opened = run.screen("opened.txt");
  EXPECT_TRUE(shows(opened, 2, 1, " 0 bytes free"));  // 7 x 10,000 bytes: nothing left
  // M E M L O at 800 Hz: eight dashes of three ticks.
  EXPECT_EQ(run.count_in("sound.txt", "tone 800 0.164835"), 8u);

  ScheduleRun small(three_schedules, scenario("bad_file.script"));
  // The length is left out of the search here, so a dot at 800 Hz would fail the check as well.
  EXPECT_EQ(small.count_in("sound.txt", "tone 800"), 0u);

  // The script that meets the full table meets the full memory here: the add is refused with the
  // other message, although 393 places are free.
  ScheduleRun add(big, scenario("full_table.script"));
  ASSERT_EQ(add.result.exit_code, 0) << add.result.errors;
  EXPECT_TRUE(shows(add.screen("full.txt"), 4, 5, " The sked memory is full: 0 bytes free."));
  EXPECT_TRUE(shows(add.screen("after.txt"), 1, 1, "\xE2\x86\x91 7 skeds in file"));
  EXPECT_EQ(add.file("MS_SKED"), big);
}

}  // namespace

namespace {

TEST(ScheduleChange, FieldsChangedInPlaceThenSorted) {
  ScheduleRun run(three_schedules, scenario("change.script"));
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  // Typing overwrites from the start of the old text: "new" takes the place of "KP3" in "KP30XX"
  // and the rest of the note stays. Both speeds and the 26 are unchanged.
  EXPECT_TRUE(shows(run.screen("changed.txt"), 4, 2,
                    "\xE2\x96\xBA" "01-01.1200  SM5BSZ/P    50    800   800   26   new0XX, QSB, note"));
  // Saved before the sort, so the file keeps the table order of the change.
  EXPECT_EQ(run.file("MS_SKED"),
            "\"21-12.0900\",\"OH5IY\",\"144\",1000,1200,\"1\",\"\"\r\n"
            "\"01-01.1200\",\"SM5BSZ/P\",\"50\",800,800,\"26\",\"new0XX, QSB, note\"\r\n"
            "\"5,8.0930\",\"DL9KR\",\"144\",2000,2000,\"S\",\"one-digit day\"\r\n");
}

}  // namespace
