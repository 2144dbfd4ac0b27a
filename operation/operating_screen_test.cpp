// The operating screen on the headless host: labels and values at their
// places in the graphics and "CGA" forms, the drawings, the star field and
// title that come once per run, the progress bar and the legend colours.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "operation/operation.h"
#include "planner/planner.h"
#include "radio/radio.h"
#include "radio/scripted_radio.h"
#include "station/station.h"

namespace {

// Rows and columns count from 1 as on the screen, hence the - 1 for the string index.
Text row_text(int row, int column, int length) {
  return screen_row_text(row).substr(column - 1, length);
}

// A file that cannot be opened gives an empty string, so a missing trace shows up as a count of 0.
std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Counts lines, not occurrences: a line holding the text twice adds one.
int count_lines_with(const std::string& text, const std::string& what) {
  int count = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) count += line.find(what) != std::string::npos;
  return count;
}

struct OperatingScreen : testing::Test {
  // The process id keeps test runs going on at the same time from writing to one trace file.
  std::filesystem::path sound_trace =
      std::filesystem::temp_directory_path() / ("vexlo-opscreen-" + std::to_string(getpid()));

  void SetUp() override { start("VGA"); }
  void TearDown() override { std::filesystem::remove(sound_trace); }

  // Puts the host, clock, station and screen into a known state. SetUp calls it with "VGA"; the
  // test of the text form calls it again with "CGA", and any name other than "VGA" gives the text
  // screen.
  void start(const Text& display) {
    set_host(make_script_host("at 1995-08-12 12:30:00\ntrace sound " + sound_trace.string() +
                              "\nwait 100000\n"));
    // Has to come after set_host and before anything that sounds, or the first tones would be
    // missing from the trace.
    host_step();
    set_time({12, 30, 0});  // the clock's offset outlives the host
    settings.display_type = display;
    settings.own_locator = "KP20LE";
    settings.own_longitude = 24.94f, settings.own_latitude = 60.17f;
    // The same longitude with its sign turned, since this field counts west as positive: 24.94
    // degrees east is -24.94 here.
    settings.own_west_longitude_rad = -24.94f * degrees_to_radians;
    settings.own_latitude_rad = 60.17f * degrees_to_radians;
    settings.com_port = 1;
    operating.ms_speed = 800;
    operating.log_enabled = "ON", operating.auto_sequencer = "ON";
    set_mode(display == "VGA" ? ScreenMode::ega640 : ScreenMode::text);
    set_colour(7, 1);
  }
  static void host_step() { time_text(); }  // lets the script's trace command take effect

  // A schedule with a start time and no end, and a period of 2.5 minutes, so that the fraction and
  // the half-empty time range both show up in the printed rows.
  void in_contact() {
    operating.period_state = PeriodState::transmit;
    operating.partner_call = "DL1ABC";
    operating.period_minutes = 2.5f;
    operating.period_number = 3;
    operating.report = "26";
    operating.sked_start_time = time_of_text("12:30:00");
    operating.sked_line = "12-08.1230 DL1ABC";
    operating.message_key = MessageKey::report;
  }
};

