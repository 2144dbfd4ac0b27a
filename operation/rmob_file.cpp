// The RMOB monthly file: the hourly counts of a month in the table radio
// meteor observers exchange, then the observer's key block.
#include <cmath>
#include <cstdio>

#include "operation/meteor_counts.h"

namespace {

constexpr int observer_channel = 8, rmob_channel = 9;
constexpr const char* month_names[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
constexpr const char* rmob_keys[] = {
    "[Observer]", "[Country]", "[City]", "[Longitude]", "[Latitude ]", "[Longitude GMAP]",
    "[Latitude GMAP]", "[Frequencies]", "[Antenna]", "[Azimut Antenna]", "[Elevation Antenna]",
    "[Pre-Amplifier]", "[Receiver]", "[Observing Method]", "[Remarks]", "[Soft FTP]", "[E]"};
constexpr int field_width = 3;  // then the bar: four characters
constexpr const char* line_end = "\r\n";

// Pads with blanks on the right but never cuts: 7 becomes "7  |", while a count of 1000 or more
// makes its field wider and shifts the rest of that row.
Text rmob_field(const Text& text) {
  Text padded = text;
  if (padded.size() < field_width) padded.resize(field_width, ' ');
  return padded + "|";
}

// 24.94 east: "24d56m24s E".
Text degrees_minutes_seconds(double degrees, char positive, char negative) {
  // Rounded to whole seconds before the split, so a carry reaches minutes and degrees: 24.99999
  // gives 25d00m00s, not 24d59m60s. The sign is dropped here and shown by the letter alone.
  long seconds = std::lround(std::abs(degrees) * 3600);
  char text[32];
  std::snprintf(text, sizeof text, "%ldd%02ldm%02lds %c", seconds / 3600, seconds / 60 % 60,
                seconds % 60, degrees < 0 ? negative : positive);
  return text;
}

Text decimal(double degrees) {
  char text[16];
  std::snprintf(text, sizeof text, "%.4f", degrees);
  return text;
}

// "[Key]value" lines; others are passed over.
void read_observer_keys(std::map<Text, Text>& keys) {
  const Text name = "counts/observer.txt";
  if (file_is_empty(name)) return;
  open_file(observer_channel, name, FileMode::input);
  while (!end_of_file(observer_channel)) {
    Text line = read_line(observer_channel);
    size_t close = line.find(']');
    // The key keeps its brackets and inner blanks, so it must match rmob_keys exactly, as in
    // "[Latitude ]". A value replaces one already in the map, and the last of repeated lines wins.
    if (line.starts_with("[") && close != Text::npos)
      keys[line.substr(0, close + 1)] = line.substr(close + 1);
  }
  close_file(observer_channel);
}

}  // namespace

// `month` runs from 1 to 12 and is not checked before it indexes month_names; days and hours in
// `day_hours` count from 1 and from 0.
Text rmob_text(int year, int month, const std::map<std::pair<int, int>, HourTotal>& day_hours,
               const std::map<Text, Text>& keys) {
  Text out = month_names[month - 1] + Text("|");
  for (int hour = 0; hour < 24; ++hour) out += rmob_field((hour < 10 ? "0" : "") + std::to_string(hour) + "h");
  out += line_end;
  for (int day = 1; day <= days_in_month(year, month); ++day) {
    out += (day < 10 ? "0" : "") + std::to_string(day) + "|";
    for (int hour = 0; hour < 24; ++hour) {
      auto heard = day_hours.find({day, hour});
      bool counted = heard != day_hours.end() && heard->second.minutes >= rmob_least_minutes;
      out += rmob_field(counted ? std::to_string(heard->second.echoes) : "???");
    }
    out += line_end;
  }
  // The order comes from rmob_keys, not from the map: a key without a value still gets its line,
  // and a map key outside the list is not written.
  for (const char* key : rmob_keys) {
    auto value = keys.find(key);
    out += key + (value == keys.end() ? Text() : value->second) + line_end;
  }
  return out;
}

Text write_rmob_file(int year, int month) {
  double from_ut_s = ut_seconds_at({year, month, 1});
  double to_ut_s = from_ut_s + days_in_month(year, month) * 86400.0;
  std::map<std::pair<int, int>, HourTotal> day_hours;
  for (auto [start, total] : hour_totals(from_ut_s, to_ut_s)) {
    // Whole hours since the month began: 49 gives day 49 / 24 + 1 = 3, hour 1.
    int hour_of_month = static_cast<int>((start - from_ut_s) / 3600);
    day_hours[{hour_of_month / 24 + 1, hour_of_month % 24}] = total;
  }
  std::map<Text, Text> keys = {
      {"[Observer]", settings.default_my_call},
      {"[Longitude]", degrees_minutes_seconds(settings.own_longitude, 'E', 'W')},
      {"[Latitude ]", degrees_minutes_seconds(settings.own_latitude, 'N', 'S')},
      {"[Longitude GMAP]", decimal(settings.own_longitude)},
      {"[Latitude GMAP]", decimal(settings.own_latitude)},
  };
  // Read after the defaults from the settings are in place, so the observer's file can override
  // them.
  read_observer_keys(keys);
  char name[40];
  std::snprintf(name, sizeof name, "counts/RMOB_%04d%02d.TXT", year, month);
  make_folder("counts");
  open_file(rmob_channel, name, FileMode::output);
  write_text(rmob_channel, rmob_text(year, month, day_hours, keys), PrintEnd::stay);
  close_file(rmob_channel);
  return name;
}
