// vexlo-decode run as the operator runs it: its options, its refusals and a
// recorded ping, in the forms a recording comes in.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <random>
#include <regex>
#include <sstream>
#include <vector>

#include "console/files_test_host.h"
#include "radio/radio.h"

namespace {

// Runs the built decoder as a separate program and judges it by its exit code, standard output and
// standard error. The inputs are a stored recording, variants of it that are resampled, spread
// over channels and written in other formats, and a table of recorded cases. The JSON is picked
// apart by plain string searches, which rely on the exact spacing the decoder prints. The tests
// make their files in a TempFolder of their own, so they share only the stored fixtures.
ProgramRun run_decoder(const TempFolder& folder, const std::string& arguments) {
  return run_program(folder, std::string(VEXLO_DECODE_PATH) + " " + arguments);
}

const std::string fixture = std::string(VEXLO_FIXTURES) + "/ping_2000lpm_8000.wav";
const std::string fixture_text = "1YY 26 26 OH2XX DL1YY OH2";

struct Sound {
  // The size is frames times channels, so it must be divided by channels wherever libsndfile wants
  // a frame count.
  std::vector<float> frames;  // channels interleaved
  int rate_hz = 0;
  int channels = 1;
};

Sound read_sound(const std::string& path) {
  // Zeroed because libsndfile expects format to be 0 when it opens a file for reading.
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  // ASSERT_NE works only in a void function, so this records the failure and goes on; the test of
  // file below keeps a null handle from being used.
  EXPECT_NE(file, nullptr) << path;
  Sound sound{std::vector<float>(static_cast<size_t>(info.frames * info.channels)), info.samplerate,
              info.channels};
  if (file) {
    sf_readf_float(file, sound.frames.data(), info.frames);
    sf_close(file);
  }
  return sound;
}

void write_sound(const std::string& path, const Sound& sound, int format) {
  SF_INFO info{};
  info.samplerate = sound.rate_hz;
  info.channels = sound.channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  // This leaves only write_sound; the calling test carries on.
  ASSERT_NE(file, nullptr) << path;
  // The count is in frames: 2000 stereo floats are 1000 frames.
  sf_writef_float(file, sound.frames.data(), static_cast<sf_count_t>(sound.frames.size() / sound.channels));
  sf_close(file);
}

// A mono sound at `factor` times its rate: zeros between the samples, then
// a windowed-sinc low-pass at the old rate's half.
Sound upsampled(const Sound& mono, int factor) {
  // The filter reaches 16 old samples to each side. Factor 6 gives half = 96 and 193 taps.
  const int half = 16 * factor;
  std::vector<double> taps(2 * half + 1);
  for (int k = -half; k <= half; ++k) {
    // x counts in old samples, so the sinc is 1 at the centre and zero at every other old sample:
    // the original samples come through unchanged and no gain correction is needed. k = 0 is set
    // apart to avoid 0/0.
    double x = static_cast<double>(k) / factor;
    double sinc = k == 0 ? 1 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
    // A Hamming window, 1 at the centre and 0.08 at both ends, which tames the ripple that cutting
    // the sinc short would cause.
    taps[k + half] = sinc * (0.54 + 0.46 * std::cos(std::numbers::pi * k / half));
  }
  long n = static_cast<long>(mono.frames.size()) * factor;
  Sound out{std::vector<float>(static_cast<size_t>(n)), mono.rate_hz * factor, 1};
  for (long i = 0; i < n; ++i) {
    double sum = 0;
    // Starts at the first multiple of factor not below i - half, since the samples between are
    // zeros. With factor 6 and i = 100, i - half is 4 and (4 + 5) / 6 * 6 gives 6. Below zero the
    // division rounds toward zero, which skips only negative places that the test on j drops
    // anyway.
    for (long j = (i - half + factor - 1) / factor * factor; j <= i + half; j += factor)
      if (j >= 0 && j < n) sum += taps[i - j + half] * mono.frames[j / factor];
    out.frames[i] = static_cast<float>(sum);
  }
  return out;
}

// Channel `ping_channel` the sound, the others white noise of more power
// than the whole sound's, but less near the tone.
Sound spread(const Sound& mono, int channels, int ping_channel) {
  double power = 0;
  for (float x : mono.frames) power += x * x;
  // A fixed seed, so a failure can be repeated with the same noise.
  std::mt19937 random(9);
  // 1.5 times the sound's RMS is 2.25 times its power, so choosing a channel by total energy would
  // pick the noise.
  std::normal_distribution<float> noise(0, static_cast<float>(1.5 * std::sqrt(power / mono.frames.size())));
  Sound out{std::vector<float>(mono.frames.size() * channels), mono.rate_hz, channels};
  for (size_t n = 0; n < mono.frames.size(); ++n)
    for (int c = 0; c < channels; ++c)
      out.frames[n * channels + c] = c == ping_channel ? mono.frames[n] : noise(random);
  return out;
}

// Gives -1 when no ping is listed, so that the comparison fails with a message instead of
// std::stod throwing. 9 is the length of the searched key with its colon and space.
double first_start_s(const std::string& json) {
  size_t start = json.find("\"start\": ");
  return start == std::string::npos ? -1 : std::stod(json.substr(start + 9));
}

TEST(VexloDecode, RefusesWhatItCannotReadWithCode2) {
  TempFolder folder;
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // decoder runs.
  std::ofstream(folder.file("notes.wav")) << "not a recording\n";
  struct Case {
    std::string arguments;
    std::string says;
  };
  // The table only names 256.wav, 2600.wav and empty.wav; they are written below, before the loop
  // uses them.
  const Case cases[] = {
      {"", "usage: vexlo-decode"},
      {"--tone 800 " + fixture, "usage: vexlo-decode"},
      {"--lpm 2000 " + fixture, "usage: vexlo-decode"},
      {"--tone 800 --lpm 2000 --slow " + fixture, "usage: vexlo-decode"},
      {"--tone 800 --lpm 50 " + fixture, "bad value for --lpm: 50"},
      {"--tone eight --lpm 2000 " + fixture, "bad value for --tone: eight"},
      {"--tone 800 --lpm 2000 " + fixture + " " + fixture, "usage: vexlo-decode"},
      {"--tone 800 --lpm 2000 " + folder.file("missing.wav"), "missing.wav: not a sound file"},
      {"--tone 800 --lpm 2000 " + folder.file("notes.wav"), "notes.wav: not a sound file"},
      {"--tone 800 --lpm 2000 --channel 0 " + fixture, "bad value for --channel: 0"},
      {"--tone 800 --lpm 2000 --channel 1.5 " + fixture, "bad value for --channel: 1.5"},
      {"--tone 800 --lpm 2000 --channel 2 " + fixture, "no channel 2, it has 1"},
      // A damaged header's rate: no band around the tone below its half.
      {"--tone 800 --lpm 2000 " + folder.file("256.wav"), "256 Hz cannot carry a tone of 800 Hz"},
      {"--tone 1000 --lpm 2000 " + folder.file("2600.wav"), "2600 Hz cannot carry a tone of 1000 Hz"},
      {"--tone 800 --lpm 2000 " + folder.file("empty.wav"), "empty.wav: holds no audio"},
  };
  Sound slow = read_sound(fixture);
  // The fixture is mono, so this keeps 1000 frames. So few are enough, because the rate is refused
  // before any sample is read.
  slow.frames.resize(1000);
  for (int rate_hz : {256, 2600}) {
    // Only the rate in the header changes; the samples are not resampled.
    slow.rate_hz = rate_hz;
    write_sound(folder.file(std::to_string(rate_hz) + ".wav"), slow, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  }
  Sound empty = read_sound(fixture);
  empty.frames.clear();
  write_sound(folder.file("empty.wav"), empty, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    ProgramRun run = run_decoder(folder, c.arguments);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.errors.find(c.says), std::string::npos) << run.errors;
    // A refusal must leave standard output empty, so that a reader of the JSON never takes an
    // error for a result.
    EXPECT_EQ(run.out, "");
  }
}

TEST(VexloDecode, HelpAndVersionGoToStandardOutput) {
  TempFolder folder;
  ProgramRun help = run_decoder(folder, "--help");
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("usage: vexlo-decode --tone HZ --lpm N [--channel N] FILE.wav"),
            std::string::npos);
  ProgramRun version = run_decoder(folder, "--version");
  EXPECT_EQ(version.exit_code, 0);
  // rfind from position 0 can match only at the start, so this tests a prefix.
  EXPECT_EQ(version.out.rfind("vexlo-decode ", 0), 0u);
}

