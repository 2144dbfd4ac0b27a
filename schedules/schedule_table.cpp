// The schedule table and its file: the record form of "MS_SKED", the date
// key and the gap sort whose exact passes decide the order of ties.
#include "schedules/schedules.h"

ScheduleTable schedule_table;

namespace {

const bool schedule_table_registered = resets_to_start(schedule_table);

constexpr int schedule_channel = 1;
constexpr int first_field = 1, last_field = 7;
// Sorts after every key a real date gives ("1231.2359" at most).
constexpr const char* unknown_date_key = "9999.9999";
constexpr long text_store_bytes = 65536;

ScheduleRecord read_record() {
  ScheduleRecord r;
  r.date_time = read_text_item(schedule_channel);
  r.call = read_text_item(schedule_channel);
  r.freq = read_text_item(schedule_channel);
  r.speed = to_int16(read_number_item(schedule_channel));
  r.rxsp = to_int16(read_number_item(schedule_channel));
  r.str = read_text_item(schedule_channel);
  r.info = read_text_item(schedule_channel);
  return r;
}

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
  open_file(schedule_channel, schedule_file, FileMode::input);
  int count = 0;
  while (!end_of_file(schedule_channel) && count < schedule_capacity)
    t.slots[++count] = read_record();
  bool fits = end_of_file(schedule_channel);
  close_file(schedule_channel);
  if (!fits) count = 0;
  // Slots past the last schedule are kept empty: the list's end line and
  // the next new schedule rely on it.
  for (int slot = count + 1; slot < schedule_slots; ++slot) {
    t.slots[slot] = ScheduleRecord{};
    t.sort_key[slot].clear();
  }
  t.schedule_count = static_cast<int16_t>(count);
  return fits;
}

void save_schedules() {
  open_file(schedule_channel, schedule_file, FileMode::output);
  for (int slot = 1; slot <= schedule_table.schedule_count; ++slot) {
    const ScheduleRecord& r = schedule_table.slots[slot];
    write_record(schedule_channel, {r.date_time, r.call, r.freq, static_cast<double>(r.speed),
                                    static_cast<double>(r.rxsp), r.str, r.info});
  }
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

Text field_sort_text(int slot, int field) {
  const ScheduleRecord& r = schedule_table.slots[slot];
  switch (field) {
    case 1: return schedule_table.sort_key[slot];
    case 2: return r.call;
    case 3: return r.freq;
    case 4: return speed_sort_text(r.speed);
    case 5: return speed_sort_text(r.rxsp);
    case 6: return r.str;
    default: return r.info;
  }
}

void sort_table(int field) {
  const int n = schedule_table.schedule_count;
  for (int slot = 1; slot <= n; ++slot) {
    if (field == 1) make_sort_key(slot);
    schedule_table.scratch[slot] = field_sort_text(slot, field);
  }
  for (int gap = to_int16(n / 2.0); gap > 0; gap /= 2)
    for (int start = 1; start <= gap; ++start) sort_chain(start, gap, n);
}

void sort_schedules(int field) {
  if (field < first_field || field > last_field) {
    beep();
    return;
  }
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
  return text_store_bytes - used;
}