TEST_F(OperatingScreen, LabelsAndValuesAtTheirPlaces) {
  in_contact();
  // With the port selected and open, its number is expected in yellow (14) further down; a closed
  // port would make it red.
  select_keying_port(1);
  open_keying_port();
  redraw_operating_screen();
  // The 17 characters of the label and the blank that the full redraw adds.
  EXPECT_EQ(row_text(1, 2, 18), "XMIT PERIOD       ");
  EXPECT_EQ(cell_at(1, 2).foreground, 12);
  EXPECT_EQ(row_text(1, 27, 19), "In QSO with: DL1ABC");
  EXPECT_EQ(cell_at(1, 40).foreground, 14);
  EXPECT_EQ(row_text(1, 69, 11), "UT 12:30:00");  // the program clock after the label
  EXPECT_EQ(row_text(3, 2, 70), "Message:" + Text(62, ' '));
  EXPECT_EQ(row_text(7, 2, 32), "Running @ 2.5 min. period #: 3  ");
  // The number's leading blank covers the third dot of the label, which is why two dots are left.
  EXPECT_EQ(row_text(8, 2, 35), "Speed:.. 800   LPM, report:... 26  ");
  EXPECT_EQ(row_text(9, 2, 30), "Sked time 12:30:00- UT        ");
  EXPECT_EQ(row_text(9, 42, 30), " Automatic period sequencer ON");
  EXPECT_EQ(row_text(11, 42, 33), "LOG: ON     hit <L> for rcvd text");
  EXPECT_EQ(cell_at(11, 47).foreground, 14);
  EXPECT_EQ(row_text(11, 2, 31), "PATH AND SHOWER DATA TO: DL    ");
  // The value is the planner's for 12:30 UT (see the path box's tests).
  EXPECT_EQ(row_text(15, 2, 30), "Efficiency:..  89 %, PERSEIDS ");
  EXPECT_EQ(row_text(21, 2, 66),
            "CALLS CALLS CALLS  RRRR    R73R   CQ   TEXT  XMIT    SET CW  SET  ");
  EXPECT_EQ(row_text(24, 2, 17), "12-08.1230 DL1ABC");
  EXPECT_EQ(row_text(25, 2, 33), "VEXLO V4.2e  high speed CW for MS");
  // All 38 columns from 42 to 79; the port's digit is the 37th of them and so stands at column 78,
  // where its colour is checked below.
  EXPECT_EQ(row_text(25, 42, 38), "Esc Ctrl+R Ctrl+T       Keying Com  1 ");
  EXPECT_EQ(cell_at(25, 42).foreground, 3);
  EXPECT_EQ(cell_at(25, 78).foreground, 14);
  // F2 highlighted in the transmit colour; PgUp and Insert are gone.
  EXPECT_EQ(cell_at(20, 9).foreground, 12);
  EXPECT_EQ(row_text(20, 68, 12), Text(12, ' '));
  EXPECT_EQ(row_text(21, 69, 10), Text(10, ' '));
  EXPECT_EQ(row_text(22, 69, 11), Text(11, ' '));
  // Callers can count on this state after a redraw: cursor in the top left corner and light grey
  // as the colour.
  EXPECT_EQ(cursor_row(), 1);
  EXPECT_EQ(cursor_column(), 1);
  EXPECT_EQ(foreground_colour(), 7);
}

TEST_F(OperatingScreen, TheFooterNamesTheKeyingDeviceTheSettingsGive) {
  struct Case {
    const char* path;
    const char* footer;  // columns 42-79
  };
  // Each footer is 38 characters, so blanks left of and after the name are compared too. The name
  // has 13 columns, which cuts "usb-FTDI_FT232R-if00" to "usb-FTDI_FT23"; the last path has a
  // slash at its end that must not empty the name.
  const Case cases[] = {
      {"", "Esc Ctrl+R Ctrl+T       Keying Com  1 "},
      {"/dev/ttyUSB0", "Esc Ctrl+R Ctrl+T Keying ttyUSB0      "},
      {"/dev/serial/by-id/usb-FTDI_FT232R-if00", "Esc Ctrl+R Ctrl+T Keying usb-FTDI_FT23"},
      {"ttyS1", "Esc Ctrl+R Ctrl+T Keying ttyS1        "},
      {"/dev/ttyACM0/", "Esc Ctrl+R Ctrl+T Keying ttyACM0      "},
  };
  // A long name first, so a shorter one must blank what it leaves.
  settings.keying_device = "/dev/serial/by-id/a-very-long-device-name";
  redraw_operating_screen();
  for (const Case& c : cases) {
    settings.keying_device = c.path;
    redraw_operating_screen();
    EXPECT_EQ(row_text(25, 42, 38), c.footer) << c.path;
  }
}

