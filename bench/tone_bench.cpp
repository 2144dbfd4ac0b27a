// tone_bench disk|pulse [SECONDS [STALL_MS]]: keys one transmit period at 1000 and at
// 4000 LPM with the program's own senders (lead-in pulse, identification,
// message passes) through the console's keying calls into the real tone
// path: the transmitter, its SDL audio device and a PTT that timestamps.
// The device is SDL's disk driver (its output file read back), or the sound
// server PULSE_SERVER names, its default sink's monitor recorded with parec.
// The output is read back sample by sample and set against the edges the
// senders queued: each edge's place against the first (the period's grid)
// and each element's length in samples, the total length error in ppm, the
// largest sample step against the tone's own, the CPU of the audio threads
// and of the renderer alone, the PTT lead and tail as the output shows them,
// and the underruns and late marks the transmitter counted. With STALL_MS,
// the audio callback is held off that long once, halfway through the
// period, as a loaded machine might. Run it through bench/tone.
#include <SDL.h>
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_period.h"
#include "console/console.h"
#include "console/real_devices.h"
#include "operation/operation.h"
#include "radio/keyer.h"
#include "radio/keying_device.h"
#include "radio/radio.h"
#include "radio/radio_devices.h"
#include "radio/sdl_tone.h"
#include "radio/tone_renderer.h"
#include "tests/support/tone_decode.h"

namespace {

using namespace bench_period;
constexpr int16_t speeds_lpm[] = {1000, 4000};
constexpr int channels = 2;  // the default device: the tone on the left
constexpr double tone_hz = 800;
constexpr int64_t file_watch_us = 500;
constexpr int64_t settle_after_us = 300'000;  // after PTT has dropped
constexpr int looks_per_estimate = 40;  // of the output's progress, for a frame's time

float silence(int) { return 0; }

// Raises and drops at once, keeping the times.
class StampedPtt : public PttControl {
 public:
  std::atomic<int64_t> raised_us{0}, dropped_us{0};
  bool raise(Text&) override {
    if (raised_us == 0) raised_us = monotonic_clock_us();
    return true;
  }
  void drop_at(int64_t deadline_us) override { dropped_us = deadline_us; }
  void drop_now() noexcept override {}
};

// Keeps what the senders queued, without the edges they withdrew.
class WatchedKeying : public KeyingDevice {
 public:
  bool open() override { return true; }
  bool is_open() const override { return true; }
  void queue(const std::vector<KeyEdge>& edges) override {
    queued.insert(queued.end(), edges.begin(), edges.end());
  }
  void retract_from(int64_t deadline_us) override {
    std::erase_if(queued, [&](const KeyEdge& edge) { return edge.deadline_us >= deadline_us; });
  }
  void line_now(bool) override {}
  std::vector<KeyEdge> queued;
};

// The device's output as it came out: its left channel and how many frames
// had come out at each look.
class Output {
 public:
  virtual ~Output() = default;
  // Ends the recording; the samples are whole after it.
  virtual void finish() = 0;
  std::vector<float> left;

  // When the frame came out: the looks after it, each taken back by the
  // frames that came out after the frame, at the nominal rate (the earliest).
  int64_t out_us(int64_t frame) {
    std::lock_guard lock(mutex_);
    auto first = std::find_if(looks_.begin(), looks_.end(),
                              [&](const Look& look) { return look.frames > frame; });
    double earliest = 1e300;
    for (int n = 0; first != looks_.end() && n < looks_per_estimate; ++first, ++n)
      earliest = std::min(earliest, double(first->at_us) - double(first->frames - 1 - frame) *
                                                               1e6 / tone_sample_rate_hz);
    return earliest == 1e300 ? 0 : std::llround(earliest);
  }
  // How far the device's own clock runs from the monotonic clock.
  double clock_ppm() {
    std::lock_guard lock(mutex_);
    if (looks_.size() < 2) return 0;
    double frames = double(looks_.back().frames - looks_.front().frames);
    double seconds = double(looks_.back().at_us - looks_.front().at_us) / 1e6;
    return (frames / seconds / tone_sample_rate_hz - 1) * 1e6;
  }

 protected:
  void look(int64_t frames) {
    std::lock_guard lock(mutex_);
    if (looks_.empty() || looks_.back().frames != frames)
      looks_.push_back({monotonic_clock_us(), frames});
  }

