// The "set time" entry on the operating screen, one key per step. Its
// blocking form is tested through the set-up screen.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "operation/operation.h"
#include "radio/scripted_radio.h"
#include "station/station.h"

namespace {

// Drives the entry in its one-key-per-step form, which the start column 51 selects. type()
// prepares a scripted host, a clock at 10:00:00 and an open entry; the test then calls
// time_entry_step itself and looks at the screen, the clock and the entry. Sounds are traced to a
// file, because a beep is how a refused or abandoned entry shows itself.
struct SetTime : testing::Test {
  std::filesystem::path sounds =
      std::filesystem::temp_directory_path() / ("vexlo-time-entry-" + std::to_string(getpid()));
  void TearDown() override { std::filesystem::remove(sounds); }

  // Opens the entry as PgUp does and types the keys.
  void type(const std::string& keys) {
    set_host(make_script_host("at 1995-08-12 10:00:00\ntrace sound " + sounds.string() +
                              "\ntype " + keys + "\nwait 100000\n"));
    set_time({10, 0, 0});  // the clock's offset outlives the host
    set_mode(ScreenMode::text);
    operating.time_entry_open = true;
    operating.time_entry = {7, 51, 51, ""};
    print_at(7, 42, "set time");
  }
  // Steps until the buffer holds the whole text or the entry closes.
  void step_until_typed() {
    // Eight characters are six digits and two colons. The cap of 100 steps ends the loop when no
    // more keys arrive, since a step without a key returns at once.
    for (int i = 0; i < 100 && operating.time_entry_open &&
                    operating.time_entry.buffer.size() < 8;
         ++i)
      time_entry_step();
  }
  int beeps() {
    std::ifstream in(sounds);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    int count = 0;
    for (size_t at = text.find("beep"); at != std::string::npos; at = text.find("beep", at + 1))
      ++count;
    return count;
  }
};

TEST_F(SetTime, SixDigitsSetTheProgramClockAtTheNextStep) {
  type("123456");
  step_until_typed();
  // Columns 51 to 58, where the colons were supplied by the entry.
  EXPECT_EQ(screen_row_text(7).substr(50, 8), "12:34:56");
  EXPECT_TRUE(operating.time_entry_open);
  EXPECT_EQ(time_text().substr(0, 2), "10") << "not before the next step";
  // The cursor now stands at column 59, eight past the start, so this step checks the text and
  // sets the clock without reading a key.
  time_entry_step();
  EXPECT_EQ(time_text(), "12:34:56");
  EXPECT_FALSE(operating.time_entry_open);
  EXPECT_EQ(operating.time_entry.buffer, "");
  EXPECT_EQ(screen_row_text(7).substr(41, 20), Text(20, ' '));
  EXPECT_EQ(beeps(), 0);
}

TEST_F(SetTime, ImpossibleTimesAreRefusedAndTheEntryStartsAgain) {
  // In turn: hour 24, minute 60, second 60, and a first digit above 2.
  for (const char* digits : {"240000", "126000", "120060", "300000"}) {
    SCOPED_TRACE(digits);
    type(digits);
    step_until_typed();
    time_entry_step();
    EXPECT_EQ(beeps(), 1);
    EXPECT_EQ(time_text().substr(0, 2), "10");
    EXPECT_TRUE(operating.time_entry_open);
    EXPECT_EQ(operating.time_entry.current_column, 51);
    EXPECT_EQ(operating.time_entry.buffer, "");
  }
}

TEST_F(SetTime, ANonDigitAbandonsTheEntry) {
  // The third step adds the colon and then reads the x, so the buffer held "12:" when it was
  // abandoned.
  type("12x");
  step_until_typed();
  EXPECT_FALSE(operating.time_entry_open);
  EXPECT_EQ(operating.time_entry.buffer, "");
  EXPECT_EQ(screen_row_text(7).substr(41, 17), Text(17, ' '));
  EXPECT_EQ(beeps(), 1);
  EXPECT_EQ(time_text().substr(0, 2), "10");
}

TEST(TimeText, Validity) {
  struct Case {
    const char* text;
    bool valid;
  };
  // 19:45:00 shows that the second digit may exceed 3 when the first is not 2. 1:00:00 fails by
  // its length alone.
  const Case cases[] = {{"00:00:00", true},  {"23:59:59", true},  {"19:45:00", true},
                        {"24:00:00", false}, {"12:60:00", false}, {"12:00:60", false},
                        {"30:00:00", false}, {"1:00:00", false},  {"12:3a:00", false}};
  for (const Case& c : cases) EXPECT_EQ(valid_time_text(c.text), c.valid) << c.text;
}

}  // namespace
