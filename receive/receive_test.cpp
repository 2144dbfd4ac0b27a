// Detection and decoding on synthetic receive periods: a partner keying a
// message without a break, a meteor revealing a stretch of it, white noise,
// and the clicks and carriers that must not count as pings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <random>

#include <unistd.h>

#include "receive/receive.h"

namespace {

constexpr double noise_density = 40;  // per Hz, one-sided

struct Mark {
  double on, off;
};
struct KeyedLetter {
  char character;
  bool word_start;
  std::vector<Mark> marks;
};

// The message keyed over and over from t0 on, a word space between repeats.
std::vector<KeyedLetter> key_message(const std::string& message, double lpm, double t0, double until) {
  double dot = 6 / lpm, t = t0;
  std::vector<KeyedLetter> out;
  while (t < until) {
    bool word_start = true;
    for (char c : message) {
      if (c == ' ') {
        t += 4 * dot;  // a letter gap is already behind
        word_start = true;
        continue;
      }
      KeyedLetter letter{c, word_start, {}};
      word_start = false;
      for (char element : morse_code_of(c)) {
        double length = element == '-' ? 3 * dot : dot;
        letter.marks.push_back({t, t + length});
        t += length + dot;
      }
      t += 2 * dot;
      out.push_back(letter);
    }
    t += 4 * dot;
  }
  return out;
}

struct Period {
  std::vector<float> samples;
  double rate;
  void add_noise(unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss(0, std::sqrt(noise_density * rate / 2));
    for (float& s : samples) s += static_cast<float>(gauss(random));
  }
  // A tone at an SNR in 2500 Hz, keyed by `key` (0..1 at a time).
  template <typename Key>
  void add_tone(double hz, double snr_db, Key key) {
    double amplitude = std::sqrt(2 * noise_density * 2500 * std::pow(10, snr_db / 10));
    for (size_t i = 0; i < samples.size(); ++i) {
      double t = static_cast<double>(i) / rate;
      samples[i] += static_cast<float>(amplitude * key(t) * std::sin(2 * std::numbers::pi * hz * t));
    }
  }
  void add_click(double t) {
    double height = std::pow(10, 25.0 / 20) * std::sqrt(noise_density * 4000);
    for (size_t i = static_cast<size_t>(t * rate), n = 0; i < samples.size() && n < 0.01 * rate; ++i, ++n)
      samples[i] += static_cast<float>(height * std::exp(-(n / rate) / 0.001));
  }
  // An impulse of `width` seconds, `db` over the noise's rms: a half sine of one sign.
  void add_spike(double t, double width, double db) {
    double height = std::pow(10, db / 20) * std::sqrt(noise_density * rate / 2);
    size_t first = static_cast<size_t>(t * rate), n = std::max<size_t>(1, std::lround(width * rate));
    for (size_t i = 0; i < n && first + i < samples.size(); ++i)
      samples[first + i] += static_cast<float>(height * std::sin(std::numbers::pi * (i + 0.5) / n));
  }
  void add_clicks(double per_second, unsigned seed) {
    std::mt19937 random(seed);
    std::exponential_distribution<double> gap(per_second);
    for (double t = gap(random); t < samples.size() / rate; t += gap(random)) add_click(t);
  }
};

Period silence(double seconds, double rate) {
  return {std::vector<float>(static_cast<size_t>(seconds * rate)), rate};
}

// A ping from `start` to `end`: a 2 ms rise, then a decay, slow unless told.
struct PingShape {
  double start, end;
  double decay_s = 2;
  double operator()(double t) const {
    if (t < start || t >= end) return 0;
    return std::min(1.0, (t - start) / 0.002) * std::exp(-(t - start) / decay_s);
  }
};

double key_down(const std::vector<KeyedLetter>& letters, double t) {
  for (const KeyedLetter& l : letters)
    for (const Mark& m : l.marks)
      if (t >= m.on && t < m.off) return 1;
  return 0;
}

// The key with raised-cosine edges `edge` seconds long, as a keyer shapes them.
double key_down_edged(const std::vector<KeyedLetter>& letters, double t, double edge) {
  for (const KeyedLetter& l : letters)
    for (const Mark& m : l.marks)
      if (t >= m.on && t < m.off) {
        double x = std::min({1.0, (t - m.on) / edge, (m.off - t) / edge});
        return 0.5 - 0.5 * std::cos(std::numbers::pi * x);
      }
  return 0;
}

// The letters whose marks lie wholly inside the ping, as the decoder writes them.
std::string letters_inside(const std::vector<KeyedLetter>& letters, double start, double end) {
  std::string out;
  for (const KeyedLetter& l : letters)
    if (l.marks.front().on >= start && l.marks.back().off <= end) {
      if (l.word_start && !out.empty()) out += ' ';
      out += l.character;
    }
  return out;
}

// The middle of the first element of the n-th letter keyed after time t:
// a ping cut there leaves a part of a letter at its edge.
double inside_letter(const std::vector<KeyedLetter>& letters, double t, int n) {
  for (const KeyedLetter& l : letters)
    if (l.marks.front().on >= t && n-- == 0) return (l.marks.front().on + l.marks.front().off) / 2;
  return t;
}

TEST(Decoder, ReadsTheLettersOfAStrongPingAtAnySpeedAndRate) {
  struct Case {
    double lpm;
    double rate;
    double agreed_lpm;  // what the decoder is told
  };
  const Case cases[] = {{1000, 8000, 1000}, {2000, 48000, 2000}, {4000, 8000, 4000},
                        {8000, 8000, 8000}, {2200, 8000, 2000}, {3000, 11025, 0},
                        {1000, 8000, 0},    {8000, 8000, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lpm << " LPM at " << c.rate << " Hz, told " << c.agreed_lpm);
    std::vector<KeyedLetter> letters = key_message("CQ DE OH2XX PSE K", c.lpm, 0.05, 3);
    double start = inside_letter(letters, 0.3, 0), end = inside_letter(letters, start, 24);
    Period p = silence(2.0 + end, c.rate);
    p.add_tone(870, 28, [&](double t) { return PingShape{start, end}(t) * key_down(letters, t); });
    p.add_noise(7);
    double from = start - 0.05, to = end + 0.05;
    std::span<const float> excerpt(p.samples.data() + static_cast<long>(from * c.rate),
                                   static_cast<size_t>((to - from) * c.rate));
    DecodedText decoded = decode_morse(excerpt, c.rate, 870, c.agreed_lpm);
    EXPECT_EQ(decoded.text(), letters_inside(letters, start, end));
    EXPECT_NEAR(decoded.lpm, c.lpm, 0.01 * c.lpm);
    for (const DecodedLetter& letter : decoded.letters) EXPECT_GT(letter.confidence, 0.9f);
  }
}

// A sender well off the agreed speed is read at its own: the reading at the
// agreed one does not fit its elements, and the search widens.
TEST(Decoder, APingKeyedThirtyPerCentSlowReadsAtItsOwnSpeed) {
  std::vector<KeyedLetter> letters = key_message("CQ DE OH2XX PSE K", 1400, 0.05, 3);
  double start = inside_letter(letters, 0.3, 0), end = inside_letter(letters, start, 16);
  Period p = silence(2.0 + end, 8000);
  p.add_tone(870, 25, [&](double t) { return PingShape{start, end}(t) * key_down(letters, t); });
  p.add_noise(7);
  std::span<const float> excerpt(p.samples.data() + static_cast<long>((start - 0.05) * p.rate),
                                 static_cast<size_t>((end - start + 0.1) * p.rate));
  DecodedText decoded = decode_morse(excerpt, p.rate, 870, 2000);
  EXPECT_EQ(decoded.text(), letters_inside(letters, start, end));
  EXPECT_NEAR(decoded.lpm, 1400, 30);
}

// A later, weaker copy of the ping, out of step with it, cuts holes in the
// marks and fills the gaps shorter than its delay; it is taken out before
// the letters are read.
TEST(Decoder, AnEchoSomeDotsLateIsTakenOut) {
  const double lpm = 4000, dot = 6 / lpm, gain = -0.45;
  for (double delay_dots : {3.0, 5.0}) {
    SCOPED_TRACE(testing::Message() << "echo " << gain << " at " << delay_dots << " dots");
    std::vector<KeyedLetter> letters = key_message("CQ DE OH2XX PSE K", lpm, 0.05, 3);
    double start = inside_letter(letters, 0.3, 0), end = inside_letter(letters, start, 24);
    double delay = delay_dots * dot;
    Period p = silence(2.0 + end, 8000);
    p.add_tone(870, 25, [&](double t) {
      return PingShape{start, end}(t) * key_down(letters, t) +
             gain * PingShape{start, end}(t - delay) * key_down(letters, t - delay);
    });
    p.add_noise(7);
    std::span<const float> excerpt(p.samples.data() + static_cast<long>((start - 0.05) * p.rate),
                                   static_cast<size_t>((end - start + 0.1) * p.rate));
    DecodedText decoded = decode_morse(excerpt, p.rate, 870, lpm);
    EXPECT_EQ(decoded.text(), letters_inside(letters, start, end));
  }
}

TEST(Decoder, NothingToReadGivesNoLetters) {
  EXPECT_TRUE(decode_morse(std::span<const float>(), 8000, 900, 2000).letters.empty());
  Period quiet = silence(0.5, 8000);
  EXPECT_TRUE(decode_morse(quiet.samples, quiet.rate, 900, 2000).letters.empty());
}

// A ping shorter than a dot of the slowest speeds once sent the clock search
// to a dot of zero, where it never returned: a watchdog ends such a run.
TEST(Decoder, APingShorterThanADotIsReadAndReturns) {
  Period p = silence(0.05, 8000);
  p.add_tone(800, 20, [](double) { return 1.0; });
  p.add_noise(5);
  EXPECT_EXIT(
      {
        alarm(30);
        for (double lpm : {100.0, 0.0}) decode_morse(p.samples, p.rate, 800, lpm);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

// A period with pings at these starts (key down at each), their tone given.
struct PingAt {
  double start;
  double snr_db;
  double tone_hz;
};

Period period_with(const std::vector<PingAt>& pings, double seconds, double lpm) {
  Period p = silence(seconds, 8000);
  std::vector<KeyedLetter> letters = key_message("OH2XX DL1YY 26 26 OH2XX DL1YY", lpm, 0.1, seconds);
  for (const PingAt& ping : pings) {
    // the ping forms as an element begins: its start is the first key-down
    double start = inside_letter(letters, ping.start, 0) - 3.0 / lpm;
    PingShape shape{start, start + 0.4};
    p.add_tone(ping.tone_hz, ping.snr_db, [&](double t) { return shape(t) * key_down(letters, t); });
  }
  p.add_noise(11);
  return p;
}

TEST(Detection, FindsEachPingWithItsStartToneAndStrength) {
  std::vector<PingAt> pings = {{2.0, 20, 1020}, {6.0, 8, 790}, {11.0, 14, 905}};
  Period p = period_with(pings, 15, 2000);
  std::vector<Ping> found = find_pings(p.samples, p.rate, 900);
  ASSERT_EQ(found.size(), pings.size());
  std::vector<KeyedLetter> letters = key_message("OH2XX DL1YY 26 26 OH2XX DL1YY", 2000, 0.1, 15);
  for (size_t i = 0; i < pings.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(found[i].start_s, inside_letter(letters, pings[i].start, 0) - 0.0015, 0.005);
    EXPECT_NEAR(found[i].duration_s, 0.4, 0.15);
    EXPECT_NEAR(found[i].tone_hz, pings[i].tone_hz, 20);
    EXPECT_NEAR(found[i].peak_snr_db, pings[i].snr_db, 4);
  }
}

TEST(Detection, SilenceNoiseCarriersAndClicksAreNoPings) {
  Period quiet = silence(30, 8000);
  EXPECT_TRUE(find_pings(quiet.samples, quiet.rate, 800).empty());
  Period noisy = silence(30, 48000);
  noisy.add_noise(5);
  noisy.add_tone(850, 10, [](double) { return 1.0; });  // a steady carrier inside the band
  noisy.add_clicks(10, 9);                              // three hundred clicks
  EXPECT_TRUE(find_pings(noisy.samples, noisy.rate, 800).empty());
}

// A line notched out of the period leaves nothing where the period cuts it
// off, at its start and its end (a line of a whole number of cycles in the
// period would hide that).
TEST(Detection, ACarrierAloneMakesNoPingAtThePeriodsEnds) {
  struct Case {
    double hz, db;
  };
  for (Case c : {Case{860.37, 0}, Case{739.71, 0}, Case{550.52, 20}, Case{1200.29, 20}}) {
    SCOPED_TRACE(testing::Message() << c.hz << " Hz at " << c.db << " dB");
    Period p = silence(30, 8000);
    p.add_noise(7);
    p.add_tone(c.hz, c.db, [](double) { return 1.0; });
    std::vector<Ping> found = find_pings(p.samples, p.rate, 800);
    for (const Ping& ping : found) ADD_FAILURE() << "a ping at " << ping.start_s << " s, " << ping.tone_hz << " Hz";
  }
}

TEST(Detection, APingAmongClicksAndACarrierIsStillFound) {
  Period p = period_with({{4.0, 10, 880}}, 8, 1000);
  p.add_tone(1150, 0, [](double) { return 1.0; });
  p.add_clicks(5, 4);
  std::vector<Ping> found = find_pings(p.samples, p.rate, 900);
  ASSERT_EQ(found.size(), 1u);
  std::vector<KeyedLetter> letters = key_message("OH2XX DL1YY 26 26 OH2XX DL1YY", 1000, 0.1, 8);
  EXPECT_NEAR(found[0].start_s, inside_letter(letters, 4.0, 0) - 0.003, 0.005);
}

TEST(Detection, AClickJustBeforeAPingDoesNotMoveItsStart) {
  Period p = period_with({{4.0, 12, 880}}, 8, 2000);
  std::vector<KeyedLetter> letters = key_message("OH2XX DL1YY 26 26 OH2XX DL1YY", 2000, 0.1, 8);
  double key_down = inside_letter(letters, 4.0, 0) - 3.0 / 2000;
  p.add_click(key_down - 0.012);
  std::vector<Ping> found = find_pings(p.samples, p.rate, 900);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_NEAR(found[0].start_s, key_down, 0.005);
}

// A strong tone keyed fast has sidebands and a mirror image where a click
// shows: it is no click. A tone near 500 Hz has its mirror through the
// audio's 0 Hz a kilohertz below it.
TEST(Detection, AStrongFastPingIsNoClick) {
  const double lpm = 4000;
  std::vector<KeyedLetter> letters = key_message("OH2XX DL1YY 26 26 OH2XX DL1YY", lpm, 0.1, 4);
  double key_down = inside_letter(letters, 1.0, 0) - 0.5 * 6 / lpm;
  for (double tone_hz : {800.0, 500.0, 450.0}) {
    SCOPED_TRACE(testing::Message() << tone_hz << " Hz");
    Period p = silence(4, 8000);
    PingShape shape{key_down, key_down + 1.5};
    p.add_tone(tone_hz, 24, [&](double t) { return shape(t) * key_down_edged(letters, t, 0.15 * 6 / lpm); });
    p.add_noise(3);
    std::vector<Ping> found = find_pings(p.samples, p.rate, tone_hz);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NEAR(found[0].start_s, key_down, 0.005);
  }
}

// The first elements of a weak ping are barely above the noise, one at a
// time: the start is where the ping's level begins, not its first strong dash.
// A strong birdie 340 Hz below the tone stands in the baseband twice, mirrored
// through the audio's 0 Hz as well, and neither hides those elements.
TEST(Detection, AWeakPingStartsAtItsFirstElement) {
  struct Case {
    double lpm, birdie_hz;  // 0: none
  };
  for (Case c : {Case{2000, 0}, Case{5000, 0}, Case{2000, 560}}) {
    SCOPED_TRACE(testing::Message() << c.lpm << " LPM, birdie at " << c.birdie_hz << " Hz");
    const double lpm = c.lpm;
    std::vector<PingAt> pings;
    for (double t = 1.0; t < 9; t += 1.2) pings.push_back({t, 6, 900});
    Period p = period_with(pings, 10, lpm);
    if (c.birdie_hz > 0) p.add_tone(c.birdie_hz, 20, [](double) { return 1.0; });
    std::vector<Ping> found = find_pings(p.samples, p.rate, 900);
    ASSERT_EQ(found.size(), pings.size());
    std::vector<KeyedLetter> letters = key_message("OH2XX DL1YY 26 26 OH2XX DL1YY", lpm, 0.1, 10);
    int placed = 0;
    for (size_t i = 0; i < pings.size(); ++i)
      placed += std::abs(found[i].start_s - (inside_letter(letters, pings[i].start, 0) - 3.0 / lpm)) < 0.005;
    EXPECT_GE(placed, static_cast<int>(pings.size()) - 1);
  }
}

// A receiver's AGC pulled down by impulses, 3 a second, each at once by
// 10 to 30 dB and back over 0.2 to 0.5 s, noise and pings with it: a ping
// just after a pull starts where its first element does, no pull makes a
// ping, and the pings read as they would without the AGC.
TEST(Detection, APingUnderAPulledDownAgcStartsAtItsFirstElement) {
  std::vector<PingAt> pings = {{2.0, 15, 900}, {7.0, 12, 890}, {12.0, 14, 910}, {17.0, 10, 900}};
  Period p = period_with(pings, 20, 2000);
  std::vector<KeyedLetter> letters = key_message("OH2XX DL1YY 26 26 OH2XX DL1YY", 2000, 0.1, 20);
  std::vector<double> pulls_at;
  for (double t = 0.15; t < 20; t += 0.33) pulls_at.push_back(t);
  for (const PingAt& ping : pings) pulls_at.push_back(inside_letter(letters, ping.start, 0) - 0.0015 - 0.008);
  std::sort(pulls_at.begin(), pulls_at.end());
  std::vector<double> gain_db(p.samples.size());
  for (size_t k = 0; k < pulls_at.size(); ++k) {
    double drop_db = 10 + 20 * ((k * 7) % 5) / 4.0, tau = 0.2 + 0.3 * ((k * 3) % 4) / 3.0;
    for (size_t i = static_cast<size_t>(pulls_at[k] * p.rate), n = 0; i < gain_db.size(); ++i, ++n)
      gain_db[i] = std::min(gain_db[i], -drop_db * std::exp(-(n / p.rate) / tau));
  }
  for (size_t i = 0; i < p.samples.size(); ++i) p.samples[i] *= static_cast<float>(std::pow(10, gain_db[i] / 20));
  std::vector<ReceivedPing> received = receive_period(p.samples, p.rate, 900, 2000);
  ASSERT_EQ(received.size(), pings.size());
  for (size_t i = 0; i < pings.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(received[i].ping.start_s, inside_letter(letters, pings[i].start, 0) - 0.0015, 0.005);
    EXPECT_NEAR(received[i].decoded.lpm, 2000, 100);
  }
}

// A tone 300 Hz above the expected one is found as one 300 Hz below it is,
// with its tone as near: for a tone low in the audio, the mirror image
// below 0 Hz does not double the band its fast keying lifts, which a
// receiver's AGC would be taken to have lifted, taking the pings down.
TEST(Detection, APingAboveTheExpectedToneIsFoundAsOneBelowIt) {
  const double lpm = 4000, tone = 900, seconds = 15;
  std::vector<KeyedLetter> letters = key_message("OH2XX DL1YY 26 26 OH2XX DL1YY", lpm, 0.1, seconds);
  Period p = silence(seconds, 8000);
  std::vector<double> key_downs;
  for (double t = 1.0; t < seconds - 1; t += 1.5) {
    double key_down = inside_letter(letters, t, 0) - 0.5 * 6 / lpm;
    key_downs.push_back(key_down);
    PingShape shape{key_down, key_down + 0.15, 0.03};
    p.add_tone(tone, 9, [&](double t) { return shape(t) * key_down_edged(letters, t, 0.15 * 6 / lpm); });
  }
  p.add_noise(17);
  std::vector<Ping> below = find_pings(p.samples, p.rate, tone + 300);
  std::vector<Ping> above = find_pings(p.samples, p.rate, tone - 300);
  ASSERT_EQ(below.size(), key_downs.size());
  ASSERT_EQ(above.size(), key_downs.size());
  for (size_t i = 0; i < key_downs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(above[i].start_s, below[i].start_s, 0.002);
    EXPECT_NEAR(below[i].tone_hz, tone, 25);
    EXPECT_NEAR(above[i].tone_hz, tone, 25);
  }
}

// A ping's tone lies between the detector's bins: it is read between them,
// wherever in the band it lies, to a few hertz.
TEST(Detection, APingsToneIsReadBetweenTheBins) {
  std::vector<PingAt> pings;
  for (double offset = -290; offset < 300; offset += 80) pings.push_back({1.0 + 1.5 * pings.size(), 14, 900 + offset});
  Period p = period_with(pings, 1.5 * pings.size() + 1, 2000);
  std::vector<Ping> found = find_pings(p.samples, p.rate, 900);
  ASSERT_EQ(found.size(), pings.size());
  for (size_t i = 0; i < pings.size(); ++i) {
    EXPECT_NEAR(found[i].tone_hz, pings[i].tone_hz, 4);
  }
}

size_t edit_distance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// What a 2 m receiver hears besides the partner neither hides a ping nor
// pulls its tone nor makes pings of its own.
TEST(Interference, CarriersBirdiesAndQrnLeaveThePingsAsTheyAre) {
  struct Case {
    const char* what;
    double carrier_hz, carrier_db, spikes_per_second;
  };
  const Case cases[] = {
      {"a carrier 60 Hz from the tone at 0 dB", 960, 0, 0},
      {"a birdie 250 Hz away at +20 dB", 1150, 20, 0},
      {"a birdie 400 Hz away at +20 dB", 500, 20, 0},
      {"QRN: 10 spikes a second 20-40 dB over the noise", 0, 0, 10},
  };
  std::vector<PingAt> pings = {{2.0, 12, 900}, {7.0, 8, 890}, {12.0, 15, 910}, {17.0, 10, 900}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Period p = period_with(pings, 20, 2000);
    if (c.carrier_hz > 0) p.add_tone(c.carrier_hz, c.carrier_db, [](double) { return 1.0; });
    std::mt19937 random(3);
    std::uniform_real_distribution<double> uniform(0, 1);
    for (double t = 0.05; c.spikes_per_second > 0 && t < 20; t += 1 / c.spikes_per_second)
      p.add_spike(t + 0.05 * uniform(random), 0.0001 + 0.0003 * uniform(random), 20 + 20 * uniform(random));
    std::vector<ReceivedPing> received = receive_period(p.samples, p.rate, 900, 2000);
    ASSERT_EQ(received.size(), pings.size());
    std::vector<KeyedLetter> letters = key_message("OH2XX DL1YY 26 26 OH2XX DL1YY", 2000, 0.1, 20);
    for (size_t i = 0; i < pings.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_NEAR(received[i].ping.tone_hz, pings[i].tone_hz, 10);
      EXPECT_NEAR(received[i].ping.start_s, inside_letter(letters, pings[i].start, 0) - 0.0015, 0.005);
      EXPECT_NEAR(received[i].decoded.lpm, 2000, 100);
    }
  }
}

// A station keying all along 200 Hz up at +10 dB, at 0.8 times the speed,
// is taken out: the partner's pings are found where they start and read
// about as well as without it.
// A keyer on a clock makes no pings, fading or not, with a backwave or not,
// nor where it stops; one whose clock wanders (its edges up to half a dot
// off any steady clock) is followed edge by edge, less closely, and leaves
// a weak ping or so.
TEST(Interference, AStationKeyingAllAlongHidesNoPing) {
  struct Case {
    const char* what;
    double lpm;
    double wander_dots;
    double fade;      // the share its amplitude swings by, every 7 s
    double backwave;  // its amplitude with the key up
    double stops_s;
    size_t pings_of_its_own;
  };
  const Case cases[] = {{"a keyer on its clock", 2000, 0, 0, 0, 20, 0},
                        {"a keyer on its clock, fading", 2000, 0, 0.5, 0, 20, 0},
                        {"a keyer at 3200 LPM with a backwave 20 dB down", 4000, 0, 0, 0.1, 20, 0},
                        {"a keyer that stops at 14.5 s", 2000, 0, 0, 0, 14.5, 0},
                        {"a keyer whose clock wanders", 2000, 0.5, 0, 0, 20, 1}};
  std::vector<PingAt> pings = {{2.0, 12, 900}, {7.0, 8, 890}, {12.0, 15, 910}, {17.0, 10, 900}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<KeyedLetter> letters = key_message("OH2XX DL1YY 26 26 OH2XX DL1YY", c.lpm, 0.1, 20);
    double dot = 6.0 / (0.8 * c.lpm);
    std::vector<KeyedLetter> other = key_message("CQ PA3QRP PA3QRP", 0.8 * c.lpm, 0.05, 21);
    Period without = period_with(pings, 20, c.lpm), p = without;
    p.add_tone(1100, 10, [&](double t) {
      double fading = 1 + c.fade * std::sin(2 * std::numbers::pi * t / 7);
      double wandering = t + c.wander_dots * dot * std::sin(2 * std::numbers::pi * t / 0.37);
      if (t >= c.stops_s) return 0.0;
      return fading * (c.backwave + (1 - c.backwave) * key_down_edged(other, wandering, 0.15 * dot));
    });
    std::vector<ReceivedPing> received = receive_period(p.samples, p.rate, 900, c.lpm);
    std::vector<ReceivedPing> alone = receive_period(without.samples, without.rate, 900, c.lpm);
    EXPECT_LE(received.size(), pings.size() + c.pings_of_its_own);
    for (const PingAt& ping : pings) {
      double start = inside_letter(letters, ping.start, 0) - 0.0015;
      SCOPED_TRACE(start);
      auto at_start = [&](const ReceivedPing& r) { return std::abs(r.ping.start_s - start) < 0.005; };
      auto found = std::find_if(received.begin(), received.end(), at_start);
      auto found_alone = std::find_if(alone.begin(), alone.end(), at_start);
      ASSERT_NE(found, received.end());
      ASSERT_NE(found_alone, alone.end());
      EXPECT_FALSE(found->other_station);
      EXPECT_NEAR(found->ping.tone_hz, ping.tone_hz, 10);
      std::string expected = letters_inside(letters, start - 0.002, start - 0.002 + 0.4);
      EXPECT_LE(edit_distance(found->decoded.text(), expected), edit_distance(found_alone->decoded.text(), expected) + 2)
          << found->decoded.text() << " (" << found_alone->decoded.text() << " without it) against " << expected;
    }
  }
}

// Another station's pings, 200 Hz up and keyed at 0.6 times the speed, are
// its own; the partner keying 30 % slower than agreed is read at its speed.
TEST(Attribution, PingsAreThePartnersOnlyAtItsToneAndSpeed) {
  Period p = period_with({{2.0, 15, 900}, {8.0, 12, 905}, {14.0, 14, 895}}, 20, 2000);
  std::vector<KeyedLetter> other = key_message("CQ PA3QRP PA3QRP", 1200, 0.05, 20);
  for (double start : {5.0, 11.0, 17.0}) {
    PingShape shape{start, start + 0.4};
    p.add_tone(1100, 14, [&](double t) { return shape(t) * key_down(other, t); });
  }
  std::vector<ReceivedPing> received = receive_period(p.samples, p.rate, 900, 2000);
  ASSERT_EQ(received.size(), 6u);
  for (const ReceivedPing& r : received) {
    SCOPED_TRACE(r.ping.start_s);
    EXPECT_EQ(r.other_station, r.ping.tone_hz > 1000);
  }

  Period slow = period_with({{2.0, 15, 900}, {8.0, 12, 905}}, 12, 1400);
  std::vector<KeyedLetter> letters = key_message("OH2XX DL1YY 26 26 OH2XX DL1YY", 1400, 0.1, 12);
  received = receive_period(slow.samples, slow.rate, 900, 2000);
  ASSERT_EQ(received.size(), 2u);
  for (const ReceivedPing& r : received) {
    EXPECT_FALSE(r.other_station);
    EXPECT_NEAR(r.decoded.lpm, 1400, 100);
    double start = r.ping.start_s;
    std::string expected = letters_inside(letters, start - 0.002, start - 0.002 + 0.4);
    EXPECT_LE(edit_distance(r.decoded.text(), expected), 3u) << r.decoded.text() << " against " << expected;
  }
}

// At the partner's tone, a long ping keyed well off the partner's speed
// (the agreed one, or the one its own long pings tell) is another station's;
// one within 15 % of it is the partner's.
TEST(Attribution, APingAtThePartnersToneButAnotherSpeedIsAnotherStations) {
  struct Case {
    const char* what;
    double partner_lpm, ratio;
    bool other;
  };
  const Case cases[] = {{"0.6 times the agreed speed", 2000, 0.6, true},
                        {"1.1 times the agreed speed", 2000, 1.1, false},
                        {"0.6 times a slow partner's speed", 1400, 0.6, true},
                        {"a slow partner's own speed", 1400, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Period p = period_with({{2.0, 15, 900}, {7.0, 12, 905}, {12.0, 14, 895}}, 20, c.partner_lpm);
    std::vector<KeyedLetter> letters = key_message("CQ PA3QRP PA3QRP", c.ratio * c.partner_lpm, 0.05, 20);
    double start = inside_letter(letters, 16.0, 0) - 0.001;
    PingShape shape{start, start + 0.4};
    p.add_tone(900, 14, [&](double t) { return shape(t) * key_down(letters, t); });
    std::vector<ReceivedPing> received = receive_period(p.samples, p.rate, 900, 2000);
    ASSERT_EQ(received.size(), 4u);
    for (const ReceivedPing& r : received) {
      SCOPED_TRACE(r.ping.start_s);
      bool keyed_apart = r.ping.start_s > 15;
      EXPECT_EQ(r.other_station, keyed_apart && c.other) << r.decoded.text() << " at " << r.decoded.lpm;
    }
  }
}

// Once the partner's strong pings tell its speed, its short ones are read
// at it, not at whatever speed a few letters fit best.
TEST(Attribution, ASlowPartnersShortPingsReadAtItsSpeed) {
  const double lpm = 1400, seconds = 16;
  std::vector<KeyedLetter> letters = key_message("OH2XX DL1YY 26 26 OH2XX DL1YY", lpm, 0.1, seconds);
  Period p = silence(seconds, 8000);
  for (double t = 1.0; t < seconds - 1; t += 1.5) {
    double start = inside_letter(letters, t, 0) - 3.0 / lpm;
    bool strong = t < 4;
    PingShape shape{start, start + (strong ? 0.4 : 0.08), strong ? 2 : 0.03};
    p.add_tone(900, strong ? 16 : 10, [&](double t) { return shape(t) * key_down(letters, t); });
  }
  p.add_noise(21);
  std::vector<ReceivedPing> received = receive_period(p.samples, p.rate, 900, 2000);
  ASSERT_EQ(received.size(), 10u);
  for (const ReceivedPing& r : received) {
    SCOPED_TRACE(r.ping.start_s);
    EXPECT_FALSE(r.other_station);
    EXPECT_NEAR(r.decoded.lpm, lpm, 0.15 * lpm);
  }
}

// Short strong pings that read at another speed (an echo or a drift can
// make one) do not tell the partner's speed while its long pings read at
// the agreed one: its short pings are read at that one too.
TEST(Attribution, ThePartnersLongPingsTellItsSpeed) {
  const double seconds = 20;
  std::vector<KeyedLetter> agreed = key_message("OH2XX DL1YY 26 26 OH2XX DL1YY", 2000, 0.1, seconds);
  std::vector<KeyedLetter> slow = key_message("OH2XX DL1YY 26 26 OH2XX DL1YY", 1000, 0.1, seconds);
  Period p = silence(seconds, 8000);
  auto add_ping = [&](const std::vector<KeyedLetter>& letters, double t, double length, double snr_db) {
    double start = inside_letter(letters, t, 0) - 0.001;
    PingShape shape{start, start + length};
    p.add_tone(900, snr_db, [&](double t) { return shape(t) * key_down(letters, t); });
  };
  for (double t : {2.0, 8.0}) add_ping(agreed, t, 0.5, 11);
  for (double t : {5.0, 11.0}) add_ping(slow, t, 0.2, 20);
  for (double t : {14.0, 17.0}) add_ping(agreed, t, 0.08, 12);
  p.add_noise(23);
  std::vector<ReceivedPing> received = receive_period(p.samples, p.rate, 900, 2000);
  ASSERT_EQ(received.size(), 6u);
  for (const ReceivedPing& r : received) {
    SCOPED_TRACE(r.ping.start_s);
    EXPECT_FALSE(r.other_station);
    bool keyed_slow = r.ping.start_s > 4 && r.ping.start_s < 12 && r.ping.duration_s < 0.3;
    if (!keyed_slow) {
      EXPECT_NEAR(r.decoded.lpm, 2000, 0.15 * 2000);
    }
  }
}

// Whether a ping begins or ends inside a letter cannot always be seen: one
// letter either side may differ.
TEST(Receive, APeriodIsDetectedThenDecoded) {
  Period p = period_with({{3.0, 22, 910}}, 6, 2000);
  std::vector<ReceivedPing> received = receive_period(p.samples, p.rate, 900, 2000);
  ASSERT_EQ(received.size(), 1u);
  std::vector<KeyedLetter> letters = key_message("OH2XX DL1YY 26 26 OH2XX DL1YY", 2000, 0.1, 6);
  double start = received[0].ping.start_s;
  std::string expected = letters_inside(letters, start - 0.002, start - 0.002 + 0.4);
  EXPECT_LE(edit_distance(received[0].decoded.text(), expected), 2u)
      << received[0].decoded.text() << " against " << expected;
}

// The capture's 16-bit samples go to the baseband as they are: the same
// baseband, pings and text as from those samples as floats.
TEST(Receive, SixteenBitSamplesReadAsTheirFloats) {
  Period p = period_with({{3.0, 22, 910}}, 6, 2000);
  std::vector<int16_t> captured;
  std::vector<float> as_floats;
  for (float x : p.samples) {
    captured.push_back(static_cast<int16_t>(std::clamp(std::lround(x), -32768L, 32767L)));
    as_floats.push_back(static_cast<float>(captured.back()) / 32768.0f);
  }
  Baseband from_16_bit = to_baseband(captured, p.rate, 900);
  EXPECT_EQ(from_16_bit.samples, to_baseband(as_floats, p.rate, 900).samples);
  std::vector<ReceivedPing> received = receive_period(from_16_bit, 2000);
  std::vector<ReceivedPing> expected = receive_period(as_floats, p.rate, 900, 2000);
  ASSERT_EQ(received.size(), 1u);
  ASSERT_EQ(expected.size(), 1u);
  EXPECT_EQ(received[0].ping.start_s, expected[0].ping.start_s);
  EXPECT_EQ(received[0].decoded.text(), expected[0].decoded.text());
}

// A recording read a block at a time, in blocks of any size, gives the
// baseband of the whole read at once, at any rate.
TEST(Receive, TheBasebandMadeBlockByBlockIsTheWholeOnes) {
  std::mt19937 random(3);
  for (double rate : {8000.0, 12000.0, 44100.0, 192000.0}) {
    SCOPED_TRACE(rate);
    Period p = silence(1.5, rate);
    p.add_noise(13);
    std::span<const float> audio(p.samples);
    BasebandMaker maker(rate, 900);
    std::vector<std::complex<float>> made;
    for (size_t at = 0; at < audio.size();) {
      size_t block = std::min<size_t>(audio.size() - at, 1 + random() % 5000);
      maker.add(audio.subspan(at, block));
      at += block;
      std::vector<std::complex<float>> out = maker.take_samples();
      made.insert(made.end(), out.begin(), out.end());
    }
    Baseband rest = maker.finish();
    made.insert(made.end(), rest.samples.begin(), rest.samples.end());
    Baseband whole = to_baseband(audio, rate, 900);
    EXPECT_EQ(rest.rate, whole.rate);
    EXPECT_EQ(made, whole.samples);
  }
}

// A trail that forms in the last moments of an element: the detector hears
// that sliver, too short to read, and the ping starts there, not at the
// first letter read a letter gap later.
TEST(Receive, APingFormingAtTheEndOfAnElementStartsThere) {
  std::vector<KeyedLetter> letters = key_message("OH2XX DL1YY 26 26 OH2XX DL1YY", 1000, 0.1, 6);
  const Mark& dash = letters[12].marks.back();  // '1' ends in a dash, a letter gap follows
  PingShape shape{dash.off - 0.0025, dash.off + 0.4};
  Period p = silence(6, 8000);
  p.add_tone(900, 25, [&](double t) { return shape(t) * key_down(letters, t); });
  p.add_noise(13);
  std::vector<ReceivedPing> received = receive_period(p.samples, p.rate, 900, 1000);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_NEAR(received[0].ping.start_s, shape.start + 0.001, 0.004);
}

// A trail that grows through the dash before a letter gap: the dash's tail
// stands 3 dB above the noise, too little on its own, but on the
// clock of the letters after it the ping starts inside it.
TEST(Receive, AWeakElementBeforeALetterGapStartsThePing) {
  std::vector<KeyedLetter> letters = key_message("OH2XX DL1YY 26 26 OH2XX DL1YY", 1000, 0.1, 6);
  const Mark& dash = letters[12].marks.back();
  double forms = dash.off - 0.009;
  for (unsigned seed : {21u, 22u, 23u, 24u}) {
    SCOPED_TRACE(seed);
    Period p = silence(6, 8000);
    p.add_tone(900, 16, [&](double t) {
      double growth = t < dash.off ? 0.22 : 1;
      return PingShape{forms, dash.off + 0.4}(t) * growth * key_down(letters, t);
    });
    p.add_noise(seed);
    std::vector<ReceivedPing> received = receive_period(p.samples, p.rate, 900, 1000);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_NEAR(received[0].ping.start_s, forms, 0.006);
  }
}

}  // namespace
