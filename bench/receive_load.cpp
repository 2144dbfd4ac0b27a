// What receiving costs while operation runs, and what reading a recording
// costs vexlo-decode:
// - in the program: the capture's work (fed by the headless runner, whose
//   clock steps count with it), the search of a 150 s period at its end and
//   the receive view's live steps through a period;
// - the headless runner as a whole, 600 s of receiving with the view open
//   and audio fed, against the same 600 s with neither: the CPU of capture,
//   detection and the view together, and the peak resident memory with the
//   capture memory full;
// - vexlo-decode on a 150 s period at 8 to 192 kHz (the pings on the last
//   channel): its peak resident memory, its CPU and the pings it found.
// Prints the figures; the goals are below 3 % of one core for receiving and
// at most 64 MB resident.
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "operation/reception.h"
#include "radio/radio.h"
#include "radio/scripted_radio.h"

namespace {

constexpr double period_s = 150, tone_hz = 800, lpm = 2000;
constexpr int periods_captured = static_cast<int>(capture_memory_s / period_s);

double cpu_s() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// Noise with a dozen keyed pings of decaying tone, in [-1, 1], sample by
// sample, so that a long recording at a high rate is never held whole.
class MadePeriod {
 public:
  explicit MadePeriod(double rate_hz) : rate_hz_(rate_hz) {}
  size_t samples() const { return static_cast<size_t>(period_s * rate_hz_); }
  float next() {
    double t = static_cast<double>(n_++) / rate_hz_;
    double x = noise_(random_);
    double since_ping_s = std::fmod(t - 5, 12);
    if (t >= 5 && t < 5 + 12 * 12 && since_ping_s < 0.5) {
      bool mark = static_cast<int>(since_ping_s / (6 / lpm)) % 4 != 3;
      double amplitude = mark ? 6000.0 / 32768 * std::exp(-since_ping_s / 0.15) : 0;
      x += amplitude * std::sin(2 * M_PI * tone_hz * since_ping_s);
    }
    return static_cast<float>(x);
  }

 private:
  double rate_hz_;
  size_t n_ = 0;
  std::mt19937 random_{1};
  std::normal_distribution<double> noise_{0, 800.0 / 32768};
};

std::vector<int16_t> captured_period() {
  MadePeriod period(capture_rate_hz);
  std::vector<int16_t> out(period.samples());
  for (int16_t& x : out) x = static_cast<int16_t>(std::lround(period.next() * 32767));
  return out;
}

// The period on the last channel, the others at a tenth of its level.
void write_recording(const std::string& file, double rate_hz, int channels, int format) {
  SF_INFO info{};
  info.samplerate = static_cast<int>(rate_hz);
  info.channels = channels;
  info.format = format;
  SNDFILE* sound = sf_open(file.c_str(), SFM_WRITE, &info);
  if (!sound) std::exit(1);
  MadePeriod period(rate_hz);
  constexpr size_t block = 4096;
  std::vector<float> frames(block * channels);
  for (size_t done = 0, total = period.samples(); done < total; done += block) {
    size_t count = std::min(block, total - done);
    for (size_t n = 0; n < count; ++n) {
      float x = period.next();
      for (int c = 0; c < channels; ++c) frames[n * channels + c] = c == channels - 1 ? x : x / 10;
    }
    sf_writef_float(sound, frames.data(), static_cast<sf_count_t>(count));
  }
  sf_close(sound);
}

// The period over and over, as much as the capture memory holds, fed as the
// runner's receiver audio 10 ms at a time through a file in the current
// folder; the CPU of the simulated clock's steps counts with it.
double capture_cpu_s() {
  const std::string file = "receive_load.wav";
  set_host(make_script_host("wait 1\n"));
  if (!write_wav_file(file, captured_period(), capture_rate_hz)) std::exit(1);
  std::string script;
  for (int period = 0; period < periods_captured; ++period)
    script += "audio in " + file + "\nwait " + std::to_string(period_s) + "\n";
  set_host(make_script_host(script + "wait 100000\n"));
  std::remove(file.c_str());
  start_capture("");
  double begun = cpu_s();
  int64_t end_us = monotonic_us() + static_cast<int64_t>(periods_captured * period_s * 1e6);
  for (int64_t at_us = monotonic_us(); at_us < end_us; at_us += 10'000) wait_until_us(at_us);
  return cpu_s() - begun;
}

// The view's steps through the last period captured, a second apart.
double live_cpu_s(double first_ut_s) {
  LiveStretch live;
  live.start_ut_s = first_ut_s;
  live.span_s = period_s;
  live.tone_hz = tone_hz;
  live.lpm = lpm;
  double begun = cpu_s();
  for (double at_s = live_step_s; at_s <= period_s; at_s += live_step_s)
    follow_live(live, first_ut_s + at_s);
  return cpu_s() - begun;
}

struct ChildCost {
  double cpu_s = 0;
  double peak_mb = 0;
  std::string out;  // what it printed
};

// Runs a command line in a folder and measures it as the kernel counts it.
ChildCost run_measured(const std::vector<std::string>& words, const std::string& folder) {
  const std::string out_file = folder + "/out.txt";
  pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0 || !std::freopen(out_file.c_str(), "w", stdout)) _exit(127);
    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "receive_load: %s failed\n", words[0].c_str());
    std::exit(1);
  }
  auto seconds = [](timeval t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  std::ifstream out(out_file);
  return {seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_maxrss / 1024.0,
          std::string(std::istreambuf_iterator<char>(out), {})};
}