// The counterpart of the contact above: no schedule, no partner and the log off, so the rows that
// depend on them must hold blanks or "-".
TEST_F(OperatingScreen, ReceivingShowsPgUpAndInsertAndNoScheduleLabel) {
  operating.period_state = PeriodState::receive;
  operating.log_enabled = "OFF";
  redraw_operating_screen();
  EXPECT_EQ(row_text(1, 2, 19), "RECEIVE PERIOD     ");
  EXPECT_EQ(cell_at(1, 2).foreground, 2);
  EXPECT_EQ(row_text(20, 68, 12), "PgUp  Insert");
  EXPECT_EQ(row_text(22, 69, 11), "TIME  SKEDS");
  EXPECT_EQ(row_text(9, 2, 10), Text(10, ' '));
  EXPECT_EQ(row_text(11, 42, 33), "LOG: OFF" + Text(25, ' '));
  // No shower: the box's shower rows stay empty.
  EXPECT_EQ(row_text(15, 2, 38), Text(38, ' '));
  EXPECT_EQ(row_text(11, 27, 1), "-");
}

TEST_F(OperatingScreen, GraphicsFrameAndLegendFrame) {
  redraw_operating_screen();
  struct Pixel {
    const char* what;
    int x, y, colour;
  };
  // One point on each kind of rule, fill and gap, in colour numbers: 7 light grey, 8 dark grey, 0
  // black. The bevel point at 202, 312 lies inside a side shadow, so it fails if the shadow is
  // filled after the stroke.
  const Pixel pixels[] = {
      {"top rule", 400, 14, 7},          {"bar under it", 400, 16, 8},
      {"short rule", 200, 7, 7},         {"upper box", 400, 80, 7},
      {"lower box", 400, 136, 7},        {"bar under the box", 400, 252, 8},
      {"middle rule", 320, 200, 7},      {"right rule", 639, 200, 7},
      {"bar well", 305, 200, 0},         {"legend top", 100, 265, 7},
      {"legend bottom", 300, 310, 7},    {"legend gap", 210, 265, 0},
      {"first shadow", 100, 312, 8},     {"third shadow rule", 500, 311, 8},
      {"separator", 50, 290, 7},         {"separator", 481, 290, 7},
      {"side shadow", 202, 290, 8},      {"side shadow", 428, 300, 8},
      {"bevel", 202, 312, 7},            {"bottom rule", 10, 335, 7},
  };
  for (const Pixel& p : pixels) EXPECT_EQ(point(p.x, p.y), p.colour) << p.what;
}

TEST_F(OperatingScreen, StarFieldAndTitleRevealOncePerRun) {
  auto stars = [] {
    int lit = 0;
    // Starts below the top rule and stops above row 25, so the title is left out of the count.
    for (int y = 17; y < 335; ++y)
      for (int x = 0; x < 640; ++x) {
        int c = point(x, y);
        // The four star colours as numbers: light blue, light cyan, white and magenta.
        lit += c == 9 || c == 11 || c == 15 || c == 5;
      }
    return lit;
  };
  redraw_operating_screen();
  // Well below the 96 dots drawn, because they fall at random and the values and the legend cover
  // some of them.
  EXPECT_GT(stars(), 10);
  // One tone of a single tick for each of the title's 33 characters.
  EXPECT_EQ(count_lines_with(slurp(sound_trace), "tone 32000 0.054945"), 33);
  // Setting the mode again clears the surface, so stars found after the next redraw would have to
  // be new ones.
  set_mode(ScreenMode::ega640);
  redraw_operating_screen();
  EXPECT_EQ(stars(), 0) << "drawn once per run";
  EXPECT_EQ(count_lines_with(slurp(sound_trace), "tone 32000"), 33) << "revealed once";
  EXPECT_EQ(row_text(25, 2, 33), "VEXLO V4.2e  high speed CW for MS");
  operating_screen.star_field_drawn = false;  // as Ctrl+R and the schedule editor leave it
  redraw_operating_screen();
  EXPECT_GT(stars(), 10);
}

