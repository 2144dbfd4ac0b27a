// vexlo-count: meteor echoes counted per UT hour into the station's counts/,
// live from a capture device or from recordings; the RMOB monthly file; the
// picture of the counts beside the prediction for a path.
#include <algorithm>
#include <cmath>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "app/command_line.h"
#include "console/command_host.h"
#include "console/program_folders.h"
#include "operation/meteor_counts.h"
#include "radio/radio.h"
#include "radio/radio_devices.h"
#include "radio/sound_file.h"
#include "radio/sdl_radio.h"
#include "receive/echo_count.h"

namespace {

// Zero operands with more allowed means the reader never refuses their number; run decides what
// each kind of work needs.
const CommandLineSyntax count_syntax{
    "vexlo-count",
    "usage: vexlo-count --tone HZ [--station DIR] (--device NAME | [--start YYYYMMDD_HHMMSS] FILE.wav...)\n"
    "       vexlo-count [--station DIR] --rmob YYYYMM\n"
    "       vexlo-count [--station DIR] --plot FILE.png --partner LOCATOR --from YYYY-MM-DD --to YYYY-MM-DD\n"
    "Counts the meteor echoes around the tone HZ (100-3000) per UT hour into\n"
    "counts/YYYYMM.csv of the station folder: live from the capture device NAME\n"
    "(\"default\": the system's), a line a minute until stopped, or from mono WAV\n"
    "recordings, each starting at the time its name gives (YYYYMMDD_HHMMSS.wav)\n"
    "or --start (the next files follow on). A recording counted before is not\n"
    "counted again. --rmob writes counts/RMOB_YYYYMM.TXT; --plot draws the counts\n"
    "of the days from..to beside the prediction for the path to LOCATOR.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit code: 0 done, 1 a file or device that failed, 2 a bad command line.\n",
    {"--tone", "--station", "--device", "--start", "--rmob", "--plot", "--partner", "--from", "--to"},
    0,
    true};

constexpr double seconds_per_hour = 3600, seconds_per_day = 86400;

// Carries a message and exit code from any depth up to main, which prints it. Code 2 adds the
// usage there, code 1 does not.
struct Refusal {
  std::string message;
  int exit_code;
};

[[noreturn]] void refuse(const std::string& message, int exit_code = 2) {
  throw Refusal{message, exit_code};
}

// The program's files fail here as a message, not the program's error screen.
void file_failure(int error_number) {
  const char* what = error_number == error::file_not_found      ? "a file is missing"
                     : error_number == error::disk_full         ? "the disk is full"
                     : error_number == error::permission_denied ? "permission denied"
                                                                : "a file could not be read or written";
  // Throwing leaves the reader or writer that failed, so nothing after the failed step runs. Code
  // 1 keeps the usage out of the message.
  refuse(std::string(what) + " (error " + std::to_string(error_number) + ") in " + working_folder(), 1);
}

bool valid_date(CalendarDate date) { return date.year >= 1900 && is_calendar_date(date); }

// YYYYMMDD_HHMMSS anywhere at the end of a name (before .wav).
std::optional<double> stamp_time(const std::string& text) {
  std::smatch m;
  // Anchored at the end alone, so a prefix is allowed: "east_20270104_165800.WAV" is read as
  // 16:58:00 on 4 January 2027. The ending may be missing, which lets the same function read the
  // value of --start.
  static const std::regex stamp(R"((\d{8})_(\d{6})(\.wav)?$)", std::regex::icase);
  if (!std::regex_search(text, m, stamp)) return std::nullopt;
  CalendarDate date = date_of_compact_text(m.str(1));
  ClockTime time = time_of_compact_text(m.str(2));
  // Eight and six digits can still be no date or time, such as month 13; that counts as no stamp.
  if (!valid_date(date) || !is_clock_time(time)) return std::nullopt;
  return ut_seconds_at(date, time);
}

double day_start(const std::string& option, const std::string& text) {
  int year = 0, month = 0, day = 0;
  char tail = 0;
  // The extra %c catches a tail: "2027-02-03x" fills four fields instead of three and is refused.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &tail) != 3 ||
      !valid_date({year, month, day}))
    refuse("bad value for " + option + ": " + text + " (YYYY-MM-DD)");
  return ut_seconds_at({year, month, day});
}

