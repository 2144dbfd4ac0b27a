// The operator's schedules: the "MS_SKED" file and its table, the
// full-screen editor, printing, backups, the upcoming-schedule notice and
// the hand-over of a chosen schedule to operation.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "planner/planner.h"
#include "station/station.h"

// ---------------------------------------------------------------- the table
struct ScheduleRecord {
  Text date_time;  // DD-MM.HHMM, UT
  Text call;
  Text freq;
  int16_t speed = 0;  // letters per minute
  int16_t rxsp = 0;
  Text str;
  Text info;
};

// The fields of a schedule in the file's order.
enum class ScheduleField { date_time = 1, call, freq, speed, rxsp, str, info };
constexpr int schedule_field_count = 7;
// The field `steps` on from `field` (back when negative).
constexpr ScheduleField field_after(ScheduleField field, int steps) {
  return static_cast<ScheduleField>(static_cast<int>(field) + steps);
}

// Slot 0 is never used; the slot after the last schedule is where a new
// one is typed and what the list draws as its end, so 400 schedules fit.
constexpr int schedule_capacity = 400;
constexpr int schedule_slots = schedule_capacity + 2;

// A line of the file holding data that made no schedule of seven items (a
// quote left open or out of place, a speed that is no number, too few
// items at the end), or a schedule sharing a line with such data: left out
// of the table, written back as it was.
struct UnreadableLine {
  int line_number = 0;  // 1-based, in the file as it was loaded
  Text text;
};

struct ScheduleTable {
  std::array<ScheduleRecord, schedule_slots> slots;
  std::array<Text, schedule_slots> sort_key;  // MMDD.HHMM
  std::array<Text, schedule_slots> scratch;   // comparison texts while sorting
  int16_t schedule_count = 0;
  std::vector<UnreadableLine> unreadable;
};
extern ScheduleTable schedule_table;

constexpr const char* schedule_file = "MS_SKED";
constexpr const char* schedule_backup_file = "MS_SKED.BAK";

// Reads the file item by item, so a schedule may stand on several lines and
// a line may hold several. False when the file holds more than the table
// can take: the table is then left empty and the file untouched. Lines
// that hold no schedule are kept aside in `unreadable`.
bool load_schedules();
void save_schedules();
// The key of a date text; dates the editor cannot make sort after all others.
Text sort_key_of(const Text& date_time);
// The key of a moment, to find the schedules still to come.
Text sort_key_of(CalendarDate date, ClockTime time);
void make_sort_key(int slot);
Text field_sort_text(int slot, ScheduleField field);
// The gap sort without the completion signal.
void sort_table(ScheduleField field);
void sort_schedules(ScheduleField field);
// What the texts of the table leave of a 64 KiB text store, 0 at the least.
long free_text_bytes();

// ---------------------------------------------------------------- the hand-over
// A schedule taken with F8, for operation to apply.
struct ScheduleHandOver {
  Text sked_line;        // the schedule's summary
  Text partner_call;     // the call without "/"
  int16_t ms_speed = 0;  // the schedule's speed, 1000 when it has none
  std::optional<ClockTime> sked_start_time;  // HH:MM:00
  std::optional<CalendarDate> sked_date;     // this year
  Text partner_locator;  // found in the note, or empty
  Text sked_frequency;   // the schedule's frequency field, as written
};

// ---------------------------------------------------------------- the editor
// The schedule taken with F8, if the editor was left that way.
std::optional<ScheduleHandOver> schedule_editor();

// ---------------------------------------------------------------- reminders and hand-over
int16_t upcoming_slot();
ScheduleHandOver select_for_operation(int slot);
// The hand-over of one schedule on the date `today`.
ScheduleHandOver hand_over_schedule(const ScheduleRecord& schedule, CalendarDate today);
// A six-character locator found in a note, upper-cased, or "".
Text extract_locator(const Text& info);
// Whether the morning greeting plays at this longitude (degrees east) and UT hour.
bool alarm_plays(float longitude_deg, int hour);
void schedule_alarm_sound();
