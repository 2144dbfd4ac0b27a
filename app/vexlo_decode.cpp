// vexlo-decode --tone HZ --lpm N FILE.wav: finds the pings of a recorded
// receive period and decodes them; prints them as JSON on standard output.
#include <sndfile.h>

#include <charconv>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/command_line.h"
#include "receive/receive.h"

namespace {

const CommandLineSyntax decode_syntax{
    "vexlo-decode",
    "usage: vexlo-decode --tone HZ --lpm N FILE.wav\n"
    "Finds the meteor pings of a recorded receive period (mono WAV, any rate)\n"
    "around the tone HZ (100-3000) and decodes them at N letters per minute +-15 %\n"
    "(0: anywhere from 100 to 9999). Prints {\"pings\": [{\"start\", \"end\", \"text\", ...}],\n"
    "\"other_pings\": [...]}: the partner's pings, and those another station's tone\n"
    "or speed gives away.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit code: 0 done, 2 a bad command line or a file that is not mono audio.\n",
    {"--tone", "--lpm"},
    1};

std::optional<double> number(const std::string& text) {
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

struct Options {
  double tone_hz = 0;
  double lpm = 0;
  std::string file;
};

bool tone_in_range(double hz) { return hz >= 100 && hz <= 3000; }
bool speed_in_range(double lpm) { return lpm == 0 || (lpm >= 100 && lpm <= 9999); }

// The options, or the exit code when the program ends here.
std::variant<Options, int> parse(int argc, char** argv) {
  const CommandLine line = read_command_line(
      decode_syntax, std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
  if (line.exit_code) return *line.exit_code;
  Options o;
  o.file = line.operands[0];
  const std::pair<const char*, double*> values[] = {{"--tone", &o.tone_hz}, {"--lpm", &o.lpm}};
  for (auto [option, target] : values) {
    auto given = line.values.find(option);
    std::optional<double> value;
    if (given != line.values.end()) value = number(given->second);
    bool good = value && (target == &o.tone_hz ? tone_in_range(*value) : speed_in_range(*value));
    if (!good) {
      std::cerr << "vexlo-decode: "
                << (given == line.values.end() ? std::string(option) + " is needed"
                                               : "bad value for " + std::string(option) + ": " +
                                                     given->second)
                << "\n" << decode_syntax.usage;
      return 2;
    }
    *target = *value;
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

// The partner's pings or another station's, as a JSON list.
void print_list(const std::vector<ReceivedPing>& pings, bool other_station) {
  std::printf("[");
  bool first = true;
  for (const ReceivedPing& p : pings) {
    if (p.other_station != other_station) continue;
    std::printf("%s\n  {\"start\": %.4f, \"end\": %.4f, \"text\": %s, \"snr_db\": %.1f, \"tone_hz\": %.1f, \"lpm\": %.0f}",
                first ? "" : ",", p.ping.start_s, p.ping.start_s + p.ping.duration_s,
                json_string(p.decoded.text()).c_str(), p.ping.peak_snr_db, p.ping.tone_hz, p.decoded.lpm);
    first = false;
  }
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
