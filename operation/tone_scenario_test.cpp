// The transmit tone through the headless runner: the traced audio is read
// back sample by sample into marks and text and held against the line's
// own edges, and the PTT is followed around it on every way out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "operation/scenario_support.h"
#include "radio/radio.h"
#include "radio/wav_file.h"
#include "receive/receive.h"
#include "tests/support/tone_decode.h"

namespace {

using namespace scenario_support;

constexpr int rate_hz = 48000;
constexpr double tone_hz = 800;
constexpr double lead_s = 0.030;

// The example station at a speed, with the keying output items after it.
std::vector<std::string> tone_station(int speed_lpm, const std::string& output,
                                      const std::string& ptt, int lead_ms = 30) {
  std::vector<std::string> setup = station_with({{8, std::to_string(speed_lpm)}});
  for (const std::string& item : {std::string("\"\""), std::string("\"\""), std::string("\"\""),
                                  output, std::string("800"), ptt, std::string("\"\""),
                                  std::to_string(lead_ms)})
    setup.push_back(item);
  return setup;
}

// Calls, CQ, transmit at once with F8; the tone traced from the start.
std::string transmitting_for(double seconds, const std::string& then = "key Esc\n") {
  return "at 1995-08-12 12:30:40\ntrace keying keying.txt\ntrace tone tone.wav\n"
         "key C\nkey Enter\nkey Y\nkey F6\nkey F8\nwait " +
         std::to_string(seconds) + "\n" + then;
}

struct ToneRun : ScenarioRun {
  using ScenarioRun::ScenarioRun;
  std::vector<float> samples() const {
    std::vector<float> all;
    int rate = 0;
    EXPECT_TRUE(read_wav(station.file("tone.wav"), all, rate));
    EXPECT_EQ(rate, rate_hz);
    return all;
  }
  // "ptt up" and "ptt down" of the keying trace, in seconds.
  std::vector<std::pair<double, bool>> ptt() const {
    std::vector<std::pair<double, bool>> events;
    std::istringstream lines(read_file(station.file("keying.txt")));
    double at;
    std::string what, rest;
    while (lines >> at >> what && std::getline(lines, rest))
      if (what == "ptt") events.push_back({at, rest == " up"});
    return events;
  }
};

int64_t sample_of(double seconds) { return std::llround(seconds * rate_hz); }
double dot_samples(int speed_lpm) { return std::trunc(97500.0 / speed_lpm) * unit_s * rate_hz; }
bool near_samples(double length, double ideal) { return std::fabs(length - ideal) <= 2; }

// The line's own edges are the ideal times: the tone follows them to the
// nearest sample, the same distance behind from the first to the last (the
// latency, or longer where the PTT's lead needs it). Esc ends the program
// before the samples of that last stretch have left: the marks that would
// end there are left out. The marks compared.
size_t expect_tone_on_the_line_edges(const std::vector<Edge>& line, const DecodedTone& tone,
                                     double behind_s = 0.020) {
  size_t marks = std::min(line.size() / 2, tone.marks.size());
  EXPECT_GT(marks, 40u);
  if (marks < 2) return 0;
  if (marks < line.size() / 2) {
    EXPECT_GT(line[2 * marks + 1].at_s, line.back().at_s - behind_s - 0.001);
  }
  int64_t behind = tone.marks[0].start - sample_of(line[0].at_s);
  for (size_t i = 0; i + 1 < marks; ++i) {
    const DecodedMark& mark = tone.marks[i];
    SCOPED_TRACE("mark " + std::to_string(i));
    EXPECT_NEAR(mark.start - behind, sample_of(line[2 * i].at_s), 1);
    EXPECT_NEAR(mark.end - behind, sample_of(line[2 * i + 1].at_s), 1);
    EXPECT_LT(mark.first_level, 0.15);
    EXPECT_LT(mark.last_level, 0.15);
  }
  EXPECT_GE(behind, sample_of(behind_s) - 1);
  return marks;
}

// The marks after the lead-in pulse: the identification at its own speed,
// then the message at the station's; the identification's text.
std::string identification_text(const DecodedTone& tone, size_t marks,
                                std::vector<DecodedMark>& message) {
  double id_dot = id_dot_s * rate_hz;
  std::vector<DecodedMark> identification;
  for (size_t i = 1; i + 1 < marks; ++i) {
    double length = static_cast<double>(tone.marks[i].length());
    bool at_id_speed = near_samples(length, id_dot) || near_samples(length, 3 * id_dot);
    (at_id_speed && message.empty() ? identification : message).push_back(tone.marks[i]);
  }
  return morse_text(identification, id_dot);
}

TEST(TransmitTone, EveryElementOnItsSampleAndTheTextReadsBackAtEverySpeed) {
  struct Case {
    int speed_lpm;
    double seconds;
  };
  for (Case c : {Case{100, 16}, Case{1000, 9}, Case{4000, 8}, Case{9999, 7}}) {
    SCOPED_TRACE(std::to_string(c.speed_lpm) + " LPM");
    ToneRun run(tone_station(c.speed_lpm, "BOTH", "NONE"), transmitting_for(c.seconds));
    ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
    std::vector<Edge> line = run.edges();
    DecodedTone tone = decode_tone(run.samples(), rate_hz, tone_hz);
    EXPECT_NEAR(tone.freq_hz, tone_hz, 0.5);

    size_t marks = expect_tone_on_the_line_edges(line, tone);

    // Marks back into text: the lead-in pulse, the identification at its
    // own speed, then whole passes of the message.
    std::vector<DecodedMark> message;
    EXPECT_EQ(identification_text(tone, marks, message), "DE OH2XX");
    std::string passes = morse_text(message, dot_samples(c.speed_lpm));
    passes.pop_back();  // the letter Esc cut
    const std::string pass = "CQ OH2XX";
    ASSERT_GE(passes.size(), pass.size()) << passes;
    EXPECT_EQ(repeated(pass, int(passes.size() / pass.size()) + 1).find(passes), 0u) << passes;
  }
}

// Two Vexlo stations read each other: a stretch of the message passes as
// the program's own tone renders them, gated like a ping into noise, reads
// back as the message, with its own letter and word gaps (the passes follow
// one another a letter gap apart).
TEST(TransmitTone, TheReceiverReadsTheProgramsOwnToneAtEverySpeed) {
  for (int speed_lpm : {1000, 2000, 4000}) {
    SCOPED_TRACE(std::to_string(speed_lpm) + " LPM");
    ToneRun run(tone_station(speed_lpm, "BOTH", "NONE"), transmitting_for(7));
    ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
    std::vector<float> tone = run.samples();
    ASSERT_GT(tone.size(), size_t(14 * rate_hz));
    std::mt19937 random(speed_lpm);
    std::normal_distribution<float> noise(0, 0.02f);
    std::vector<float> period(10 * rate_hz);
    for (float& x : period) x = noise(random);
    const size_t from = 12 * rate_hz, length = rate_hz;  // in the message passes
    for (size_t i = 0; i < length; ++i) period[3 * rate_hz + i] += 0.3f * tone[from + i];
    std::vector<ReceivedPing> received = receive_period(period, rate_hz, tone_hz, speed_lpm);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_NE(received[0].decoded.text().find("OH2XXCQ OH2"), std::string::npos) << "read: " << received[0].decoded.text();
  }
}

// F4 in a pass: the sender withdraws the letters it handed ahead; the tone
// withdraws them with the line, and the new message follows on both.
TEST(TransmitTone, AMessageChangedInAPassIsWithdrawnFromTheToneAsFromTheLine) {
  ToneRun run(tone_station(1000, "BOTH", "NONE"),
              transmitting_for(2.5, "key F4\nwait 2\nkey Esc\n"));
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  std::vector<Edge> line = run.edges();
  DecodedTone tone = decode_tone(run.samples(), rate_hz, tone_hz);
  expect_tone_on_the_line_edges(line, tone);
  std::vector<DecodedMark> message;
  for (const DecodedMark& mark : tone.marks) {
    double dots = static_cast<double>(mark.length()) / dot_samples(1000);
    if (dots > 0.5 && dots < 4) message.push_back(mark);  // not the pulse, not the identification
  }
  std::string text = morse_text(message, dot_samples(1000));
  // CQ until F4, then the rogers with the own call's suffix from the next letter.
  EXPECT_EQ(text.find("CQ OH2XXCQ OH2"), 0u) << text;
  size_t rogers = text.find('R');
  ASSERT_NE(rogers, std::string::npos) << text;
  EXPECT_EQ(text.find("CQ", rogers), std::string::npos) << text;
  EXPECT_NE(text.find("RRRRXX", rogers), std::string::npos) << text;
}

// A lead longer than the latency moves the whole transmission back: the
// pulse and every element still sound, each in its place, the first rise
// leaving the lead after PTT went up, and the line keys as ever.
TEST(TransmitTone, APttLeadLongerThanTheLatencyDelaysTheToneAndDropsNothing) {
  for (int lead_ms : {30, 300, 1000}) {
    SCOPED_TRACE(std::to_string(lead_ms) + " ms lead");
    ToneRun run(tone_station(1000, "BOTH", "hamlib:1:/dev/null", lead_ms), transmitting_for(9));
    ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
    DecodedTone tone = decode_tone(run.samples(), rate_hz, tone_hz);
    std::vector<std::pair<double, bool>> ptt = run.ptt();
    ASSERT_FALSE(ptt.empty());
    ASSERT_FALSE(tone.marks.empty());
    double first_rise_s = 0.0025;  // half the longest edge
    double ptt_lead_s = lead_ms / 1000.0;
    EXPECT_GE(double(tone.marks[0].first_nonzero) / rate_hz, ptt[0].first + ptt_lead_s);
    size_t marks = expect_tone_on_the_line_edges(run.edges(), tone,
                                                 std::max(0.020, ptt_lead_s + first_rise_s));
    std::vector<DecodedMark> message;
    EXPECT_EQ(identification_text(tone, marks, message), "DE OH2XX");
  }
}

TEST(TransmitTone, ThePttFramesTheToneOnEveryWayOut) {
  struct Case {
    const char* what;
    std::string script;
    bool toned = true;  // some tone went out
    bool played_out = false;  // key up: PTT waits for the last sample, then its tail
  };
  const Case cases[] = {
      {"Esc", transmitting_for(3)},
      {"Ctrl+R", transmitting_for(3, "key Ctrl+R\nwait 1\n")},
      {"F8 to receive", transmitting_for(3, "key F8\nwait 2\n"), true, true},
      {"the period's end on the clock", transmitting_for(120), true, true},  // 12:32:30
      {"the audio device lost", transmitting_for(3, "fail tone\nwait 2\n")},
      {"Ctrl+T outside a transmission",
       "at 1995-08-12 12:30:40\ntrace keying keying.txt\ntrace tone tone.wav\n"
       "key C\nkey Enter\nkey Y\nwait 2\nkey Ctrl+T\nwait 28\nkey Esc\n", true, true},
      {"the PTT refused",
       "at 1995-08-12 12:30:40\ntrace keying keying.txt\ntrace tone tone.wav\nfail ptt\n"
       "key C\nkey Enter\nkey Y\nkey F6\nkey F8\nwait 3\nkey Esc\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ToneRun run(tone_station(1000, "TONE", "RTS"), c.script);
    ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
    std::vector<float> samples = run.samples();
    auto sounding = [&](float v) { return v != 0; };
    auto first = std::find_if(samples.begin(), samples.end(), sounding);
    auto last = std::find_if(samples.rbegin(), samples.rend(), sounding);
    std::vector<std::pair<double, bool>> ptt = run.ptt();
    // With the tone alone the line never keys.
    EXPECT_TRUE(run.edges().empty());
    if (!c.toned) {
      EXPECT_TRUE(ptt.empty());
      EXPECT_EQ(first, samples.end());
      continue;
    }
    ASSERT_EQ(ptt.size(), 2u);
    ASSERT_TRUE(ptt[0].second);
    ASSERT_FALSE(ptt[1].second);
    ASSERT_NE(first, samples.end());
    double first_s = double(first - samples.begin()) / rate_hz;
    double last_s = double(samples.rend() - last) / rate_hz;
    EXPECT_GE(first_s, ptt[0].first + lead_s);
    EXPECT_GT(ptt[1].first, last_s);
    EXPECT_LT(ptt[1].first, last_s + 0.1);  // not held up until a later key up
    if (c.played_out) {
      EXPECT_NEAR(ptt[1].first - last_s, 0.010, 0.0005);
    }
  }
}

TEST(TransmitTone, AFaultShowsOnTheOperatingScreenAndTheLineKeysOn) {
  ToneRun run(tone_station(1000, "BOTH", "hamlib:1:/dev/null"),
              transmitting_for(2, "fail tone\nwait 8\nscreen screen.txt\nkey Esc\n"));
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  EXPECT_TRUE(shows(run.screen("screen.txt"), 16, 42, "TONE FAULT: the audio device is gone"));
  // PTT dropped at the fault, the tone silent from there, the line keying on.
  std::vector<std::pair<double, bool>> ptt = run.ptt();
  ASSERT_EQ(ptt.size(), 2u);
  double fault_s = ptt[1].first;
  std::vector<Edge> line = run.edges();
  ASSERT_GT(line.size(), 2u);
  EXPECT_GT(line.back().at_s, fault_s + 5);
  std::vector<float> samples = run.samples();
  ASSERT_GT(samples.size(), size_t(sample_of(fault_s + 5)));
  // (a sounding mark falls first, within its edge of at most 5 ms)
  EXPECT_TRUE(std::all_of(samples.begin() + sample_of(fault_s + 0.005), samples.end(),
                          [](float v) { return v == 0; }));
}

// Beside the latency, what a transmission waits more for the PTT's lead
// (its first rise begins up to 2.5 ms before its first edge).
TEST(TransmitTone, TheSetUpScreenShowsTheOutputLatencyOnlyWithTheTone) {
  const std::string script = "key C\nwait 1\nscreen setup.txt\n";
  struct Case {
    const char* ptt;
    int lead_ms;
    const char* shown;
  };
  for (Case c : {Case{"RTS", 30, "Tone output latency: 20+13 ms"},
                 Case{"RTS", 17, "Tone output latency: 20 ms"},
                 Case{"NONE", 30, "Tone output latency: 20 ms"},
                 Case{"DTR", 1000, "Tone output latency: 20+983 ms"}}) {
    SCOPED_TRACE(c.shown);
    ToneRun tone(tone_station(800, "TONE", c.ptt, c.lead_ms), script);
    ASSERT_EQ(tone.result.exit_code, 0) << tone.result.errors;
    EXPECT_EQ(trim_right(screen_text(tone.screen("setup.txt"), 23, 50, 80)), c.shown);
  }
  ToneRun line(tone_station(800, "LINE", "RTS"), script);
  ASSERT_EQ(line.result.exit_code, 0) << line.result.errors;
  EXPECT_EQ(trim_right(screen_text(line.screen("setup.txt"), 23, 50, 80)), "");
}

// With the tone alone the serial port keys nothing: it is opened only for an
// RTS or DTR PTT (by the PTT itself), and the footer names the PTT.
TEST(TransmitTone, TheToneAloneNeedsNoSerialPort) {
  struct Case {
    const char* ptt;
    const char* footer;
  };
  for (Case c : {Case{"NONE", "Tone PTT VOX"}, Case{"hamlib:2:localhost:4532", "Tone PTT rig"},
                 Case{"RTS", "Tone PTT RTS no-such"}}) {
    SCOPED_TRACE(c.ptt);
    std::vector<std::string> station = tone_station(1000, "TONE", c.ptt);
    station[15] = "/dev/no-such-serial";
    ToneRun run(station, transmitting_for(9, "screen screen.txt\nkey Esc\n"));
    ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
    std::string keying = read_file(run.station.file("keying.txt"));
    EXPECT_EQ(keying.find("open port"), std::string::npos) << keying;
    EXPECT_TRUE(run.edges().empty());
    std::vector<std::string> screen = run.screen("screen.txt");
    EXPECT_EQ(trim_right(screen_text(screen, 25, 42, 80)), std::string("Esc Ctrl+R Ctrl+T ") + c.footer);
    EXPECT_EQ(screen_text(screen, 24, 2, 80).find("KEYING FAULT"), std::string::npos);
    DecodedTone tone = decode_tone(run.samples(), rate_hz, tone_hz);
    std::vector<DecodedMark> message;
    EXPECT_EQ(identification_text(tone, tone.marks.size(), message), "DE OH2XX");
    EXPECT_GT(message.size(), 40u);
  }
}

}  // namespace
