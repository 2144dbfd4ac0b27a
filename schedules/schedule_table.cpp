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
// Sorts after every key a real date gives ("1231.2359" at most).
constexpr const char* unknown_date_key = "9999.9999";
constexpr long text_store_bytes = 65536;

// A letters-per-minute item: empty (0) or a number in range.
std::optional<int16_t> speed_of(const Text& item) {
  if (item.empty()) return 0;
  char* end = nullptr;
  double value = std::strtod(item.c_str(), &end);
  if (*end != '\0' || !(value >= INT16_MIN && value <= INT16_MAX)) return std::nullopt;
  return to_int16(value);
}

bool blank(const Text& line) { return line.find_first_not_of(' ') == Text::npos; }

// The file as item reading sees it: its lines joined by line ends, and
// where each begins, so an item's place gives its line.
struct ScheduleText {
  std::vector<Text> lines;
  Text data;
  std::vector<size_t> line_starts;

  explicit ScheduleText(std::vector<Text> file_lines) : lines(std::move(file_lines)) {
    for (const Text& line : lines) {
      line_starts.push_back(data.size());
      data += line + "\n";
    }
  }
  int line_of(size_t position) const {  // 1-based
    return static_cast<int>(std::upper_bound(line_starts.begin(), line_starts.end(), position) -
                            line_starts.begin());
  }
  size_t after_line(int line) const {
    return static_cast<size_t>(line) < line_starts.size() ? line_starts[line] : data.size();
  }
};

// Seven items from `position`, as the record form's reader takes them
// (text, text, text, number, number, text, text). With a schedule,
// `last_at` is where its last item began; without one, how far the damage
// is known to reach: to its last item for a speed that is no number, to the
// end for a file that ends first, and only the record's start for an item
// not well formed, since where that record ends is then unknown (it may
// stand on several lines).
struct RecordRead {
  std::optional<ScheduleRecord> record;
  size_t last_at = 0;
};

RecordRead read_record(const Text& data, size_t& position) {
  std::vector<Text> items;
  const size_t record_start = position;
  size_t last_at = position;
  for (int n = 1; n <= schedule_field_count; ++n) {
    ScheduleField field = static_cast<ScheduleField>(n);
    bool number = field == ScheduleField::speed || field == ScheduleField::rxsp;
    std::optional<FileItem> item =
        number ? next_number_item(data, position) : next_text_item(data, position);
    if (!item) return {std::nullopt, data.size()};
    if (!item->well_formed) return {std::nullopt, record_start};
    last_at = item->start;
    items.push_back(item->text);
  }
  auto speed = speed_of(items[3]), rxsp = speed_of(items[4]);
  if (!speed || !rxsp) return {std::nullopt, last_at};
  return {ScheduleRecord{items[0], items[1], items[2], *speed, *rxsp, items[5], items[6]},
          last_at};
}

struct ReadSchedule {
  ScheduleRecord record;
  int first_line, last_line;
};

// The schedules of the file, and its lines that hold data no schedule
// could be read from. Such a line is set aside whole with every schedule
// that shares it, since where the items of its schedules begin is then
// unknown; reading goes on at the next line, so a schedule on lines of its
// own after damaged ones is still read.
std::vector<ReadSchedule> read_schedules(const ScheduleText& file,
                                         std::vector<UnreadableLine>& unreadable) {
  std::vector<ReadSchedule> read;
  size_t position = 0;
  for (;;) {
    skip_blanks_and_empty_lines(file.data, position);
    if (position >= file.data.size()) return read;
    int first_line = file.line_of(position);
    RecordRead attempt = read_record(file.data, position);
    int last_line = file.line_of(std::min(attempt.last_at, file.data.size() - 1));
    if (attempt.record) {
      read.push_back({*attempt.record, first_line, last_line});
      continue;
    }
    while (!read.empty() && read.back().last_line >= first_line) {
      first_line = std::min(first_line, read.back().first_line);
      read.pop_back();
    }
    for (int line = first_line; line <= last_line; ++line)
      if (!blank(file.lines[line - 1])) unreadable.push_back({line, file.lines[line - 1]});
    position = file.after_line(last_line);
  }
}

std::vector<Text> lines_of_schedule_file() {
  std::vector<Text> lines;
  open_file(schedule_channel, schedule_file, FileMode::input);
  while (!end_of_file(schedule_channel)) lines.push_back(read_line(schedule_channel));
  close_file(schedule_channel);
  return lines;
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
  t.unreadable.clear();
  std::vector<ReadSchedule> read = read_schedules(ScheduleText(lines_of_schedule_file()), t.unreadable);
  bool fits = read.size() <= schedule_capacity;
  if (!fits) {
    read.clear();
    t.unreadable.clear();
  }
  for (size_t i = 0; i < read.size(); ++i) t.slots[i + 1] = read[i].record;
  // Slots past the last schedule are kept empty: the list's end line and
  // the next new schedule rely on it.
  for (size_t slot = read.size() + 1; slot < schedule_slots; ++slot) {
    t.slots[slot] = ScheduleRecord{};
    t.sort_key[slot].clear();
  }
  t.schedule_count = static_cast<int16_t>(read.size());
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

Text sort_key_of(CalendarDate date, ClockTime time) {
  return two_digits(date.month) + two_digits(date.day) + "." + two_digits(time.hours) +
         two_digits(time.minutes);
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