TEST_F(OperatingScreen, CgaFormUsesTextRules) {
  start("CGA");
  in_contact();
  redraw_operating_screen();
  for (int row : {2, 6, 10, 19, 23}) {
    EXPECT_EQ(row_text(row, 1, 78), Text(78, '\xC4')) << row;
    // The rule is 78 cells long from column 1, so column 79 must stay blank.
    EXPECT_EQ(row_text(row, 79, 1), " ") << row;
  }
  EXPECT_EQ(row_text(7, 2, 32), "Running @ 2.5 min. period #: 3  ");
  EXPECT_EQ(row_text(20, 2, 20), " F1    F2    F3    F");
  EXPECT_EQ(row_text(25, 2, 33), "VEXLO V4.2e  high speed CW for MS");
  operating.period_start_seconds = 60;
  operating.period_minutes = 2;
  // 60 s into a two-minute period would be a fraction of 0.5 in the graphics form. That it stays 0
  // shows the function returned before storing anything.
  update_progress_bar(120);
  EXPECT_EQ(operating_screen.last_bar_fraction, 0) << "no bar on the text screen";
}

TEST_F(OperatingScreen, ProgressBarGrowsInItsWell) {
  redraw_operating_screen();
  operating.period_state = PeriodState::receive;
  operating.period_minutes = 2;
  operating.period_start_seconds = 60;
  // 60 of 120 s gives 56 pixels, and 249 - 56 = 193 is the topmost green row. The points at 309
  // and 319 check that the bar keeps to columns 310 to 318.
  update_progress_bar(120);
  EXPECT_EQ(point(314, 249), 2);
  EXPECT_EQ(point(314, 193), 2) << "56 pixels at half time";
  EXPECT_EQ(point(314, 192), 0);
  EXPECT_EQ(point(309, 220), 0);
  EXPECT_EQ(point(319, 220), 0);
  operating.period_state = PeriodState::transmit;
  operating.period_start_seconds = 60;
  // Just short of the end, as a fraction above 1 draws nothing: 119.9 / 120 * 112 is 111.9, which
  // rounds to 112 and reaches y 137. The point above it belongs to the box's rule.
  update_progress_bar(179.9f);
  EXPECT_EQ(point(314, 137), 4) << "red up to the top of the well at the end";
  EXPECT_EQ(point(314, 136), 7);
  redraw_operating_screen();
  EXPECT_EQ(point(314, 200), 0) << "the next redraw clears the well";
}

TEST(ProgressBar, HeightAndFraction) {
  struct Case {
    float now_s, start_s, minutes;
    int16_t height_px;
  };
  // Worked by hand: 75 s of 2.5 minutes is 75 / 150 = 0.5 and gives 56, while 75 s of 5 minutes is
  // 0.25 and gives 28. The last case goes from 86370 to 30, which is 60 s once a day is added.
  const Case cases[] = {
      {45060, 45000, 2, 56},   {45120, 45000, 2, 112}, {45000, 45000, 1, 0},
      {45075, 45000, 2.5, 56}, {45075, 45000, 5, 28},
      {30, 86370, 2, 56},  // over midnight
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.now_s);
    EXPECT_EQ(progress_bar_height_px(period_fraction(c.now_s, c.start_s, c.minutes)),
              c.height_px);
  }
}

TEST(KeyingPort, RedWhenThePortCouldNotBeOpened) {
  EXPECT_EQ(keying_port_colour(true), palette::yellow);
  EXPECT_EQ(keying_port_colour(false), palette::light_red);
}