 private:
  struct Look {
    int64_t at_us, frames;
  };
  std::mutex mutex_;
  std::vector<Look> looks_;
};

// SDL's disk driver: the file it writes, watched as it grows.
class DiskOutput : public Output {
 public:
  DiskOutput() : path_("/tmp/vexlo-tone-bench-" + std::to_string(getpid()) + ".raw") {
    setenv("SDL_DISKAUDIOFILE", path_.c_str(), 1);
    thread_ = std::thread([this] { watch(); });
  }
  ~DiskOutput() override { std::remove(path_.c_str()); }
  void finish() override {
    stopping_ = true;
    thread_.join();
    std::ifstream in(path_, std::ios::binary);
    float frame[channels];
    while (in.read(reinterpret_cast<char*>(frame), sizeof frame)) left.push_back(frame[0]);
  }

 private:
  void watch() {
    while (!stopping_) {
      struct stat file {};
      if (stat(path_.c_str(), &file) == 0) look(file.st_size / int64_t(channels * sizeof(float)));
      std::this_thread::sleep_for(std::chrono::microseconds(file_watch_us));
    }
  }
  std::string path_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// The sound server's default sink, recorded from its monitor by parec.
class MonitorOutput : public Output {
 public:
  MonitorOutput() {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(pipe_ends[1], 1);
      close(pipe_ends[0]);
      execlp("parec", "parec", "-d", "@DEFAULT_MONITOR@", "--raw", "--format=float32le",
             "--rate=48000", "--channels=2", "--latency-msec=5", nullptr);
      _exit(127);
    }
    close(pipe_ends[1]);
    fd_ = pipe_ends[0];
    thread_ = std::thread([this] { read_all(); });
  }
  void finish() override {
    if (pid_ > 0) kill(pid_, SIGTERM);
    if (thread_.joinable()) thread_.join();
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    if (fd_ >= 0) close(fd_);
    pid_ = 0;
    fd_ = -1;
  }
  ~MonitorOutput() override { finish(); }

