// decode_tone ID_LPM MESSAGE_LPM FILE [CHANNELS CHANNEL]: reads transmit
// audio back into marks and text: a WAV file, or SDL's raw float output (the
// disk audio driver) with its channel count and the channel to read (0 =
// left). Prints the frequency, the number of marks, the largest sample step
// beside the tone's own (its carrier and its edges at the message speed),
// and the texts of the identification and the message at their speeds.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "radio/wav_file.h"
#include "tests/support/tone_decode.h"

namespace {

constexpr int raw_rate_hz = 48000;
constexpr double nominal_hz = 800;


bool read_raw(const char* path, int channels, int channel, std::vector<float>& samples) {
  std::ifstream in(path, std::ios::binary);
  std::vector<float> frame(static_cast<size_t>(channels));
  while (in.read(reinterpret_cast<char*>(frame.data()), std::streamsize(channels * sizeof(float))))
    samples.push_back(frame[static_cast<size_t>(channel)]);
  return !samples.empty();
}

constexpr double unit_samples = 6.0 / 97500 * 48000;

bool near(double length, double ideal) { return std::fabs(length - ideal) <= 0.03 * ideal + 2; }

// Marks at the identification's speed, then those at the message's; a
// mark of neither (the lead-in pulse, one cut short) is left out.
void print_texts(const std::vector<DecodedMark>& marks, int id_lpm, int message_lpm) {
  double id_dot = 97440.0 / id_lpm * unit_samples;
  double message_dot = std::trunc(97500.0 / message_lpm) * unit_samples;
  std::vector<DecodedMark> identification, message;
  for (const DecodedMark& mark : marks) {
    double length = static_cast<double>(mark.length());
    if (message.empty() && (near(length, id_dot) || near(length, 3 * id_dot)))
      identification.push_back(mark);
    else if (near(length, message_dot) || near(length, 3 * message_dot))
      message.push_back(mark);
  }
  std::printf("identification %s\n", morse_text(identification, id_dot).c_str());
  std::printf("message %s\n", morse_text(message, message_dot).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 6) {
    std::fprintf(stderr, "usage: decode_tone ID_LPM MESSAGE_LPM FILE [CHANNELS CHANNEL]\n");
    return 2;
  }
  std::vector<float> samples;
  int rate = raw_rate_hz;
  const char* path = argv[3];
  bool read = argc == 4 ? read_wav(path, samples, rate)
                        : read_raw(path, std::atoi(argv[4]), std::atoi(argv[5]), samples);
  if (!read) {
    std::fprintf(stderr, "decode_tone: cannot read %s\n", path);
    return 1;
  }
  DecodedTone tone = decode_tone(samples, rate, nominal_hz);
  std::printf("frequency %.2f\nmarks %zu\n", tone.freq_hz, tone.marks.size());
  // The edge the tone promises, written out apart from the program's: a
  // fifth of the message dot, at most 5 ms.
  double message_dot_us = std::trunc(97500.0 / std::atoi(argv[2])) * 6e6 / 97500;
  double edge_samples = std::min(0.2 * message_dot_us, 5000.0) * rate / 1e6;
  double own_step = 2 * M_PI * nominal_hz / rate + M_PI / edge_samples;
  std::printf("largest step %.3f, the tone's own up to %.3f: %s\n", tone.largest_step, own_step,
              tone.largest_step <= own_step ? "no click" : "a click");
  print_texts(tone.marks, std::atoi(argv[1]), std::atoi(argv[2]));
  return 0;
}
