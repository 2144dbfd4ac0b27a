// vexlo-decode --tone HZ --lpm N [--channel N] FILE.wav: finds the pings of
// a recorded receive period and decodes them; prints them as JSON on
// standard output.

#include <algorithm>
#include <complex>
#include <cstdio>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/command_line.h"
#include "radio/radio.h"
#include "radio/sound_file.h"
#include "receive/receive.h"

namespace {

// Turns one recorded file into a JSON list of decoded pings. The command line becomes either a set
// of options or an exit code, and the file becomes either baseband around the tone or an error
// text; main stops at whichever failure comes first, before any JSON is printed. Samples flow
// block by block from the sound file through a BasebandMaker into receive_period, whose pings are
// then split into two lists. A file with several channels and no channel named is read twice,
// first to choose the channel and then to decode it, so each read starts by rewinding.
const CommandLineSyntax decode_syntax{
    "vexlo-decode",
    "usage: vexlo-decode --tone HZ --lpm N [--channel N] FILE.wav\n"
    "Finds the meteor pings of a recorded receive period (any file libsndfile\n"
    "reads: WAV, FLAC ..., 8 to 32 bit or float, any rate, any number of channels)\n"
    "around the tone HZ (100-3000) and decodes them at N letters per minute +-15 %\n"
    "(half to twice N for a ping no reading there fits; 0: anywhere from 100 to\n"
    "9999). Prints {\"pings\": [...]} on standard output,\n"
    "each ping with these fields:\n"
    "  start    where it begins, seconds from the file's start\n"
    "  end      where it ends, seconds from the file's start\n"
    "  text     the decoded text (* a letter that cannot be read)\n"
    "  snr_db   its peak tone power over the noise in 2500 Hz, dB\n"
    "  tone_hz  its tone, Hz\n"
    "  lpm      the partner's speed found in it, letters per minute\n"
    "Pings whose tone or speed gives another station away are printed apart,\n"
    "with the same fields, under \"other_pings\".\n"
    "\n"
    "  --channel N  read channel N (1 the first); by default the channel with the\n"
    "               most energy within 400 Hz of the tone\n"
    "  --help       show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "Exit code: 0 done, 2 a bad command line, a file that cannot be read or holds\n"
    "no audio, or a rate too low to carry the tone.\n",
    {"--tone", "--lpm", "--channel"},
    1};

// Zero marks nothing as missing here: tone_in_range refuses it, but a speed of 0 is a legal
// request. parse therefore looks for the option itself, not for a zero.
struct Options {
  double tone_hz = 0;
  double lpm = 0;
  std::optional<int> channel;  // from 1; none: the strongest
  std::string file;
};

bool tone_in_range(double hz) { return hz >= 100 && hz <= 3000; }
bool speed_in_range(double lpm) { return lpm == 0 || (lpm >= 100 && lpm <= 9999); }
// The range is tested before the cast, because converting a double that does not fit an int is
// undefined; NaN fails the first comparison. 1.5 is in range but casts to 1, so it is refused.
bool is_channel(double n) { return n >= 1 && n <= 1024 && n == static_cast<int>(n); }

// Returns the exit code so that parse can complain and end in one statement.
int refused(const std::string& why) {
  std::cerr << "vexlo-decode: " << why << "\n" << decode_syntax.usage;
  return 2;
}

// The options, or the exit code when the program ends here.
std::variant<Options, int> parse(int argc, char** argv) {
  const CommandLine line = read_command_line(
      decode_syntax, std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
  // operands[0] may be read only after this test, since help or a refused command line ends here
  // without a file name.
  if (line.exit_code) return *line.exit_code;
  Options o;
  o.file = line.operands[0];
  // Pairs each required option with the field it fills; the field's address also selects the range
  // check below.
  const std::pair<const char*, double*> values[] = {{"--tone", &o.tone_hz}, {"--lpm", &o.lpm}};
  for (auto [option, target] : values) {
    auto given = line.values.find(option);
    std::optional<double> value;
    if (given != line.values.end()) value = option_number(given->second);
    // A missing option and an unreadable number both leave value empty and fail here; the message
    // tells them apart by whether the option was found.
    bool good = value && (target == &o.tone_hz ? tone_in_range(*value) : speed_in_range(*value));
    if (!good)
      return refused(given == line.values.end()
                         ? std::string(option) + " is needed"
                         : "bad value for " + std::string(option) + ": " + given->second);
    *target = *value;
  }
  if (auto given = line.values.find("--channel"); given != line.values.end()) {
    std::optional<double> value = option_number(given->second);
    if (!value || !is_channel(*value)) return refused("bad value for --channel: " + given->second);
    o.channel = static_cast<int>(*value);
  }
  return o;
}

// A tone the file's rate cannot carry, with the band searched around it.
bool rate_carries(double rate_hz, double tone_hz) { return rate_hz / 2 > tone_hz + ping_search_hz; }

// The channel is chosen by its energy this near the tone.
constexpr double channel_choice_half_band_hz = 400;
// Bounds the memory whatever the file's length: a stereo block is 16384 floats.
constexpr size_t frames_per_block = 8192;

// Reads the file a block at a time and hands each channel's samples on.
class Recording {
 public:
  // Opening may fail without notice here, so the caller checks is_open() before reading.
  explicit Recording(const std::string& file) : sound_(file) {}
  const SoundFileReader& sound() const { return sound_; }
  // `take(channel, samples)` for every block of every channel (or only of
  // channel `only`), from the file's start.
  template <typename Take>
  void read_all(Take take, std::optional<int> only = std::nullopt) {
    // Without this a second pass over the same Recording would start at the end of the file.
    sound_.rewind();
    const size_t channels = static_cast<size_t>(sound_.channels());
    std::vector<float> frames(frames_per_block * channels), one;
    for (size_t got; (got = sound_.read_frames(frames.data(), frames_per_block)) > 0;) {
      for (size_t channel = 0; channel < channels; ++channel) {
        // `only` counts from 0, unlike the operator's channel number.
        if (only && static_cast<int>(channel) != *only) continue;
        // The last block may be short. In a stereo block, frame 3 of channel 1 lies at 3 * 2 + 1 =
        // 7.
        one.resize(got);
        // At 16-bit scale: the floors of silence stay far above the detector's least power.
        for (size_t i = 0; i < got; ++i) one[i] = frames[i * channels + channel] * 32768;
        // The span points into a buffer that the next channel or block overwrites, so take must
        // use or copy the samples before it returns.
        take(static_cast<int>(channel), std::span<const float>(one));
      }
    }
  }

 private:
  SoundFileReader sound_;
};

// The channel with the most energy near the tone.
int strongest_channel(Recording& recording, double tone_hz) {
  const SoundFileReader& sound = recording.sound();
  // One maker per channel, because the blocks of the channels arrive in turn and each signal has
  // to stay continuous in its own maker.
  std::vector<BasebandMaker> near_tone;
  for (int channel = 0; channel < sound.channels(); ++channel)
    near_tone.emplace_back(sound.sample_rate_hz(), tone_hz, channel_choice_half_band_hz);
  std::vector<double> energy(near_tone.size());
  recording.read_all([&](int channel, std::span<const float> samples) {
    near_tone[channel].add(samples);
    // std::norm is the squared magnitude, so 3+4i adds 25.
    for (std::complex<float> z : near_tone[channel].take_samples()) energy[channel] += std::norm(z);
  });
  // The result counts from 0. Of equal energies the first wins, so a wholly silent file gives
  // channel 0.
  return static_cast<int>(std::max_element(energy.begin(), energy.end()) - energy.begin());
}

// The recording's baseband around the tone, from one channel; or what is wrong.
std::variant<Baseband, std::string> read_baseband(const std::string& file, double tone_hz,
                                                  std::optional<int> chosen_channel) {
  Recording recording(file);
  const SoundFileReader& sound = recording.sound();
  if (!sound.is_open())
    return file + ": not a sound file libsndfile reads (" + sound.open_error() + ")";
  if (sound.frames() == 0) return file + ": holds no audio";
  // At 2600 Hz half the rate is 1300, so a tone of 1000 passes only if ping_search_hz is below
  // 300.
  if (!rate_carries(sound.sample_rate_hz(), tone_hz))
    return file + ": " + std::to_string(sound.sample_rate_hz()) + " Hz cannot carry a tone of " +
           std::to_string(static_cast<int>(tone_hz)) + " Hz (a damaged header?)";
  if (chosen_channel && *chosen_channel > sound.channels())
    return file + ": no channel " + std::to_string(*chosen_channel) + ", it has " +
           std::to_string(sound.channels());
  // Turns the operator's number into an index from 0; a mono file skips the extra pass over the
  // samples.
  int channel = chosen_channel ? *chosen_channel - 1
                : sound.channels() == 1 ? 0
                                        : strongest_channel(recording, tone_hz);
  BasebandMaker maker(sound.sample_rate_hz(), tone_hz);
  recording.read_all([&](int, std::span<const float> samples) { maker.add(samples); }, channel);
  return maker.finish();
}

// Puts a backslash before each quote and backslash and passes other bytes unchanged.
std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The partner's pings or another station's, as a JSON list.
void print_list(const std::vector<ReceivedPing>& pings, bool other_station) {
  std::printf("[");
  bool first = true;
  for (const ReceivedPing& p : pings) {
    // print_json walks the same vector twice with opposite flags, so each ping lands in exactly
    // one list.
    if (p.other_station != other_station) continue;
    std::printf("%s\n  {\"start\": %.4f, \"end\": %.4f, \"text\": %s, \"snr_db\": %.1f, \"tone_hz\": %.1f, \"lpm\": %.0f}",
                first ? "" : ",", p.ping.start_s, p.ping.start_s + p.ping.duration_s,
                json_string(p.decoded.text()).c_str(), p.ping.peak_snr_db, p.ping.tone_hz, p.decoded.lpm);
    first = false;
  }
  // first is still true when nothing was printed, which makes an empty list a plain [] on one
  // line.
  std::printf("%s]", first ? "" : "\n");
}

void print_json(const std::vector<ReceivedPing>& pings) {
  std::printf("{\"pings\": ");
  print_list(pings, false);
  std::printf(",\n \"other_pings\": ");
  print_list(pings, true);
  std::printf("}\n");
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse(argc, argv);
  // get_if gives null when parse returned options, so the std::get below cannot throw.
  if (const int* exit_code = std::get_if<int>(&options)) return *exit_code;
  const Options& o = std::get<Options>(options);
  auto baseband = read_baseband(o.file, o.tone_hz, o.channel);
  if (const std::string* error = std::get_if<std::string>(&baseband)) {
    std::cerr << "vexlo-decode: " << *error << "\n";
    return 2;
  }
  print_json(receive_period(std::get<Baseband>(baseband), o.lpm));
  return 0;
}
