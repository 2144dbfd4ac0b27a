// The schedule the editor opens on, the hand-over of a schedule to
// operation (F8) and the morning greeting at a schedule alarm.
#include <algorithm>
#include <optional>

#include "schedules/schedule_screens.h"

namespace {

constexpr size_t locator_length = 6;
constexpr size_t sked_line_info_characters = 38;
constexpr int16_t speed_when_none = 1000;
constexpr int greeting_hz = 600;

bool is_letter(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The caller must pass at least six characters, already in upper case: the text is indexed without
// a length check and lower-case letters fail. KP30XX passes; NEW0XX fails because W stands where a
// digit must.
bool locator_shaped(const Text& candidate) {
  return is_letter(candidate[0]) && is_letter(candidate[1]) && is_digit(candidate[2]) &&
         is_digit(candidate[3]) && is_letter(candidate[4]) && is_letter(candidate[5]);
}

// The two digits at a 1-based position of a schedule's DD-MM.HHMM; nothing
// where the text holds anything else there.
std::optional<int> two_digits_at(const Text& date_time, size_t from) {
  int value = 0;
  if (from + 1 > date_time.size()) return std::nullopt;
  if (!whole_number_in(date_time.substr(from - 1, 2), 0, 99, value)) return std::nullopt;
  return value;
}

// The start's time and date from the digits where DD-MM.HHMM has them; a
// line written by hand in another form gives none, as the clock could never
// reach such a start.
std::optional<ClockTime> start_time_of(const Text& date_time) {
  std::optional<int> hours = two_digits_at(date_time, 7), minutes = two_digits_at(date_time, 9);
  if (!hours || !minutes) return std::nullopt;
  return ClockTime{*hours, *minutes, 0};
}

std::optional<CalendarDate> start_date_of(const Text& date_time, int year) {
  std::optional<int> day = two_digits_at(date_time, 1), month = two_digits_at(date_time, 4);
  if (!day || !month) return std::nullopt;
  return CalendarDate{year, *month, *day};
}

void show_no_skeds_notice() {
  print_at(15, 27, " No skeds coming up! ");
  beep();
  wait_for_schedule_key();
  set_colour(palette::blue, palette::light_grey);
}

}  // namespace

int16_t upcoming_slot() {
  CalendarDate date = today();  // before the time, as the clock is read there
  ClockTime time = time_now();
  Text now = sort_key_of(date, time);
  const int count = schedule_table.schedule_count;
  for (int slot = 1; slot <= count; ++slot)
    if (schedule_table.sort_key[slot] >= now) return static_cast<int16_t>(slot);
  if (operating.period_state == PeriodState::choosing_message) show_no_skeds_notice();
  return static_cast<int16_t>(std::max(count, 1));
}

Text extract_locator(const Text& info) {
  if (info.size() < locator_length) return "";
  Text upper = upper_cased(info);
  Text first = upper.substr(0, locator_length);
  if (locator_shaped(first)) return first;
  Text last = upper.substr(upper.size() - locator_length);
  if (locator_shaped(last)) return last;
  // i is the blank before a group and i + 7 the blank after it, and both must exist. In "QSB
  // JO65AB OK" they are at 3 and 10.
  for (size_t i = 0; i + locator_length + 1 < upper.size(); ++i) {
    if (upper[i] != ' ' || upper[i + locator_length + 1] != ' ') continue;
    Text group = upper.substr(i + 1, locator_length);
    if (locator_shaped(group)) return group;
  }
  return "";
}

ScheduleHandOver hand_over_schedule(const ScheduleRecord& r, CalendarDate today) {
  ScheduleHandOver taken;
  taken.sked_line = r.date_time + " " + r.call + " " + r.freq + number_text(r.speed) +
                    number_text(r.rxsp) + " " + r.str + " " +
                    r.info.substr(0, sked_line_info_characters);
  taken.partner_call = r.call;
  std::erase(taken.partner_call, '/');
  taken.sked_frequency = r.freq;
  taken.ms_speed = r.speed == 0 ? speed_when_none : r.speed;
  taken.sked_start_time = start_time_of(r.date_time);
  taken.sked_date = start_date_of(r.date_time, today.year);
  taken.partner_locator = extract_locator(r.info);
  return taken;
}

ScheduleHandOver select_for_operation(int slot) {
  return hand_over_schedule(schedule_table.slots[slot], today());
}

// Each 20-degree band shifts the hours by two. Longitude 20 plays from 1 to 6; from 30 eastward
// the hours wrap past midnight, hence the "or": 40 plays at 23 and from 0 to 4. Exactly -10
// belongs to the first band, which is tested first, and from 90 degrees on, either way, nothing
// plays.
bool alarm_plays(float lon, int h) {
  if (lon >= -10 && lon < 10) return h > 2 && h < 9;
  if (lon >= 10 && lon < 30) return h > 0 && h < 7;
  if (lon >= 30 && lon < 50) return h > 22 || h < 5;
  if (lon >= 50 && lon < 70) return h > 20 || h < 3;
  if (lon >= 70 && lon < 90) return h > 18 || h < 1;
  if (lon > -30 && lon <= -10) return h > 5 && h < 11;
  if (lon > -50 && lon <= -30) return h > 7 && h < 13;
  if (lon > -70 && lon <= -50) return h > 9 && h < 15;
  if (lon > -90 && lon <= -70) return h > 11 && h < 17;
  return false;
}

// "GM" in Morse: dash dash dot, dash dash.
void schedule_alarm_sound() {
  if (!alarm_plays(settings.own_longitude, time_now().hours)) return;
  const int ticks[][2] = {{pause_hz, 3},    {greeting_hz, 3}, {pause_hz, 1}, {greeting_hz, 3},
                          {pause_hz, 1},    {greeting_hz, 1}, {pause_hz, 3}, {greeting_hz, 3},
                          {pause_hz, 1},    {greeting_hz, 3}};
  for (const auto& [freq_hz, length] : ticks) sound(freq_hz, length);
}
