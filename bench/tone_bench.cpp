// tone_bench [SECONDS]: keys one transmit period at 1000 and at 4000 LPM
// with the program's own senders (lead-in pulse, identification, message
// passes) through the console's keying calls into the real tone path: the
// transmitter, its SDL audio device (SDL's disk driver where no sound card
// is set up by SDL_AUDIODRIVER) and a PTT that timestamps. The device's
// output is read back sample by sample and set against the edges the
// senders queued. Prints the element length error in samples, the total
// length error in ppm, the render CPU time per second of audio and the PTT
// lead and tail as the device's output file shows them. Run it through
// bench/tone.
#include <SDL.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "console/keyer.h"
#include "console/keying_device.h"
#include "console/real_devices.h"
#include "console/sdl_tone.h"
#include "console/tone_renderer.h"
#include "bench/bench_period.h"
#include "operation/operation.h"
#include "tests/support/tone_decode.h"

namespace {

using namespace bench_period;
constexpr int16_t speeds_lpm[] = {1000, 4000};
constexpr int channels = 2;  // the default device: the tone on the left
constexpr int64_t file_watch_us = 500;
constexpr int64_t settle_after_us = 200'000;  // after PTT has dropped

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

// How many frames the disk driver has written, and when: the time each
// sample left the device.
class OutputWatch {
 public:
  explicit OutputWatch(std::string path) : path_(std::move(path)), thread_([this] { run(); }) {}
  ~OutputWatch() {
    stopping_ = true;
    thread_.join();
  }
  // How far the device's own clock runs from the monotonic clock.
  double clock_ppm() {
    std::lock_guard lock(mutex_);
    if (looks_.size() < 2) return 0;
    double frames = double(looks_.back().second - looks_.front().second);
    double seconds = double(looks_.back().first - looks_.front().first) / 1e6;
    return (frames / seconds / tone_sample_rate_hz - 1) * 1e6;
  }
  // When the frame had been written (the first look that saw it).
  int64_t written_us(int64_t frame) {
    std::lock_guard lock(mutex_);
    for (const auto& [at_us, frames] : looks_)
      if (frames > frame) return at_us;
    return looks_.empty() ? 0 : looks_.back().first;
  }

