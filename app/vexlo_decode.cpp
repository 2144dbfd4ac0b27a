// vexlo-decode --tone HZ --lpm N FILE.wav: finds the pings of a recorded
// receive period and decodes them; prints them as JSON on standard output.
#include <sndfile.h>

#include <charconv>
#include <cstdio>
#include <iostream>
#include <optional>
#include <variant>
#include <string>
#include <vector>

#include "receive/receive.h"

namespace {

constexpr const char* usage =
    "usage: vexlo-decode --tone HZ --lpm N FILE.wav\n"
    "  Finds the meteor pings of a recorded receive period (mono WAV, any rate)\n"
    "  around the tone HZ and decodes them at N letters per minute +-15 %\n"
    "  (0: anywhere from 100 to 9999). Prints {\"pings\": [{\"start\", \"end\", \"text\"}]}.\n"
    "  --help, --version\n";

std::optional<double> number(const std::string& text) {
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

struct Options {
  double tone_hz = 0;
  double lpm = -1;
  std::string file;
};

// The options, or the exit code when the program ends here.
std::variant<Options, int> parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help") {
      std::cout << usage;
      return 0;
    }
    if (arg == "--version") {
      std::cout << "vexlo-decode 1.0\n";
      return 0;
    }
    if ((arg == "--tone" || arg == "--lpm") && i + 1 < argc) {
      std::optional<double> value = number(argv[++i]);
      bool good = value && (arg == "--tone" ? *value >= 100 && *value <= 3000
                                            : *value == 0 || (*value >= 100 && *value <= 9999));
      if (!good) {
        std::cerr << "vexlo-decode: bad value for " << arg << ": " << argv[i] << "\n" << usage;
        return 2;
      }
      (arg == "--tone" ? o.tone_hz : o.lpm) = *value;
    } else if (arg.starts_with("-") || !o.file.empty()) {
      std::cerr << usage;
      return 2;
    } else {
      o.file = arg;
    }
  }
  if (o.tone_hz == 0 || o.lpm < 0 || o.file.empty()) {
    std::cerr << usage;
    return 2;
  }
  return o;
}

struct Audio {
  std::vector<float> samples;
  double rate = 0;
};

std::variant<Audio, std::string> read_wav(const std::string& file) {
  SF_INFO info{};
  SNDFILE* sound = sf_open(file.c_str(), SFM_READ, &info);
  if (!sound) return file + ": not a sound file libsndfile reads (" + sf_strerror(nullptr) + ")";
  if (info.channels != 1) {
    sf_close(sound);
    return file + ": " + std::to_string(info.channels) + " channels, a mono recording is needed";
  }
  Audio audio;
  audio.rate = info.samplerate;
  audio.samples.resize(static_cast<size_t>(info.frames));
  sf_count_t read = sf_readf_float(sound, audio.samples.data(), info.frames);
  sf_close(sound);
  audio.samples.resize(static_cast<size_t>(std::max<sf_count_t>(read, 0)));
  for (float& s : audio.samples) s *= 32768;  // the scale does not matter, only ratios do
  return audio;
}

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

void print_json(const std::vector<ReceivedPing>& pings) {
  std::printf("{\"pings\": [");
  for (size_t i = 0; i < pings.size(); ++i) {
    const ReceivedPing& p = pings[i];
    std::printf("%s\n  {\"start\": %.4f, \"end\": %.4f, \"text\": %s, \"snr_db\": %.1f, \"tone_hz\": %.1f, \"lpm\": %.0f}",
                i ? "," : "", p.ping.start_s, p.ping.start_s + p.ping.duration_s,
                json_string(p.decoded.text()).c_str(), p.ping.peak_snr_db, p.ping.tone_hz, p.decoded.lpm);
  }
  std::printf("%s]}\n", pings.empty() ? "" : "\n");
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse(argc, argv);
  if (const int* exit_code = std::get_if<int>(&options)) return *exit_code;
  const Options& o = std::get<Options>(options);
  auto audio = read_wav(o.file);
  if (const std::string* error = std::get_if<std::string>(&audio)) {
    std::cerr << "vexlo-decode: " << *error << "\n";
    return 2;
  }
  const Audio& a = std::get<Audio>(audio);
  print_json(receive_period(a.samples, a.rate, o.tone_hz, o.lpm));
  return 0;
}
