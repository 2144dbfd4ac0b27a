// The table's pure rules: the date key, the comparison texts, the tie order
// of the gap sort, the locator search, the greeting's bands and the
// hand-over's values.
#include <gtest/gtest.h>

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
      {"05-03.2215", "SM5BSZ/P", "144", 0, 1200, "26", "QTH KP30XX, 10 dB"}, "12-21-1995");
  EXPECT_EQ(taken.sked_line, "05-03.2215 SM5BSZ/P 144 0 1200 26 QTH KP30XX, 10 dB");
  EXPECT_EQ(taken.partner_call, "SM5BSZP");
  EXPECT_EQ(taken.ms_speed, 1000);
  EXPECT_EQ(taken.sked_start_time, "22:15:00");
  EXPECT_EQ(taken.sked_date, "03-05-1995");
  EXPECT_EQ(taken.partner_locator, "");  // "KP30XX," has a comma after it

  taken = hand_over_schedule({"21-12.0415", "OH5IY", "144", 2000, 2000, "S", "kp30xx"},
                             "12-21-1995");
  EXPECT_EQ(taken.ms_speed, 2000);
  EXPECT_EQ(taken.partner_locator, "KP30XX");
  // Taking a schedule changes nothing of the settings or of operation.
  EXPECT_EQ(settings.ms_speed, 0);
  EXPECT_EQ(operating.partner_call, "");
}

}  // namespace