TEST_F(OperatingScreen, PeriodLabelByState) {
  struct Case {
    PeriodState state;
    const char* label;
    int colour;
  };
  const Case cases[] = {{PeriodState::transmit, "XMIT PERIOD      ", 12},
                        {PeriodState::receive, "RECEIVE PERIOD   ", 2},
                        {PeriodState::waiting, "waiting for start", 2}};
  for (const Case& c : cases) {
    operating.period_state = c.state;
    // Fills 18 cells where the label has 17 characters. The one "#" left over shows that the label
    // covers all of an older one and writes no further.
    print_at(1, 2, Text(18, '#'));
    show_period_label();
    EXPECT_EQ(row_text(1, 2, 18), Text(c.label) + "#");
    EXPECT_EQ(cell_at(1, 2).foreground, c.colour);
    EXPECT_EQ(foreground_colour(), 7);
  }
  // A state without a label of its own must leave the row untouched, so all 18 marks remain.
  operating.period_state = PeriodState::choosing_message;
  print_at(1, 2, Text(18, '#'));
  show_period_label();
  EXPECT_EQ(row_text(1, 2, 18), Text(18, '#'));
}

TEST_F(OperatingScreen, OperatingClockLeavesCursorAndColour) {
  // A colour and a position the clock does not use itself, so a missing restore would be seen.
  set_colour(11);
  locate(5, 20);
  show_operating_clock({12, 34, 56});
  EXPECT_EQ(row_text(1, 72, 8), "12:34:56");
  EXPECT_EQ(cell_at(1, 72).foreground, 14);
  EXPECT_EQ(cursor_row(), 5);
  EXPECT_EQ(cursor_column(), 20);
  EXPECT_EQ(foreground_colour(), 11);
}

TEST_F(OperatingScreen, LegendHighlightAndReset) {
  struct Case {
    MessageKey key;
    bool line_entry_open;
    PeriodState state;
    int column, colour;
  };
  // The column is where the key's name starts in row 20. Expected colours: 11 with an entry open,
  // 12 while transmitting, 10 otherwise; F9 at column 57 keeps the plain 7 during transmit.
  const Case cases[] = {
      {MessageKey::calls, true, PeriodState::receive, 3, 11},
      {MessageKey::roger_report, false, PeriodState::receive, 15, 10},
      {MessageKey::cq, false, PeriodState::transmit, 36, 12},
      {MessageKey::speed, false, PeriodState::transmit, 57, 7},
      {MessageKey::locator, true, PeriodState::receive, 63, 11},
      {MessageKey::text, false, PeriodState::waiting, 42, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);  // the label's
    operating.message_key = c.key, operating.line_entry_open = c.line_entry_open;
    operating.period_state = c.state;
    highlight_legend();
    EXPECT_EQ(cell_at(20, c.column).foreground, c.colour);
  }
  // With an entry open, or after F9 and F10, the highlight stays.
  operating.message_key = MessageKey::roger_report, operating.line_entry_open = true;
  // The open entry gives F3 the colour 11, and the first reset_legend must leave it. Once the
  // entry is closed, the second call returns F1 to F7 to the label colour.
  highlight_legend();
  reset_legend();
  EXPECT_EQ(cell_at(20, 15).foreground, 11);
  operating.line_entry_open = false;
  reset_legend();
  for (int column : {3, 9, 15, 21, 30, 36, 42}) EXPECT_EQ(cell_at(20, column).foreground, 7);
  // The reset must change the colours and leave the text of the keys in place.
  EXPECT_EQ(row_text(20, 30, 2), "F5");
}

}  // namespace

TEST_F(OperatingScreen, AKeyingPortThatIsNotOpenShowsItsNumberInRed) {
  in_contact();
  // No device path is set, so the footer shows the port's number, and its digit at column 78
  // carries the warning colour.
  select_keying_port(2);  // never opened
  redraw_operating_screen();
  EXPECT_EQ(cell_at(25, 78).foreground, 12);
}