// The names of the first ping's fields as printed: {"NAME": VALUE, ...}.
std::vector<std::string> ping_fields(const std::string& out) {
  // The search starts at 1 to pass the outer object's brace. At least one ping must be listed:
  // otherwise find gives npos and substr throws.
  size_t ping = out.find('{', 1);
  std::string first = out.substr(ping, out.find('}', ping) - ping);
  const std::regex field("\"(\\w+)\": ");
  std::vector<std::string> fields;
  for (std::sregex_iterator it(first.begin(), first.end(), field), end; it != end; ++it)
    fields.push_back((*it)[1]);
  return fields;
}

TEST(VexloDecode, HelpNamesEveryFieldItPrints) {
  TempFolder folder;
  ProgramRun help = run_decoder(folder, "--help");
  ProgramRun run = run_decoder(folder, "--tone 960 --lpm 2000 " + fixture);
  std::vector<std::string> fields = ping_fields(run.out);
  // Keeps the loop below from passing merely because few or no fields were found.
  EXPECT_GE(fields.size(), 6u) << run.out;
  // Ties the names to the layout of the usage text: a new line, two spaces, the name and a space.
  for (const std::string& field : fields)
    EXPECT_NE(help.out.find("\n  " + field + " "), std::string::npos) << field << "\n" << help.out;
}