std::string base_name(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Drops the seconds: 16:58:59 shows as 16:58.
Text hhmm(double ut_s) {
  DateTime at = date_time_at(ut_s);
  return iso_text(at.date) + " " + two_digits(at.time.hours) + ":" + two_digits(at.time.minutes);
}

// ---------------------------------------------------------------- recordings

struct Recording {
  std::vector<double> echo_ut_s;
  double length_s = 0;
};

// Reads one file from start to end and gives its echoes in absolute UT seconds. The header is
// checked before the counter is made, so a file of the wrong kind is refused with its name and
// reason and nothing is written for it.
Recording count_recording(const std::string& file, double start_ut_s, double tone_hz) {
  SoundFileReader sound(file);
  if (!sound.is_open()) refuse(file + ": not a sound file libsndfile reads (" + sound.open_error() + ")", 1);
  if (sound.channels() != 1)
    refuse(file + ": " + std::to_string(sound.channels()) + " channels, a mono recording is needed", 1);
  const int rate_hz = sound.sample_rate_hz();
  if (!rate_carries_echoes(rate_hz, tone_hz))
    refuse(file + ": " + std::to_string(rate_hz) + " Hz cannot carry a tone of " +
               std::to_string(std::lround(tone_hz)) + " Hz and the band around it",
           1);
  EchoCounter counter(rate_hz, tone_hz);
  std::vector<Echo> echoes;
  // 65536 samples a turn, about 8.2 s at 8000 Hz, so a night's recording is never held in memory
  // whole. Frames equal samples here because the file is mono.
  std::vector<float> chunk(1 << 16);
  Recording r;
  for (size_t got; (got = sound.read_frames(chunk.data(), chunk.size())) > 0;) {
    counter.add(std::span<const float>(chunk.data(), got), echoes);
    // The length comes from the frames really read, which gives the minutes counted and the start
    // of a following file.
    r.length_s += static_cast<double>(got) / rate_hz;
  }
  // Must come before the times are taken: it gets the same list, for what the counter still holds
  // at the end of the sound.
  counter.finish(echoes);
  for (const Echo& e : echoes) r.echo_ut_s.push_back(start_ut_s + e.start_s);
  return r;
}

// Takes the files in the order given and writes each one before the next is opened. A refusal at
// the third file therefore leaves the first two counted, and a second run passes over them.
void count_recordings(const CommandLine& line, double tone_hz) {
  std::optional<double> next_start;
  if (auto start = line.values.find("--start"); start != line.values.end()) {
    next_start = stamp_time(start->second);
    if (!next_start) refuse("bad value for --start: " + start->second + " (YYYYMMDD_HHMMSS)");
  }
  for (const std::string& file : line.operands) {
    // With --start the times in the names are not looked at, not even for the later files.
    std::optional<double> start = next_start ? next_start : stamp_time(base_name(file));
    if (!start) refuse(file + ": no start time: name it YYYYMMDD_HHMMSS.wav or give --start");
    Recording r = count_recording(file, *start, tone_hz);
    // Moves on before the check for an earlier count, so a file left out still pushes the next one
    // along. With --start 20270104_235900 and a first file of 240 s, the second starts at 00:03:00
    // on 5 January. Without --start this stays empty and each name gives its own time.
    next_start = next_start ? std::optional(*start + r.length_s) : std::nullopt;
    // The bare file name goes in as the source, so the folder the recording lies in does not show
    // in the counts.
    std::vector<HourCount> counts = hour_counts(*start, *start + r.length_s, r.echo_ut_s, base_name(file));
    if (already_counted(counts)) {
      std::cout << file << ": counted before, left out\n";
      continue;
    }
    append_hour_counts(counts);
    std::printf("%s: %zu echoes in %.1f min from %s UT\n", file.c_str(), r.echo_ut_s.size(),
                r.length_s / 60, hhmm(*start).c_str());
    std::fflush(stdout);
  }
}

// ---------------------------------------------------------------- live

volatile std::sig_atomic_t stop_asked = 0;
void ask_stop(int) { stop_asked = 1; }

// An echo is given out up to a floor block after it ended: an hour is
// written once this much of the next has been counted.
constexpr double hour_written_after_s = 120;

// What has been heard and not yet written: from `from_ut_s` (an hour's
// start, or the first sample) up to `to_ut_s`.
struct Unwritten {
  // Below zero means no sample has arrived yet, and write_heard then writes nothing.
  double from_ut_s = -1, to_ut_s = -1;
  std::vector<double> echo_ut_s;
};

// The hours heard up to `until_ut_s` appended, the rest kept.
void write_heard(Unwritten& heard, double until_ut_s, const Text& source) {
  // Never beyond what was heard: if the sound stops at 17:40, asking for the hour up to 18:00
  // writes up to 17:40.
  double to = std::min(heard.to_ut_s, until_ut_s);
  if (heard.from_ut_s < 0 || to <= heard.from_ut_s) return;
  append_hour_counts(hour_counts(heard.from_ut_s, to, heard.echo_ut_s, source));
  // Echoes from `to` onward stay for the next call, and the start moves up to the same moment, so
  // no stretch or echo is written twice.
  std::erase_if(heard.echo_ut_s, [to](double e) { return e < to; });
  heard.from_ut_s = to;
}

// Wakes at each full minute, feeds the new sound to the counter, prints a line and writes an hour
// once it is surely complete. A stop signal ends the loop, and the part not yet written is then
// appended.
void count_live(const Text& device, double tone_hz) {
  Text problem = start_capture(device == "default" ? "" : device);
  if (!problem.empty()) refuse("capture device " + device + ": " + problem, 1);
  std::signal(SIGINT, ask_stop);
  std::signal(SIGTERM, ask_stop);
  std::signal(SIGHUP, ask_stop);
  const Text source = "live " + device;
  EchoCounter counter(capture_rate_hz, tone_hz);
  std::vector<Echo> echoes;
  Unwritten heard;
  // counted_to_ut_s is where the next request for sound begins; first_sample_ut_s is set once and
  // is the zero point for the times of all echoes.
  double counted_to_ut_s = program_ut_seconds(), first_sample_ut_s = -1;
  auto take = [&](double now_ut_s) {
    CapturedAudio audio = captured_audio(counted_to_ut_s, now_ut_s, clock_offset_seconds());
    counted_to_ut_s = now_ut_s;
    // No sound leaves the heard span as it was, though the request window has moved on.
    if (audio.samples.empty()) return;
    if (first_sample_ut_s < 0) first_sample_ut_s = heard.from_ut_s = audio.first_sample_ut_s;
    counter.add(audio.samples, echoes);
    // The end follows from the samples received, not from the clock, so the minutes written are
    // those really heard.
    heard.to_ut_s = audio.first_sample_ut_s + static_cast<double>(audio.samples.size()) / capture_rate_hz;
  };
  // Empties the list after moving it over, so the next call counts new echoes alone.
  auto take_echoes = [&] {
    for (const Echo& e : echoes) heard.echo_ut_s.push_back(first_sample_ut_s + e.start_s);
    size_t found = echoes.size();
    echoes.clear();
    return found;
  };
  size_t this_hour = 0;
  while (!stop_asked) {
    // The next full minute strictly ahead: at 125 s it is 180, and at exactly 120 s it is 180 as
    // well.
    double next_minute = (std::floor(program_ut_seconds() / 60) + 1) * 60;
    // Sleeps in short steps so that a stop is noticed within about 200 ms instead of at the end of
    // the minute.
    while (!stop_asked && program_ut_seconds() < next_minute)
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (stop_asked) break;
    take(next_minute);
    if (!capture_problem().empty()) refuse("capture device " + device + ": " + capture_problem(), 1);
    size_t found = take_echoes();
    if (std::fmod(next_minute, seconds_per_hour) == 0) this_hour = 0;
    this_hour += found;
    std::printf("%s UT  %zu echoes this minute, %zu this hour\n", hhmm(next_minute - 60).c_str(),
                found, this_hour);
    std::fflush(stdout);
    // The end of the hour in which the unwritten part begins. Begun at 16:58 it is 17:00, and the
    // hour is written at the 17:02 mark; the unwritten part then begins at 17:00 and the next end
    // is 18:00.
    double hour_end = (std::floor(heard.from_ut_s / seconds_per_hour) + 1) * seconds_per_hour;
    if (heard.from_ut_s >= 0 && next_minute >= hour_end + hour_written_after_s)
      write_heard(heard, hour_end, source);
  }
  // The order matters: fetch the sound since the last minute mark, let the counter finish, move
  // its last echoes over, then write. Writing earlier would lose the echoes of the last minute.
  take(program_ut_seconds());
  counter.finish(echoes);
  take_echoes();
  stop_capture();
  // With the limit at the end of what was heard, the broken-off hour is written too, with the
  // minutes it has.
  write_heard(heard, heard.to_ut_s, source);
}

// ---------------------------------------------------------------- RMOB and picture

// What a file or picture leaves out must not pass unnoticed.
void warn_of_damaged_lines(double from_ut_s, double to_ut_s) {
  for (const Text& line : damaged_count_lines(from_ut_s, to_ut_s))
    std::cerr << "vexlo-count: " << line << " (damaged, left out)\n";
}

void write_rmob(const std::string& month_text) {
  int year = 0, month = 0;
  // The length test refuses "20272", which sscanf alone would read as month 2. Day 1 is put in so
  // that the date check judges year and month.
  if (month_text.size() != 6 || std::sscanf(month_text.c_str(), "%4d%2d", &year, &month) != 2 ||
      !valid_date({year, month, 1}))
    refuse("bad value for --rmob: " + month_text + " (YYYYMM)");
  // Comes before the file is written, so a station without a setup.par ends with a message and no
  // RMOB file.
  read_settings();
  std::cout << working_folder() << "/" << write_rmob_file(year, month) << "\n";
  double from = ut_seconds_at({year, month, 1});
  // The span ends where the next month begins: 28 days for February 2027.
  warn_of_damaged_lines(from, from + days_in_month(year, month) * seconds_per_day);
}

// The result points into the command line, so it is good as long as that lives.
const std::string& needed(const CommandLine& line, const std::string& option) {
  auto value = line.values.find(option);
  if (value == line.values.end()) refuse(option + " is needed");
  return value->second;
}

// Fields A-R, subsquares A-X: a locator on the globe.
bool on_the_grid(const Text& locator) {
  // The form is tested first, since the letters are then picked out by position. XX99 fails
  // because X lies beyond R.
  return locator_well_formed(locator) && locator[0] <= 'R' && locator[1] <= 'R' &&
         locator[4] <= 'X' && locator[5] <= 'X';
}

void write_plot(const CommandLine& line) {
  Text partner = completed_locator(needed(line, "--partner"));
  if (!on_the_grid(partner)) refuse("bad value for --partner: " + line.values.at("--partner"));
  double from = day_start("--from", needed(line, "--from"));
  // One day is added so that the last day counts whole: the same date for --from and --to draws
  // one full day.
  double to = day_start("--to", needed(line, "--to")) + seconds_per_day;
  // Judges the span after that day is added, so 366 days with both ends included is the longest.
  if (to <= from || to - from > 366 * seconds_per_day) refuse("--from must come before --to, within a year");
  read_settings();
  load_catalogue();
  CountsPicture picture = counts_picture(from, to, partner);
  warn_of_damaged_lines(from, to);
  // The picture is drawn on the program's screen and saved from there, so the mode must be set
  // before drawing and the drawing finished before saving.
  set_mode(ScreenMode::ega640);
  draw_counts_picture(picture, 0, 349);
  const std::string& file = line.values.at("--plot");
  if (!save_screen_png(file)) refuse("cannot write " + file, 1);
}

// Sets up host, capture radio and error trap before it touches a station file, so that a file
// error already arrives as a Refusal. Then it enters the station folder, because the counts and
// settings are found relative to it, and does one kind of work.
int run(const CommandLine& line) {
  std::optional<Text> named;
  if (auto station = line.values.find("--station"); station != line.values.end()) named = station->second;
  use_command_host();
  // Owned here, so the devices last until run returns or is left by an exception.
  std::unique_ptr<RadioDevices> radio = make_capture_radio();
  use_radio(*radio);
  install_error_trap(file_failure);
  try {
    Text folder = choose_station_folder(named).path;
    // A folder that does not exist is refused and not created. This Refusal passes the handler
    // below, which takes another type.
    if (!folder_exists(folder)) refuse("no station folder " + folder, 1);
    set_working_folder(folder);
  } catch (const StationFolderError& failure) {
    refuse(failure.what(), 1);
  }
  bool counting = line.values.contains("--device") || !line.operands.empty();
  // The first match wins: --rmob goes before --plot, and both go before counting, whose options
  // are then not looked at.
  if (line.values.contains("--rmob")) write_rmob(line.values.at("--rmob"));
  else if (line.values.contains("--plot")) write_plot(line);
  else if (counting) {
    std::optional<double> tone = option_number(needed(line, "--tone"));
    // The lookup by at cannot fail here, because needed has already refused a missing --tone.
    if (!tone || *tone < 100 || *tone > 3000) refuse("bad value for --tone: " + line.values.at("--tone"));
    if (line.values.contains("--device") && !line.operands.empty()) refuse("either --device or recordings");
    if (line.values.contains("--device")) count_live(line.values.at("--device"), *tone);
    else count_recordings(line, *tone);
  } else {
    refuse("nothing to do: give --device, recordings, --rmob or --plot");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const CommandLine line = read_command_line(
      count_syntax, std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
  if (line.exit_code) return *line.exit_code;
  try {
    return run(line);
  } catch (const Refusal& refusal) {
    std::cerr << "vexlo-count: " << refusal.message << "\n";
    // The usage helps with a wrong command line; after a failed file or device it would bury the
    // message.
    if (refusal.exit_code == 2) std::cerr << count_syntax.usage;
    return refusal.exit_code;
  } catch (const EndProgram& end) {
    return end.exit_code;
  }
}