// The runner in a station of its own, the sequencer off: F8 starts one
// receive stretch that runs for the whole script.
ChildCost runner_receiving(const std::string& folder, bool audio_and_view) {
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/setup.par")
      << "1\nKP20LE\n24.94\n60.17\nOH2XX\nOH2XX\n2.5\n2000\n10.5\n1\nVGA\n60\nON\nOFF\n3\n";
  std::string script = "at 1995-08-12 12:30:00\nkey C\nkey Enter\nkey N\nkey F6\nkey F8\n";
  if (audio_and_view) script += "key F11\n";
  for (int period = 0; period < periods_captured; ++period) {
    if (audio_and_view) script += "audio in audio.wav\n";
    script += "wait " + std::to_string(period_s) + "\n";
  }
  std::ofstream(folder + "/run.script") << script << "key Esc\n";
  if (!write_wav_file(folder + "/audio.wav", captured_period(), capture_rate_hz))
    std::exit(1);
  return run_measured({VEXLO_SCRIPT_PATH, "run.script"}, folder);
}

size_t pings_in(const std::string& json) {
  size_t count = 0;
  for (size_t at = json.find("\"start\""); at != std::string::npos; at = json.find("\"start\"", at + 1))
    ++count;
  return count;
}

// The most the process has held resident, as the kernel counts it.
double peak_resident_mb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024;
  return -1;
}

void print_share(const char* what, double cpu, double over_s) {
  std::printf("%-44s %6.3f s of CPU  %5.2f %% of one core\n", what, cpu, 100 * cpu / over_s);
}

}  // namespace

// The runner and vexlo-decode go first: a child counts the parent's
// resident pages at the fork into its peak, and the parent is small then.
int main() {
  set_host(make_script_host("wait 1\n"));  // the program's file services need one
  std::fflush(stdout);
  std::string folder = std::filesystem::temp_directory_path() / ("receive_load." + std::to_string(getpid()));
  ChildCost quiet = runner_receiving(folder + "/quiet", false);
  ChildCost viewed = runner_receiving(folder + "/viewed", true);
  struct Recording {
    double rate_hz;
    int channels;
    int format;
    const char* kind;
  };
  const Recording recordings[] = {
      {8000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, "mono 16-bit"},
      {48000, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_24, "stereo 24-bit"},
      {96000, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, "stereo float"},
      {192000, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_24, "stereo 24-bit"},
      {192000, 4, SF_FORMAT_WAV | SF_FORMAT_PCM_32, "4 channels 32-bit"},
  };
  std::vector<ChildCost> decodes;
  for (const Recording& r : recordings) {
    std::string file = folder + "/period.wav";
    write_recording(file, r.rate_hz, r.channels, r.format);
    decodes.push_back(run_measured({VEXLO_DECODE_PATH, "--tone", "800", "--lpm", "2000", file}, folder));
  }
  std::filesystem::remove_all(folder);

  double capture_s = capture_cpu_s() / periods_captured;
  double first_ut_s = program_ut_seconds() - period_s;
  CapturedAudio whole = captured_audio(first_ut_s, first_ut_s + period_s, 0);
  double begun = cpu_s();
  ReceivedPeriod found = search_period(whole, tone_hz, lpm);
  double search_s = cpu_s() - begun;
  double live_s = live_cpu_s(first_ut_s);

  std::printf("a %.0f s period at %d Hz: %zu samples captured, %zu pings found\n", period_s,
              capture_rate_hz, whole.samples.size(), found.pings.size());
  print_share("capture:", capture_s, period_s);
  print_share("search at the period's end:", search_s, period_s);
  print_share("the view's live steps, one a second:", live_s, period_s);
  print_share("capture, live steps and the end's search:", capture_s + live_s + search_s, period_s);
  std::printf("peak resident in here: %.1f MB with %d periods captured\n", peak_resident_mb(),
              periods_captured);
  double runner_s = periods_captured * period_s;
  std::printf("the runner, %.0f s of receiving: %.2f s of CPU without audio or view, %.2f s with both\n",
              runner_s, quiet.cpu_s, viewed.cpu_s);
  print_share("capture, detection and the view together:", viewed.cpu_s - quiet.cpu_s, runner_s);
  std::printf("peak resident of the runner with the view open: %.1f MB (goal: at most 64 MB)\n",
              viewed.peak_mb);
  for (size_t i = 0; i < decodes.size(); ++i)
    std::printf("vexlo-decode, %.0f s at %6.0f Hz %-17s %5.1f MB peak resident, %.2f s of CPU, %zu pings\n",
                period_s, recordings[i].rate_hz, recordings[i].kind, decodes[i].peak_mb, decodes[i].cpu_s,
                pings_in(decodes[i].out));
  return 0;
}