 private:
  void read_all() {
    std::vector<char> bytes;
    char chunk[65536];
    for (ssize_t got; (got = read(fd_, chunk, sizeof chunk)) > 0;) {
      bytes.insert(bytes.end(), chunk, chunk + got);
      size_t whole = bytes.size() / (channels * sizeof(float));
      for (size_t f = 0; f < whole; ++f) {
        float sample;
        std::memcpy(&sample, bytes.data() + f * channels * sizeof(float), sizeof sample);
        left.push_back(sample);
      }
      bytes.erase(bytes.begin(), bytes.begin() + long(whole * channels * sizeof(float)));
      look(int64_t(left.size()));
    }
  }
  pid_t pid_ = 0;
  int fd_ = -1;
  std::thread thread_;
};

// The transmit period as the sequencer runs it, ended by key up.
void send_period(double period_s) {
  int64_t end_us = monotonic_clock_us() + std::llround(period_s * 1e6);
  lead_in_pulse();
  send_identification();
  while (monotonic_clock_us() < end_us && send_message_pass() == PassEnd::complete) {
  }
  key_up();
}

double cpu_s() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The renderer alone on the period's marks, as the audio callback runs it.
double render_cpu_per_audio_s(const std::vector<ToneMark>& marks, double edge_samples,
                              int64_t samples) {
  ToneRenderer renderer(tone_sample_rate_hz, tone_hz, tone_amplitude);
  renderer.set_edge_samples(edge_samples);
  for (const ToneMark& mark : marks) renderer.add(mark);
  std::vector<float> block(2400);
  double start = cpu_s();
  for (int64_t done = 0; done < samples; done += int64_t(block.size()))
    renderer.render(block.data(), block.size());
  return (cpu_s() - start) / (double(samples) / tone_sample_rate_hz);
}

// The threads that carry the audio: SDL's and the sound server client's.
bool audio_thread(const std::string& name) {
  return name.rfind("SDLAudio", 0) == 0 || name == "threaded-ml";
}

// CPU seconds of the audio threads so far, and how SDL's is scheduled.
double audio_threads_cpu_s(std::string* scheduling = nullptr) {
  double ticks = 0;
  DIR* tasks = opendir("/proc/self/task");
  for (dirent* task; tasks && (task = readdir(tasks));) {
    if (task->d_name[0] == '.') continue;
    std::string dir = std::string("/proc/self/task/") + task->d_name;
    std::string name;
    std::getline(std::ifstream(dir + "/comm"), name);
    if (!audio_thread(name)) continue;
    std::string stat;
    std::getline(std::ifstream(dir + "/stat"), stat);
    // The fields after the name: state is the 3rd, utime the 14th, stime the 15th.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int n = 3; n <= 15 && fields >> field; ++n)
      if (n == 14 || n == 15) ticks += std::atof(field.c_str());
    if (scheduling && name.rfind("SDLAudio", 0) == 0) {
      int tid = std::atoi(task->d_name);
      int policy = sched_getscheduler(tid);
      *scheduling = policy == SCHED_FIFO || policy == SCHED_RR
                        ? "real-time"
                        : "nice " + std::to_string(getpriority(PRIO_PROCESS, id_t(tid)));
    }
  }
  if (tasks) closedir(tasks);
  return ticks / double(sysconf(_SC_CLK_TCK));
}

struct Figures {
  size_t marks = 0, queued = 0;
  int64_t worst_edge = 0, worst_length = 0;
  double total_ppm = 0, span_s = 0, largest_step = 0, own_step = 0;
  double audio_cpu_percent = 0, render_ms_per_s = 0;
  double lead_ms = 0, tail_ms = 0;
  double first_off_grid_s = -1;  // the first edge more than a sample off, seconds in
  std::string scheduling;  // of SDL's audio thread
};

// The output against the edges the senders queued, the first edge the grid's origin.
void compare(const std::vector<KeyEdge>& edges, const DecodedTone& tone, Figures& f) {
  auto samples_of = [](int64_t us) { return double(us) * tone_sample_rate_hz / 1e6; };
  f.queued = edges.size() / 2;
  f.marks = std::min(f.queued, tone.marks.size());
  for (size_t i = 0; i < f.marks; ++i) {
    const DecodedMark& mark = tone.marks[i];
    auto error = [&](int64_t at, int64_t edge_us) -> int64_t {
      int64_t ideal = std::llround(samples_of(edge_us - edges[0].deadline_us));
      return std::llabs(at - tone.marks[0].start - ideal);
    };
    int64_t worst_here = std::max(error(mark.start, edges[2 * i].deadline_us),
                                  error(mark.end, edges[2 * i + 1].deadline_us));
    if (worst_here > 1 && f.first_off_grid_s < 0)
      f.first_off_grid_s = double(mark.start - tone.marks[0].start) / tone_sample_rate_hz;
    f.worst_edge = std::max(f.worst_edge, worst_here);
    double ideal_length = samples_of(edges[2 * i + 1].deadline_us - edges[2 * i].deadline_us);
    f.worst_length = std::max<int64_t>(f.worst_length,
                                       std::llabs(mark.length() - std::llround(ideal_length)));
  }
  double ideal_span = samples_of(edges[2 * f.marks - 1].deadline_us - edges[0].deadline_us);
  double span = double(tone.marks[f.marks - 1].end - tone.marks[0].start);
  f.total_ppm = (span - ideal_span) / ideal_span * 1e6;
  f.span_s = span / tone_sample_rate_hz;
  f.largest_step = tone.largest_step;
}

// Holds the device's callback off once, halfway through the period.
class Stall {
 public:
  Stall(SdlTone& tone, double period_s, int stall_ms) {
    if (stall_ms <= 0) return;
    thread_ = std::thread([&tone, period_s, stall_ms] {
      std::this_thread::sleep_for(std::chrono::duration<double>(period_s / 2));
      tone.lock_device();
      std::this_thread::sleep_for(std::chrono::milliseconds(stall_ms));
      tone.unlock_device();
    });
  }
  ~Stall() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

std::string off_grid_text(const Figures& f) {
  if (f.first_off_grid_s < 0) return "";
  char text[64];
  std::snprintf(text, sizeof text, " (off from %.1f s on)", f.first_off_grid_s);
  return text;
}

void run(int16_t lpm, double period_s, bool monitor, int stall_ms) {
  WatchedKeying keying;
  use_real_clock_host();
  std::unique_ptr<RadioDevices> radio = radio_keying(keying);
  use_radio(*radio);
  set_up_operation(lpm);
  ToneSettings settings;
  settings.output = KeyingOutput::both;
  auto stamped = std::make_unique<StampedPtt>();
  StampedPtt& ptt = *stamped;
  std::unique_ptr<Output> output;
  if (monitor)
    output = std::make_unique<MonitorOutput>();
  else
    output = std::make_unique<DiskOutput>();
  auto tone = std::make_unique<SdlTone>(settings, std::move(stamped), silence);
  double edge_us = tone_edge_us(delay_us(keying_times.message_dot));
  tone->transmitter().set_edge_us(edge_us);
  add_key_sink(tone->transmitter());
  std::this_thread::sleep_for(std::chrono::seconds(2));  // the device has settled
  Figures f;
  double audio_cpu_before = audio_threads_cpu_s();
  int64_t started_us = monotonic_clock_us();
  {
    Stall stall(*tone, period_s, stall_ms);
    send_period(period_s);
  }
  // The device plays out what it has before the PTT drops.
  while (ptt.dropped_us == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
      std::chrono::microseconds(ptt.dropped_us + settle_after_us)));
  f.audio_cpu_percent = 100 * (audio_threads_cpu_s(&f.scheduling) - audio_cpu_before) /
                        (double(monotonic_clock_us() - started_us) / 1e6);
  ToneReport report = tone->transmitter().report();
  int64_t raised_us = ptt.raised_us, dropped_us = ptt.dropped_us;  // the PTT goes with the tone
  remove_key_sink(tone->transmitter());
  double device_ppm = output->clock_ppm();
  tone.reset();  // the device closes: its file is whole
  output->finish();
  DecodedTone decoded = decode_tone(output->left, tone_sample_rate_hz, tone_hz);
  if (decoded.marks.empty()) {
    std::printf("%d LPM: no tone came out of the device\n", lpm);
    return;
  }
  compare(keying.queued, decoded, f);
  double edge_samples = edge_us * tone_sample_rate_hz / 1e6;
  f.own_step = 2 * M_PI * tone_hz / tone_sample_rate_hz + M_PI / edge_samples;
  std::vector<ToneMark> marks;
  for (const DecodedMark& mark : decoded.marks) marks.push_back({mark.start, mark.end});
  f.render_ms_per_s = 1e3 * render_cpu_per_audio_s(marks, edge_samples, decoded.marks.back().end);
  f.lead_ms = double(output->out_us(decoded.marks.front().first_nonzero) - raised_us) / 1e3;
  f.tail_ms = double(dropped_us - output->out_us(decoded.marks.back().last_nonzero)) / 1e3;
  std::printf(
      "%d LPM: %zu elements (%zu queued) over %.1f s; edge error against the grid max %lld "
      "samples%s, element length error max %lld samples, total length error %.2f ppm; largest "
      "step %.3f of the peak (the tone's own up to %.3f): %s; PTT lead %.1f ms, tail %.1f ms; "
      "latency %.0f ms; underruns %d, late marks %d; audio threads %.3f %% of a core (%s), "
      "render %.3f ms per s of audio; device clock %+.0f ppm from the system's\n",
      lpm, f.marks, f.queued, f.span_s, static_cast<long long>(f.worst_edge),
      off_grid_text(f).c_str(), static_cast<long long>(f.worst_length), f.total_ppm, f.largest_step, f.own_step,
      f.largest_step <= f.own_step ? "no click" : "CLICK", f.lead_ms, f.tail_ms,
      report.latency_ms, report.underruns, report.late_marks, f.audio_cpu_percent,
      f.scheduling.c_str(), f.render_ms_per_s, device_ppm);
}

}  // namespace