 private:
  void run() {
    while (!stopping_) {
      struct stat file {};
      if (stat(path_.c_str(), &file) == 0) {
        int64_t frames = file.st_size / int64_t(channels * sizeof(float));
        std::lock_guard lock(mutex_);
        if (looks_.empty() || looks_.back().second != frames)
          looks_.push_back({monotonic_clock_us(), frames});
      }
      std::this_thread::sleep_for(std::chrono::microseconds(file_watch_us));
    }
  }
  std::string path_;
  std::mutex mutex_;
  std::vector<std::pair<int64_t, int64_t>> looks_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

std::vector<float> left_channel(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<float> left;
  float frame[channels];
  while (in.read(reinterpret_cast<char*>(frame), sizeof frame)) left.push_back(frame[0]);
  return left;
}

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
  ToneRenderer renderer(tone_sample_rate_hz, 800, tone_amplitude);
  renderer.set_edge_samples(edge_samples);
  for (const ToneMark& mark : marks) renderer.add(mark);
  std::vector<float> block(480);
  double start = cpu_s();
  for (int64_t done = 0; done < samples; done += int64_t(block.size()))
    renderer.render(block.data(), block.size());
  return (cpu_s() - start) / (double(samples) / tone_sample_rate_hz);
}

void run(int16_t lpm, double period_s) {
  std::string output = "/tmp/vexlo-tone-bench-" + std::to_string(getpid()) + ".raw";
  setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);
  WatchedKeying keying;
  use_real_clock_host(keying);
  set_up_operation(lpm);
  ToneSettings settings;
  settings.output = KeyingOutput::both;
  auto stamped = std::make_unique<StampedPtt>();
  StampedPtt& ptt = *stamped;
  auto tone = std::make_unique<SdlTone>(settings, std::move(stamped), silence);
  tone->transmitter().set_edge_us(tone_edge_us(delay_us(keying_times.message_dot)));
  add_key_sink(tone->transmitter());
  std::vector<DecodedMark> decoded;
  int64_t raised_us, dropped_us, first_us, last_us;
  double device_ppm;
  ToneReport report;
  {
    OutputWatch watch(output);
    send_period(period_s);
    // The device plays out what it has before the PTT drops.
    while (ptt.dropped_us == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    raised_us = ptt.raised_us;
    dropped_us = ptt.dropped_us;
    std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
        std::chrono::microseconds(dropped_us + settle_after_us)));
    report = tone->transmitter().report();
    device_ppm = watch.clock_ppm();
    remove_key_sink(tone->transmitter());
    tone.reset();  // the device closes: its file is whole
    decoded = decode_tone(left_channel(output), tone_sample_rate_hz, 800).marks;
    if (decoded.empty()) {
      std::printf("%d LPM: no tone came out of the device\n", lpm);
      return;
    }
    first_us = watch.written_us(decoded.front().first_nonzero);
    last_us = watch.written_us(decoded.back().last_nonzero);
  }
  std::remove(output.c_str());

  const std::vector<KeyEdge>& edges = keying.queued;
  size_t marks = std::min(edges.size() / 2, decoded.size());
  auto samples_of = [](int64_t us) { return double(us) * tone_sample_rate_hz / 1e6; };
  int64_t worst = 0;
  std::vector<ToneMark> ideal;
  for (size_t i = 0; i < marks; ++i) {
    double ideal_length = samples_of(edges[2 * i + 1].deadline_us - edges[2 * i].deadline_us);
    worst = std::max<int64_t>(worst, std::llabs(decoded[i].length() - std::llround(ideal_length)));
    ideal.push_back({decoded[i].start, decoded[i].end});
  }
  double ideal_span = samples_of(edges[2 * marks - 1].deadline_us - edges[0].deadline_us);
  double span = double(decoded[marks - 1].end - decoded[0].start);
  double edge_samples = tone_edge_us(delay_us(keying_times.message_dot)) * 48e-3;
  std::printf("%d LPM: %zu elements (%zu queued), element length error max %lld samples, total "
              "length error %.2f ppm over %.1f s, render CPU %.3f ms per s of audio, PTT lead "
              "%.1f ms, tail %.1f ms, latency %.1f ms, underruns %d, late marks %d, device clock "
              "%+.0f ppm from the system's\n",
              lpm, marks, edges.size() / 2, static_cast<long long>(worst),
              (span - ideal_span) / ideal_span * 1e6, span / tone_sample_rate_hz,
              1e3 * render_cpu_per_audio_s(ideal, edge_samples, decoded.back().end + 1000),
              (first_us - raised_us) / 1e3, (dropped_us - last_us) / 1e3, report.latency_ms,
              report.underruns, report.late_marks, device_ppm);
}

}  // namespace

int main(int argc, char** argv) {
  double period_s = argc > 1 ? std::atof(argv[1]) : default_period_s;
  if (period_s <= 0) {
    std::fprintf(stderr, "usage: tone_bench [SECONDS]\n");
    return 2;
  }
  setenv("SDL_AUDIODRIVER", "disk", 0);
  if (std::string(getenv("SDL_AUDIODRIVER")) != "disk") {
    std::fprintf(stderr, "tone_bench: reads the device's output back: SDL's disk driver only\n");
    return 2;
  }
  SDL_Init(0);
  std::printf("tone bench: %.0f s per run through SDL's %s driver, message \"%s\"\n", period_s,
              getenv("SDL_AUDIODRIVER"), message);
  for (int16_t lpm : speeds_lpm) {
    run(lpm, period_s);
    std::fflush(stdout);
  }
  SDL_Quit();
  return 0;
}
