// Counting echoes in synthetic audio: what counts (a stretch near the tone
// at 10 dB or more for 27 ms or more, keyed or not, near ones once) and what
// never does (noise, a steady carrier, impulses).
#include <gtest/gtest.h>

#include <cmath>

#include "receive/echo_count.h"
#include "receive/receive.h"
#include "tests/support/synthetic_echoes.h"

namespace {

// Each test seeds its own generator, fills a SyntheticAudio with noise, adds signals to the
// samples and checks what count_echoes returns. Two tables drive the same steps over many signals,
// and the tests after them check several pings in one recording, the reported values and the SNR
// scale. The last test feeds an EchoCounter by hand and compares it with count_echoes. The
// generator is shared by the noise and the signals drawn after it, so the order of calls fixes the
// audio.
constexpr double tone_hz = 800;
constexpr double rate = 8000;

// A flat-topped tone burst: exactly `length_s` at `snr_db`, no tail.
void add_burst(SyntheticAudio& audio, double start_s, double length_s, double snr_db,
               double offset_hz = 0) {
  double amplitude = sine_amplitude(snr_db, audio.rate);
  // The whole burst must lie inside the audio, as the indices are not clipped. 0.02 s at 8000 Hz
  // gives 160 samples.
  long first = std::lround(start_s * audio.rate), n = std::lround(length_s * audio.rate);
  for (long i = first; i < first + n; ++i)
    audio.samples[i] += static_cast<float>(
        amplitude * std::sin(2 * M_PI * (tone_hz + offset_hz) * i / audio.rate));
}

struct Case {
  const char* description;
  // A plain function pointer, so the lambdas in the table can capture nothing; they add to noise
  // already in the samples.
  void (*make)(SyntheticAudio&, std::mt19937&);
  size_t echoes;
};

// At 8000 Hz a frame is 64 samples and a hop 32, or 4 ms, and a stretch lasts its frames times the
// hop. The 20 ms burst at 10 s overlaps 6 frames, 24 ms and under the 27 ms limit; the 40 ms one
// overlaps 11, or 44 ms. Bursts 0.3 s apart are separate stretches, being past the 0.1 s keying
// gap, and are joined by the 0.5 s merge gap.
const Case cases[] = {
    {"noise alone", [](SyntheticAudio&, std::mt19937&) {}, 0},
    {"a 200 ms tone at 20 dB", [](SyntheticAudio& a, std::mt19937&) { add_burst(a, 10, 0.2, 20); }, 1},
    {"a 20 ms tone is too short", [](SyntheticAudio& a, std::mt19937&) { add_burst(a, 10, 0.02, 25); }, 0},
    {"a 40 ms tone is long enough", [](SyntheticAudio& a, std::mt19937&) { add_burst(a, 10, 0.04, 25); }, 1},
    {"7 dB is below the threshold", [](SyntheticAudio& a, std::mt19937&) { add_burst(a, 10, 0.3, 7); }, 0},
    {"13 dB is above it", [](SyntheticAudio& a, std::mt19937&) { add_burst(a, 10, 0.3, 13); }, 1},
    {"250 Hz off the tone counts", [](SyntheticAudio& a, std::mt19937&) { add_burst(a, 10, 0.2, 20, 250); }, 1},
    {"400 Hz off the tone does not", [](SyntheticAudio& a, std::mt19937&) { add_burst(a, 10, 0.2, 20, 400); }, 0},
    {"two bursts 0.3 s apart count once",
     [](SyntheticAudio& a, std::mt19937&) { add_burst(a, 10, 0.1, 20), add_burst(a, 10.4, 0.1, 20); }, 1},
    {"two bursts 0.8 s apart count twice",
     [](SyntheticAudio& a, std::mt19937&) { add_burst(a, 10, 0.1, 20), add_burst(a, 10.9, 0.1, 20); }, 2},
    {"a keyed ping at 2000 LPM",
     [](SyntheticAudio& a, std::mt19937&) { add_echo(a, {10, 0.3, 22, 0, true}, tone_hz); }, 1},
    {"a steady carrier on the tone",
     [](SyntheticAudio& a, std::mt19937&) { add_carrier(a, tone_hz, 30); }, 0},
    {"a 45 dB carrier between the carrier spectra's bins",
     [](SyntheticAudio& a, std::mt19937&) { add_carrier(a, tone_hz + 89.9, 45); }, 0},
    {"a steady carrier beside a ping",
     [](SyntheticAudio& a, std::mt19937&) { add_carrier(a, tone_hz + 150, 30), add_burst(a, 10, 0.2, 20, -100); }, 1},
    {"a ping 50 Hz from a steady carrier",
     [](SyntheticAudio& a, std::mt19937&) { add_carrier(a, tone_hz + 150, 35), add_burst(a, 10, 0.2, 18, 100); }, 1},
    {"impulses, 20 a second",
     [](SyntheticAudio& a, std::mt19937& r) { add_impulses(a, 20, 300, r); }, 0},
    {"a ping among impulses",
     [](SyntheticAudio& a, std::mt19937& r) { add_impulses(a, 20, 300, r), add_burst(a, 10, 0.2, 20); }, 1},
};

TEST(EchoCount, CountsWhatStandsOutNearTheToneAndNothingElse) {
  for (const Case& c : cases) {
    // Seeded afresh for each case, so adding or reordering cases leaves the noise of the others
    // unchanged.
    std::mt19937 random(7);
    SyntheticAudio audio = noise_audio(40, rate, random);
    c.make(audio, random);
    EXPECT_EQ(count_echoes(audio.samples, rate, tone_hz).size(), c.echoes) << c.description;
  }
}

// Long stretches of interference alone, on two tones: static crashes lift
// the low audio more than the high, and a carrier that drifts leaves a
// notch of a fixed frequency behind.
struct LongCase {
  const char* description;
  // Passed to the counter in place of the constant of the same name, which add_burst still uses.
  double tone_hz, seconds;
  void (*make)(SyntheticAudio&, std::mt19937&);
};

// The counter works in 30 s blocks, so these run for 5 to 20 of them. At 0.1 Hz/s a carrier moves
// 3 Hz within a block, across about three bins of the 8192-sample carrier spectra, and 60 Hz in
// 600 s, so each block has to find it again.
const LongCase interference_alone[] = {
    {"static crashes at 35 dB, 10 a second, tone 1000 Hz", 1000, 150,
     [](SyntheticAudio& a, std::mt19937& r) { add_static_crashes(a, 10, 35, r); }},
    {"static crashes at 40 dB, 10 a second, tone 800 Hz", 800, 150,
     [](SyntheticAudio& a, std::mt19937& r) { add_static_crashes(a, 10, 40, r); }},
    {"static crashes at 40 dB on a 45 dB carrier, tone 1000 Hz", 1000, 150,
     [](SyntheticAudio& a, std::mt19937& r) { add_static_crashes(a, 10, 40, r), add_carrier(a, 1090, 45); }},
    {"a 35 dB carrier drifting 0.02 Hz/s", 800, 600,
     [](SyntheticAudio& a, std::mt19937&) { add_drifting_carrier(a, 870, 0.02, 35); }},
    {"a 40 dB carrier drifting 0.1 Hz/s", 800, 300,
     [](SyntheticAudio& a, std::mt19937&) { add_drifting_carrier(a, 780, 0.1, 40); }},
    {"a 45 dB carrier drifting 0.1 Hz/s, followed to the blocks' ends", 800, 600,
     [](SyntheticAudio& a, std::mt19937&) { add_drifting_carrier(a, 750, 0.1, 45); }},
};

TEST(EchoCount, CountsNothingFromStaticCrashesOrADriftingCarrier) {
  for (const LongCase& c : interference_alone) {
    std::mt19937 random(13);
    SyntheticAudio audio = noise_audio(c.seconds, rate, random);
    c.make(audio, random);
    EXPECT_EQ(count_echoes(audio.samples, rate, c.tone_hz).size(), 0u) << c.description;
  }
}

TEST(EchoCount, CountsPingsAmongStaticCrashesAndBesideADriftingCarrier) {
  std::mt19937 random(17);
  SyntheticAudio audio = noise_audio(120, rate, random);
  add_static_crashes(audio, 10, 40, random);
  add_drifting_carrier(audio, tone_hz + 150, 0.05, 40);
  // One ping falls in each of the four 30 s blocks. Frames struck by a crash do not count as on,
  // but the keying and merge gaps bridge such short holes, so a ping broken by crashes still
  // counts once.
  for (double start : {20.0, 50.0, 80.0, 110.0}) add_burst(audio, start, 0.2, 20, -100);
  EXPECT_EQ(count_echoes(audio.samples, rate, tone_hz).size(), 4u);
}

TEST(EchoCount, GivesTheEchoTimeLengthSnrAndTone) {
  std::mt19937 random(3);
  SyntheticAudio audio = noise_audio(30, rate, random);
  add_burst(audio, 12.5, 0.25, 20, 120);
  auto echoes = count_echoes(audio.samples, rate, tone_hz);
  // Stops the test here on a wrong count, as the lines below index the first echo.
  ASSERT_EQ(echoes.size(), 1u);
  EXPECT_NEAR(echoes[0].start_s, 12.5, 0.01);
  EXPECT_NEAR(echoes[0].duration_s, 0.25, 0.015);
  EXPECT_NEAR(echoes[0].peak_snr_db, 20, 1.5);
  // The frames' bins are 62.5 Hz apart and 920 Hz lies between those at 875 and 937.5, so the
  // nearest bin alone would be 17.5 Hz off; the 10 Hz tolerance holds only with the interpolation
  // in peak_shift.
  EXPECT_NEAR(echoes[0].tone_hz, 920, 10);
}

// The pings' peak SNR and the echoes' are on one scale.
TEST(EchoCount, SnrIsOnThePingsScale) {
  for (double snr_db : {12.0, 18.0, 26.0}) {
    std::mt19937 random(11);
    SyntheticAudio audio = noise_audio(20, 12000, random);
    double amplitude = sine_amplitude(snr_db, audio.rate);
    // 0.15 s from 10 s on, at 12000 Hz: the counter's frame length and SNR scale both depend on
    // the rate.
    for (long i = 120000; i < 121800; ++i)
      audio.samples[i] += static_cast<float>(amplitude * std::sin(2 * M_PI * 850 * i / audio.rate));
    auto echoes = count_echoes(audio.samples, audio.rate, tone_hz);
    auto pings = find_pings(audio.samples, audio.rate, tone_hz);
    ASSERT_EQ(echoes.size(), 1u) << snr_db;
    ASSERT_EQ(pings.size(), 1u) << snr_db;
    EXPECT_NEAR(echoes[0].peak_snr_db, pings[0].peak_snr_db, 1.5) << snr_db;
  }
}

TEST(EchoCount, AudioGivenPieceByPieceCountsAsAWhole) {
  std::mt19937 random(5);
  SyntheticAudio audio = noise_audio(100, rate, random);
  for (const PlacedEcho& e : random_echoes(40, 100, random)) add_echo(audio, e, tone_hz);
  auto whole = count_echoes(audio.samples, rate, tone_hz);
  EchoCounter counter(rate, tone_hz);
  std::vector<Echo> pieces;
  std::span<const float> all(audio.samples);
  // 4999 is no multiple of the 32-sample hop and does not divide the 240000-sample block, so the
  // 49th piece straddles the first block's end. The last piece is 160 samples.
  for (size_t at = 0; at < all.size(); at += 4999)
    counter.add(all.subspan(at, std::min<size_t>(4999, all.size() - at)), pieces);
  // The last 10 s do not fill a block and stay buffered until this call.
  counter.finish(pieces);
  ASSERT_EQ(pieces.size(), whole.size());
  // Keeps the comparison from passing on empty or nearly empty lists.
  EXPECT_GT(whole.size(), 30u);
  // Exact equality can be asked for because the counter gathers whole blocks before framing, and a
  // start time comes from a frame number alone.
  for (size_t i = 0; i < whole.size(); ++i) EXPECT_DOUBLE_EQ(pieces[i].start_s, whole[i].start_s);
}

}  // namespace