int main(int argc, char** argv) {
  bool known = argc >= 2 && (std::strcmp(argv[1], "disk") == 0 || std::strcmp(argv[1], "pulse") == 0);
  double period_s = argc > 2 ? std::atof(argv[2]) : default_period_s;
  int stall_ms = argc > 3 ? std::atoi(argv[3]) : 0;
  if (!known || period_s <= 0 || stall_ms < 0) {
    std::fprintf(stderr, "usage: tone_bench disk|pulse [SECONDS [STALL_MS]]\n");
    return 2;
  }
  bool monitor = std::strcmp(argv[1], "pulse") == 0;
  if (monitor && !getenv("PULSE_SERVER")) {
    std::fprintf(stderr, "tone_bench: pulse needs PULSE_SERVER (bench/tone starts one)\n");
    return 2;
  }
  setenv("SDL_AUDIODRIVER", monitor ? "pulseaudio" : "disk", 1);
  SDL_Init(0);
  std::printf("tone bench: %.0f s per run through SDL's %s driver, message \"%s\"", period_s,
              getenv("SDL_AUDIODRIVER"), message);
  if (stall_ms > 0) std::printf(", the audio callback held off %d ms halfway", stall_ms);
  std::printf("\n");
  for (int16_t lpm : speeds_lpm) {
    run(lpm, period_s, monitor, stall_ms);
    std::fflush(stdout);
  }
  SDL_Quit();
  return 0;
}
