// The schedule table and its file: the record form of "MS_SKED", the date
// key and the gap sort whose exact passes decide the order of ties.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>
#include <vector>

#include "schedules/schedules.h"

ScheduleTable schedule_table;

namespace {

const bool schedule_table_registered = resets_to_start(schedule_table);

constexpr int schedule_channel = 1;
constexpr size_t record_fields = schedule_field_count;
// Sorts after every key a real date gives ("1231.2359" at most).
constexpr const char* unknown_date_key = "9999.9999";
constexpr long text_store_bytes = 65536;

// The items of a record line: quoted texts to their closing quote, bare
// items to the next comma, each followed by blanks and one comma or the
// line's end. Nothing when a quote stands out of place or is not closed.
std::optional<std::vector<Text>> items_of_line(const Text& line) {
  std::vector<Text> items;
  for (size_t at = 0;; ++at) {  // past the comma
    at = std::min(line.find_first_not_of(' ', at), line.size());
    if (at < line.size() && line[at] == '"') {
      size_t close = line.find('"', at + 1);
      if (close == Text::npos) return std::nullopt;
      items.push_back(line.substr(at + 1, close - at - 1));
      at = std::min(line.find_first_not_of(' ', close + 1), line.size());
    } else {
      size_t end = std::min(line.find(',', at), line.size());
      Text item = line.substr(at, end - at);
      if (item.find('"') != Text::npos) return std::nullopt;
      items.push_back(item.substr(0, item.find_last_not_of(' ') + 1));
      at = end;
    }
    if (at == line.size()) return items;
    if (line[at] != ',') return std::nullopt;
  }
}

// A letters-per-minute item: empty (0) or a number in range.
std::optional<int16_t> speed_of(const Text& item) {
  if (item.empty()) return 0;
  char* end = nullptr;
  double value = std::strtod(item.c_str(), &end);
  if (*end != '\0' || !(value >= INT16_MIN && value <= INT16_MAX)) return std::nullopt;
  return to_int16(value);
}

std::optional<ScheduleRecord> record_of_line(const Text& line) {
  auto items = items_of_line(line);
  if (!items || items->size() != record_fields) return std::nullopt;
  const std::vector<Text>& i = *items;
  auto speed = speed_of(i[3]), rxsp = speed_of(i[4]);
  if (!speed || !rxsp) return std::nullopt;
  return ScheduleRecord{i[0], i[1], i[2], *speed, *rxsp, i[5], i[6]};
}

bool blank(const Text& line) { return line.find_first_not_of(' ') == Text::npos; }

// Below 1000 a " 0" goes in front of the digits, so 100-9999 compare in
// numeric order as texts.
Text speed_sort_text(int16_t speed) {
  Text text = number_text(speed);
  return speed >= 1000 ? text : " 0" + text.substr(1);
}

void play_completion_signal() {
  sound(900, 1);
  sound(pause_hz, 1);
  sound(900, 3);
  sound(pause_hz, 1);
  sound(900, 1);
}

void exchange_slots(int a, int b) {
  std::swap(schedule_table.slots[a], schedule_table.slots[b]);
  std::swap(schedule_table.sort_key[a], schedule_table.sort_key[b]);
  std::swap(schedule_table.scratch[a], schedule_table.scratch[b]);
}

// One chain of the gap sort, passed over until a pass exchanges nothing.
void sort_chain(int start, int gap, int n) {
  auto& scratch = schedule_table.scratch;
  for (bool exchanged = true; exchanged;) {
    exchanged = false;
    for (int i = start; i <= n - gap; i += gap) {
      if (scratch[i] > scratch[i + gap]) {
        exchange_slots(i, i + gap);
        exchanged = true;
      }
    }
  }
}

}  // namespace

