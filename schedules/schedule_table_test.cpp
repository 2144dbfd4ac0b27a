// The table's pure rules: the date key, the comparison texts, the tie order
// of the gap sort, the locator search, the greeting's bands and the
// hand-over's values; and the file read item by item.
#include <gtest/gtest.h>

#include "console/files_test_host.h"
#include "schedules/schedules.h"

namespace {

TEST(SortKey, DatesTheFileMayHold) {
  struct Case {
    const char* date_time;
    const char* key;
  };
  const Case cases[] = {
      {"21-12.0415", "1221.0415"}, {"5-8.0930", "0805.0930"},  {"5,8.0930", "0805.0930"},
      {"15-8.0930", "0815.0930"},  {"5-12.2359", "1205.2359"}, {"01-01.0000", "0101.0000"},
  };
  for (const Case& c : cases) EXPECT_EQ(sort_key_of(c.date_time), c.key) << c.date_time;
}

// The clock's moment keys as the schedule of that minute does, so the ones
// still to come are found by comparing keys.
TEST(SortKey, TheClocksMomentKeysAsItsSchedule) {
  EXPECT_EQ(sort_key_of(CalendarDate{1995, 3, 5}, ClockTime{22, 15, 59}), sort_key_of("05-03.2215"));
  EXPECT_EQ(sort_key_of(CalendarDate{1995, 12, 21}, ClockTime{4, 5, 0}), "1221.0405");
}

TEST(SortKey, DatesTheEditorCannotMakeSortLast) {
  for (const char* odd : {"", "2112.0415", "121-12.0415", "21-12-0415", "21.12-0415"}) {
    SCOPED_TRACE(odd);
    Text key = sort_key_of(odd);
    EXPECT_GT(key, sort_key_of("31-12.2359"));
    EXPECT_EQ(key, sort_key_of("no date"));  // all alike, so their order is the sort's
  }
}

void fill_table(const std::vector<ScheduleRecord>& records) {
  schedule_table = ScheduleTable{};
  for (size_t i = 0; i < records.size(); ++i) schedule_table.slots[i + 1] = records[i];
  schedule_table.schedule_count = static_cast<int16_t>(records.size());
}

std::vector<Text> infos() {
  std::vector<Text> out;
  for (int slot = 1; slot <= schedule_table.schedule_count; ++slot)
    out.push_back(schedule_table.slots[slot].info);
  return out;
}

TEST(SortText, SpeedsCompareInNumericOrderFrom100To9999) {
  fill_table({{"", "", "", 800, 1200, "", ""}, {"", "", "", 50, 9999, "", ""},
              {"", "", "", 499, 100, "", ""}, {"", "", "", 600, 1000, "", ""}});
  EXPECT_EQ(field_sort_text(1, ScheduleField::speed), " 0800");
  EXPECT_EQ(field_sort_text(1, ScheduleField::rxsp), " 1200");
  EXPECT_EQ(field_sort_text(2, ScheduleField::rxsp), " 9999");
  EXPECT_EQ(field_sort_text(3, ScheduleField::rxsp), " 0100");
  // 50 is outside the range and falls between 499 and 600.
  EXPECT_GT(field_sort_text(2, ScheduleField::speed), field_sort_text(3, ScheduleField::speed));
  EXPECT_LT(field_sort_text(2, ScheduleField::speed), field_sort_text(4, ScheduleField::speed));
}

TEST(Sort, TiesEndAsTheGapPassesLeaveThem) {
  // Three schedules, the first two at the same time: gap 2 exchanges slots 1
  // and 3, and the two equal ones end reversed (a stable sort keeps x, y).
  fill_table({{"22-12.0400", "B", "", 0, 0, "", "x"},
              {"22-12.0400", "B", "", 0, 0, "", "y"},
              {"21-12.0900", "A", "", 0, 0, "", "z"}});
  sort_table(ScheduleField::date_time);
  EXPECT_EQ(infos(), (std::vector<Text>{"z", "y", "x"}));
  EXPECT_EQ(schedule_table.sort_key[1], "1221.0900");

  // Five on call: gap 2 (5/2 to the even neighbour), then gap 1.
  fill_table({{"", "C", "", 0, 0, "", "c1"}, {"", "A", "", 0, 0, "", "a1"},
              {"", "C", "", 0, 0, "", "c2"}, {"", "B", "", 0, 0, "", "b1"},
              {"", "A", "", 0, 0, "", "a2"}});
  sort_table(ScheduleField::call);
  EXPECT_EQ(infos(), (std::vector<Text>{"a2", "a1", "b1", "c1", "c2"}));
}

TEST(Sort, NewYearBeforeNewYearsEve) {
  fill_table({{"31-12.2359", "", "", 0, 0, "", "eve"}, {"01-01.0000", "", "", 0, 0, "", "new"}});
  sort_table(ScheduleField::date_time);
  EXPECT_EQ(infos(), (std::vector<Text>{"new", "eve"}));
}

TEST(Locator, FoundInTheNote) {
  struct Case {
    const char* info;
    const char* locator;
  };
  const Case cases[] = {
      {"KP30XX then more words", "KP30XX"},
      {"meet on the usual freq kp30xx", "KP30XX"},
      {"at home JO89XX this week", "JO89XX"},
      {"JO89X", ""},
      {"nothing to see here", ""},
      {"at:JO89XX. and more", ""},  // no blank on either side
      {"x AB12CD y EF34GH z", "AB12CD"},  // the first passing group
      {"12AB34 is no locator", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(extract_locator(c.info), c.locator) << c.info;
}

TEST(Greeting, PlaysInTheLocalMorning) {
  struct Case {
    float longitude;
    int hour;
    bool plays;
  };
  const Case cases[] = {
      {25, 5, true},   {25, 8, false},  {25, 0, false}, {40, 23, true},  {40, 3, true},
      {40, 12, false}, {0, 3, true},    {-10, 9, false}, {-10, 6, true}, {-60, 10, true},
      {-90, 12, false}, {95, 20, false}, {10, 1, true},  {-30, 8, true}, {-30, 6, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(alarm_plays(c.longitude, c.hour), c.plays) << c.longitude << " at " << c.hour;
}

TEST(HandOver, ScheduleValuesForOperation) {
  ScheduleHandOver taken = hand_over_schedule(
      {"05-03.2215", "SM5BSZ/P", "144", 0, 1200, "26", "QTH KP30XX, 10 dB"},
      date_of_text("12-21-1995"));
  EXPECT_EQ(taken.sked_line, "05-03.2215 SM5BSZ/P 144 0 1200 26 QTH KP30XX, 10 dB");
  EXPECT_EQ(taken.partner_call, "SM5BSZP");
  EXPECT_EQ(taken.ms_speed, 1000);
  EXPECT_EQ(taken.sked_start_time, time_of_text("22:15:00"));
  EXPECT_EQ(taken.sked_date, date_of_text("03-05-1995"));
  EXPECT_EQ(taken.partner_locator, "");  // "KP30XX," has a comma after it

  taken = hand_over_schedule({"21-12.0415", "OH5IY", "144", 2000, 2000, "S", "kp30xx"},
                             date_of_text("12-21-1995"));
  EXPECT_EQ(taken.ms_speed, 2000);
  EXPECT_EQ(taken.partner_locator, "KP30XX");
  // Taking a schedule changes nothing of the settings or of operation.
  EXPECT_EQ(settings.ms_speed, 0);
  EXPECT_EQ(operating.partner_call, "");
}

// A line written by hand with a one-digit day, or cut short, has no start the
// clock could reach: none is taken, so nothing warns of it.
TEST(HandOver, AStartInAnotherFormIsNoStart) {
  struct Case {
    const char* date_time;
    bool time, date;
  };
  const Case cases[] = {
      {"5-03.2215", false, false}, {"05-03.22", false, true}, {"05-3..2215", true, false},
      {"32-13.2570", true, true},  // digits out of range: taken, never reached
  };
  for (const Case& c : cases) {
    ScheduleHandOver taken =
        hand_over_schedule({c.date_time, "OH5IY", "144", 0, 0, "S", ""}, date_of_text("12-21-1995"));
    EXPECT_EQ(taken.sked_start_time.has_value(), c.time) << c.date_time;
    EXPECT_EQ(taken.sked_date.has_value(), c.date) << c.date_time;
  }
}

// ---------------------------------------------------------------- the file

class ScheduleFileTest : public DeviceTest {
 protected:
  TempFolder folder;
  void SetUp() override {
    DeviceTest::SetUp();
    set_working_folder(folder.path());
  }
  void load(const Text& bytes) {
    folder.put(schedule_file, bytes);
    ASSERT_TRUE(load_schedules());
  }
  std::vector<Text> calls() const {
    std::vector<Text> out;
    for (int slot = 1; slot <= schedule_table.schedule_count; ++slot)
      out.push_back(schedule_table.slots[slot].call);
    return out;
  }
  std::vector<int> unreadable_lines() const {
    std::vector<int> out;
    for (const UnreadableLine& line : schedule_table.unreadable) out.push_back(line.line_number);
    return out;
  }
};

const Text one_line = "\"21-12.0415\",\"OH1ZZ\",\"144\",1000,1200,\"1\",\"KP11AA\"\r\n";
const Text over_seven_lines =
    "\"02-02.0202\"\r\n\"OK1ABC\"\r\n\"144\"\r\n1000\r\n1000\r\n\"2\"\r\n\"split\"\r\n";
const Text two_on_a_line =
    "\"03-03.0303\",\"OE1X\",\"432\",1000,1000,\"3\",\"one\",\"04-04.0404\",\"OE2Y\",\"432\","
    "1000,1000,\"4\",\"two\"\r\n";

TEST_F(ScheduleFileTest, SchedulesAreReadItemByItemAcrossLines) {
  load(one_line + over_seven_lines + two_on_a_line);
  EXPECT_EQ(calls(), (std::vector<Text>{"OH1ZZ", "OK1ABC", "OE1X", "OE2Y"}));
  EXPECT_TRUE(schedule_table.unreadable.empty());
  const ScheduleRecord& split = schedule_table.slots[2];
  EXPECT_EQ(split.date_time, "02-02.0202");
  EXPECT_EQ(split.speed, 1000);
  EXPECT_EQ(split.str, "2");
  EXPECT_EQ(split.info, "split");

  // Saved one schedule a line in the record form, and read back the same.
  save_schedules();
  EXPECT_EQ(folder.contents(schedule_file),
            one_line + "\"02-02.0202\",\"OK1ABC\",\"144\",1000,1000,\"2\",\"split\"\r\n"
                       "\"03-03.0303\",\"OE1X\",\"432\",1000,1000,\"3\",\"one\"\r\n"
                       "\"04-04.0404\",\"OE2Y\",\"432\",1000,1000,\"4\",\"two\"\r\n");
  ASSERT_TRUE(load_schedules());
  EXPECT_EQ(calls(), (std::vector<Text>{"OH1ZZ", "OK1ABC", "OE1X", "OE2Y"}));
}

TEST_F(ScheduleFileTest, BareTextsAndBlanksAfterCommasReadAsQuotedOnes) {
  load("21-12.0415,  OH1ZZ, 144 ,1000 ,  1200,1,  note with blanks  \r\n"
       "\r\n   \r\n"
       "  \"22-12.0415\",  \"OH2ZZ\",\"144\",  800,800,  \"S\",  \" kept, as typed \"\n");
  ASSERT_EQ(calls(), (std::vector<Text>{"OH1ZZ", "OH2ZZ"}));
  EXPECT_EQ(schedule_table.slots[1].freq, "144");
  EXPECT_EQ(schedule_table.slots[1].rxsp, 1200);
  EXPECT_EQ(schedule_table.slots[1].info, "note with blanks");
  EXPECT_EQ(schedule_table.slots[2].date_time, "22-12.0415");
  EXPECT_EQ(schedule_table.slots[2].info, " kept, as typed ");
  EXPECT_TRUE(schedule_table.unreadable.empty());
}

// Data that makes no schedule sets its lines aside whole, with any schedule
// that shares one of them; the schedules on other lines are read.
TEST_F(ScheduleFileTest, DamagedDataIsSetAsideByLine) {
  struct Case {
    const char* description;
    Text bytes;
    std::vector<Text> calls;
    std::vector<int> lines;
  };
  const Text good = "\"21-12.0900\",\"OH5IY\",\"144\",1000,1200,\"1\",\"\"\r\n";
  const Case cases[] = {
      {"a quote left open", "\"14-08.1400\",\"OH1ZZ\",\"144\",1000,1000,\"1\",\"note\r\n" + good,
       {"OH5IY"}, {1}},
      {"a quote out of place", good + "\"13-08.1400,\"OH1ZZ\",\"144\",1000,1000,\"1\",\"\"\r\n" + good,
       {"OH5IY", "OH5IY"}, {2}},
      {"a quote inside a bare text", "21-12.0900,O\"H5IY,144,1000,1200,1,x\r\n" + good,
       {"OH5IY"}, {1}},
      {"a quoted speed", "\"21-12.0900\",\"OH5IY\",\"144\",\"1000\",1200,\"1\",\"\"\r\n" + good,
       {"OH5IY"}, {1}},
      {"a speed that is no number, over seven lines",
       "\"02-02.0202\"\r\n\"OK1ABC\"\r\n\"144\"\r\nfast\r\n1000\r\n\"2\"\r\n\"split\"\r\n" + good,
       {"OH5IY"}, {1, 2, 3, 4, 5, 6, 7}},
      {"a quote left open, over seven lines",
       "\"02-02.0202\"\r\n\"OK1ABC\r\n\"144\"\r\n1000\r\n1000\r\n\"2\"\r\n\"split\"\r\n" + good,
       {"OH5IY"}, {1, 2, 3, 4, 5, 6, 7}},
      {"a schedule sharing its line with damaged data",
       good + "\"22-12.0900\",\"OH6IY\",\"144\",1000,1200,\"1\",\"\",\"23-12\",\"OH7\r\n" + good,
       {"OH5IY", "OH5IY"}, {2}},
      {"six items, then a schedule the shift spoils",
       "\"15-08.1400\",\"OH1ZZ\",\"144\",1000,1000,\"1\"\r\n" + good + good, {"OH5IY"}, {1, 2}},
      {"too few items at the end", good + "\"21-12.0900\",\"OH5IY\"\r\n\r\n\"144\",1000\r\n",
       {"OH5IY"}, {2, 4}},
      {"a Ctrl+Z ends the file", good + "\x1A\"21-12.0900\",\"OH5IY\"", {"OH5IY"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    load(c.bytes);
    EXPECT_EQ(calls(), c.calls);
    EXPECT_EQ(unreadable_lines(), c.lines);
    for (int slot = 1; slot <= schedule_table.schedule_count; ++slot) {
      const ScheduleRecord& r = schedule_table.slots[slot];
      for (const Text& field : {r.date_time, r.call, r.freq, r.str, r.info})
        EXPECT_EQ(field.find('"'), Text::npos) << field;  // a save could not write it back
    }
  }
  EXPECT_TRUE(trap.errors.empty());
}

// What was set aside goes back as it stood, after the schedules.
TEST_F(ScheduleFileTest, ASaveWritesTheSetAsideLinesBackAsTheyWere) {
  const Text shared = "\"22-12.0900\",\"OH6IY\",\"144\",1000,1200,\"1\",\"\", \"23-12\",\"OH7";
  load(shared + "\r\n" + over_seven_lines);
  save_schedules();
  EXPECT_EQ(folder.contents(schedule_file),
            "\"02-02.0202\",\"OK1ABC\",\"144\",1000,1000,\"2\",\"split\"\r\n" + shared + "\r\n");
}

}  // namespace