// A period made by the benchmark's generator (its truth beside it in
// ping_2000lpm.json): one strong ping, its first key-down at 1.4756 s, the
// letters fully inside it as below.
TEST(VexloDecode, PrintsTheRecordedPingAndItsText) {
  TempFolder folder;
  ProgramRun run = run_decoder(folder, "--tone 960 --lpm 2000 " + fixture);
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  EXPECT_EQ(run.out.rfind("{\"pings\": [", 0), 0u) << run.out;
  size_t start = run.out.find("\"start\": ");
  ASSERT_NE(start, std::string::npos) << run.out;
  EXPECT_NEAR(std::stod(run.out.substr(start + 9)), 1.4756, 0.005);
  EXPECT_NE(run.out.find("\"text\": \"1YY 26 26 OH2XX DL1YY OH2\""), std::string::npos) << run.out;
  // Searches on past the first ping through the rest of the output, so a second ping in either
  // list fails.
  EXPECT_EQ(run.out.find("\"start\"", start + 1), std::string::npos) << "one ping only: " << run.out;
  EXPECT_NE(run.out.find("\"other_pings\": []}"), std::string::npos) << "none another station's: " << run.out;
}

// The same ping however it was recorded: the rates of sound cards and
// SDRs, 16/24/32-bit and float samples, several channels. With several,
// the channel that holds the tone is read unless another is named.
TEST(VexloDecode, ReadsAnyRecordingLibsndfileReads) {
  TempFolder folder;
  Sound mono = read_sound(fixture);
  // The factors below count on this rate: 6 gives 48 kHz and 24 gives 192 kHz.
  ASSERT_EQ(mono.rate_hz, 8000);
  struct Case {
    const char* name;
    int factor;
    // ping_channel counts from 0 but --channel from 1, so with ping_channel 1 the option
    // "--channel 2" names the ping and "--channel 1" names noise.
    int channels, ping_channel;
    int format;
    const char* options;
    bool pinged;
  };
  const Case cases[] = {
      {"16k_float.wav", 2, 1, 0, SF_FORMAT_WAV | SF_FORMAT_FLOAT, "", true},
      {"48k_stereo_24.wav", 6, 2, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_24, "", true},
      {"48k_stereo_24_left.wav", 6, 2, 0, SF_FORMAT_WAV | SF_FORMAT_PCM_24, "", true},
      {"48k_stereo_24_named.wav", 6, 2, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_24, "--channel 2", true},
      {"48k_stereo_24_other.wav", 6, 2, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_24, "--channel 1", false},
      {"96k_4ch_32.wav", 12, 4, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_32, "", true},
      {"192k_stereo_24.flac", 24, 2, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = folder.file(c.name);
    write_sound(file, spread(upsampled(mono, c.factor), c.channels, c.ping_channel), c.format);
    ProgramRun run = run_decoder(folder, "--tone 960 --lpm 2000 " + std::string(c.options) + " " + file);
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    if (!c.pinged) {
      // Noise may still yield some reading, so only the fixture's own text is ruled out.
      EXPECT_EQ(run.out.find(fixture_text), std::string::npos) << run.out;
      continue;
    }
    EXPECT_NEAR(first_start_s(run.out), 1.4756, 0.005) << run.out;
    EXPECT_NE(run.out.find("\"text\": \"" + fixture_text + "\""), std::string::npos) << run.out;
  }
}

// The recorded cases of tests/receive/cases (made by its make_cases.sh):
// each WAV with the start and the text its ping must be read with, or
// nothing at all.
struct RecordedCase {
  std::string name, file;
  // Kept as text because both go into the command line exactly as the table writes them.
  std::string tone_hz, lpm;
  double onset_s = -1;  // -1: no ping
  // What the decoded text must begin with; further letters are allowed.
  std::string text;
  std::string waits_for;  // "-": none
};

// GoogleTest finds this by overload and shows the case's name instead of the object's bytes.
void PrintTo(const RecordedCase& c, std::ostream* out) { *out << c.name; }

// Runs while the tests are being registered, before any of them starts.
std::vector<RecordedCase> recorded_cases() {
  std::ifstream table(std::string(VEXLO_FIXTURES) + "/cases/cases.txt");
  std::vector<RecordedCase> cases;
  for (std::string line; std::getline(table, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::stringstream split(line);
    // getline yields no field after a closing |, so the last column must not be empty; a - there
    // stands for none.
    for (std::string field; std::getline(split, field, '|');) fields.push_back(field);
    if (fields.size() != 7) {
      ADD_FAILURE() << "a line of cases.txt without 7 fields: " << line;
      continue;
    }
    // The columns fill the members by position, so the table and RecordedCase must keep the same
    // order.
    cases.push_back({fields[0], fields[1], fields[2], fields[3],
                     fields[4] == "-" ? -1 : std::stod(fields[4]), fields[5], fields[6]});
  }
  return cases;
}

struct ListedPing {
  double start_s;
  std::string text;
};

// The entries of the JSON's list `list` ("pings" or "other_pings"); a
// Morse text holds no quote, brace or bracket.
std::vector<ListedPing> listed_pings(const std::string& json, const std::string& list = "pings") {
  std::vector<ListedPing> pings;
  // The opening quote is part of the key, so "pings" does not match inside "other_pings".
  size_t at = json.find("\"" + list + "\": [");
  if (at == std::string::npos) return pings;
  size_t end = json.find(']', at);
  // The first ] bounds the list, so entries of a later list are left out. npos is larger than any
  // position and ends the loop too.
  for (size_t entry = json.find('{', at); entry < end; entry = json.find('{', entry + 1)) {
    // 9 steps over the key, its colon, the space and the opening quote.
    size_t text = json.find("\"text\": \"", entry) + 9;
    pings.push_back({std::stod(json.substr(json.find("\"start\": ", entry) + 9)),
                     json.substr(text, json.find('"', text) - text)});
  }
  return pings;
}

class RecordedCases : public testing::TestWithParam<RecordedCase> {};

TEST_P(RecordedCases, DecodeToTheirText) {
  const RecordedCase& c = GetParam();
  // A skipped case stays visible in the test report, unlike one taken out of the table.
  if (c.waits_for != "-")
    GTEST_SKIP() << c.name << " waits for the decoder's handling of " << c.waits_for
                 << " (enable it in tests/receive/cases/cases.txt)";
  TempFolder folder;
  ProgramRun run = run_decoder(folder, "--tone " + c.tone_hz + " --lpm " + c.lpm + " " +
                                           std::string(VEXLO_FIXTURES) + "/cases/" + c.file);
  ASSERT_EQ(run.exit_code, 0) << run.errors;
  std::vector<ListedPing> pings = listed_pings(run.out);
  if (c.onset_s < 0) {
    EXPECT_TRUE(pings.empty()) << run.out;
    // Noise must not pass as another station's ping either.
    EXPECT_TRUE(listed_pings(run.out, "other_pings").empty()) << run.out;
    return;
  }
  // Has to stop the test, because the lines below index the first ping.
  ASSERT_EQ(pings.size(), 1u) << run.out;
  EXPECT_NEAR(pings[0].start_s, c.onset_s, 0.01);
  // substr shortens itself when the decoded text is too short, so that case fails the comparison
  // without throwing. An expected "OH2" accepts "OH2 26".
  EXPECT_EQ(pings[0].text.substr(0, c.text.size()), c.text) << pings[0].text;
}

// The case names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, RecordedCases, testing::ValuesIn(recorded_cases()),
                         [](const testing::TestParamInfo<RecordedCase>& info) { return info.param.name; });

}  // namespace