bool load_schedules() {
  ScheduleTable& t = schedule_table;
  t.unreadable.clear();
  open_file(schedule_channel, schedule_file, FileMode::input);
  int count = 0;
  for (int line_number = 1; !end_of_file(schedule_channel) && count <= schedule_capacity;
       ++line_number) {
    Text line = read_line(schedule_channel);
    if (blank(line)) continue;
    if (auto record = record_of_line(line)) t.slots[++count] = *record;
    else t.unreadable.push_back({line_number, line});
  }
  close_file(schedule_channel);
  bool fits = count <= schedule_capacity;
  if (!fits) {
    count = 0;
    t.unreadable.clear();
  }
  // Slots past the last schedule are kept empty: the list's end line and
  // the next new schedule rely on it.
  for (int slot = count + 1; slot < schedule_slots; ++slot) {
    t.slots[slot] = ScheduleRecord{};
    t.sort_key[slot].clear();
  }
  t.schedule_count = static_cast<int16_t>(count);
  return fits;
}

// The lines that could not be read go back as they were, after the
// schedules, so the operator's text survives every save.
void save_schedules() {
  open_file(schedule_channel, schedule_file, FileMode::output);
  for (int slot = 1; slot <= schedule_table.schedule_count; ++slot) {
    const ScheduleRecord& r = schedule_table.slots[slot];
    write_record(schedule_channel, {r.date_time, r.call, r.freq, static_cast<double>(r.speed),
                                    static_cast<double>(r.rxsp), r.str, r.info});
  }
  for (const UnreadableLine& line : schedule_table.unreadable)
    write_text(schedule_channel, line.text);
  close_file(schedule_channel);
}

Text sort_key_of(const Text& date_time) {
  size_t d = 0, t = 0;  // 1-based positions of the day and time separators
  for (size_t i = 0; i < date_time.size(); ++i) {
    if (date_time[i] == '-' || date_time[i] == ',') d = i + 1;
    if (date_time[i] == '.') t = i + 1;
  }
  if ((d != 2 && d != 3) || t <= d) return unknown_date_key;
  Text month = date_time.substr(d, t - d - 1);
  if (month.size() == 1) month = "0" + month;
  Text day = d == 2 ? "0" + date_time.substr(0, 1) : date_time.substr(0, 2);
  return month + day + "." + date_time.substr(t, 4);
}

void make_sort_key(int slot) {
  schedule_table.sort_key[slot] = sort_key_of(schedule_table.slots[slot].date_time);
}

Text field_sort_text(int slot, ScheduleField field) {
  const ScheduleRecord& r = schedule_table.slots[slot];
  switch (field) {
    case ScheduleField::date_time: return schedule_table.sort_key[slot];
    case ScheduleField::call: return r.call;
    case ScheduleField::freq: return r.freq;
    case ScheduleField::speed: return speed_sort_text(r.speed);
    case ScheduleField::rxsp: return speed_sort_text(r.rxsp);
    case ScheduleField::str: return r.str;
    case ScheduleField::info: return r.info;
  }
  return r.info;
}

void sort_table(ScheduleField field) {
  const int n = schedule_table.schedule_count;
  for (int slot = 1; slot <= n; ++slot) {
    if (field == ScheduleField::date_time) make_sort_key(slot);
    schedule_table.scratch[slot] = field_sort_text(slot, field);
  }
  for (int gap = to_int16(n / 2.0); gap > 0; gap /= 2)
    for (int start = 1; start <= gap; ++start) sort_chain(start, gap, n);
}

void sort_schedules(ScheduleField field) {
  sort_table(field);
  play_completion_signal();
}

long free_text_bytes() {
  long used = 0;
  for (int slot = 1; slot < schedule_slots; ++slot) {
    const ScheduleRecord& r = schedule_table.slots[slot];
    used += static_cast<long>(r.date_time.size() + r.call.size() + r.freq.size() +
                              r.str.size() + r.info.size() + schedule_table.sort_key[slot].size());
  }
  return std::max(text_store_bytes - used, 0L);
}
