// The receive side through the headless runner: a receiver's audio file fed
// as the captured input, the pings the receive view lists, slowed replays,
// the decoded text into the rcvd entry, and input that is not what it should
// be. The view never stops the sequencer: the keying is the same with it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>

#include "operation/scenario_support.h"
#include "radio/radio.h"
#include "radio/wav_file.h"
#include "receive/receive.h"

namespace {

using namespace scenario_support;

// rx_pings.wav: gen.py --seed 7 --lpm 2000 --duration 30 --npings 4 --snr 10:20
// --length 0.3:1.0 --tone 800 --rates 12000; the onsets of its truth file.
constexpr double true_onsets_s[] = {5.0874, 13.2257, 15.0804, 25.4574};
// The tests both feed this file to the runs and read it themselves, so what a screen, log or
// replay shows can be compared with what the receive code gives for the same samples.
const std::string pings_file = (scenarios / "rx_pings.wav").string();

std::vector<std::string> receive_setup(const std::string& display = "VGA",
                                       const std::string& rx_files = "OFF") {
  return station_with({{8, "2000"}, {25, "800"}, {26, rx_files}}, display);  // the fixture's speed
}

// Not starting, CQ, then F8: a receive period from 12:30:41 to the boundary
// at 12:32:30; the audio begins a second into it.
std::string receiving(const std::string& audio_file, const std::string& then) {
  // The script is joined as plain text, so a non-empty then must end in a newline or its last
  // command runs into "key Esc". An empty audio_file leaves out the "audio in" line altogether.
  // Waits in then count from one second after F8, the moment the audio starts.
  return "at 1995-08-12 12:30:40\ntrace keying keying.txt\nkey C\nkey Enter\nkey N\nkey F6\n"
         "key F8\nwait 1\n" +
         (audio_file.empty() ? "" : "audio in " + audio_file + "\n") + then + "key Esc\n";
}

std::vector<float> samples_of(const std::string& path) {
  std::vector<float> samples;
  int rate_hz = 0;
  // A failed read marks the test as failed but does not stop it; the caller carries on with
  // whatever is in samples. The file's rate is read and not compared with anything.
  EXPECT_TRUE(read_wav(path, samples, rate_hz)) << path;
  return samples;
}

void write_samples(const std::string& path, const std::vector<float>& samples, int rate_hz) {
  WavWriter wav(path, rate_hz);
  wav.write(samples.data(), samples.size());
}

// The list rows of a receive view dump: "> 1 12:30:47.9 ..." or "  2 ...".
std::vector<std::string> listed(const std::vector<std::string>& screen, int first_row) {
  std::vector<std::string> rows;
  for (int row = first_row; row <= 22; ++row) {
    // Screen rows count from 1, the dump's lines from 0.
    std::string text = trim_right(screen[row - 1]);
    // The third character tells a ping from other lines: it is a digit in "> 1 12:30:47.9", but
    // "#" in the heading "  # UT" and "n" in "  no pings". The length test comes first so that a
    // blank row is not indexed past its end.
    if (text.size() > 3 && std::isdigit(static_cast<unsigned char>(text[2]))) rows.push_back(text);
  }
  return rows;
}

TEST(ReceiveScenario, TheViewListsThePingsWithTheirTimesAndDecodedText) {
  // The audio lasts 30 s, so after 31 s all of it has been heard when F11 opens the view; the 6 s
  // more leave time for the list to fill. Key A then changes the decoding from the set speed to
  // any speed, and the second F11 goes back to the operating screen.
  ScenarioRun run(receive_setup(), receiving(pings_file, "wait 31\nkey F11\nwait 6\n"
                                                         "screen view.txt\nkey A\nwait 1\n"
                                                         "screen any.txt\nkey F11\n"
                                                         "screen back.txt\n"));
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  std::vector<float> audio = samples_of(pings_file);
  struct Reading {
    const char* screen;
    double lpm;
    const char* speed_shown;
  };
  const Reading readings[] = {{"view.txt", 2000, "2000 LPM"}, {"any.txt", 0, "any LPM"}};
  for (const Reading& reading : readings) {
    SCOPED_TRACE(reading.screen);
    auto view = run.screen(reading.screen);
    EXPECT_TRUE(shows(view, 1, 1, "RECEIVE VIEW   from 12:30:42 UT  30 s  4 pings  tone 800 Hz  " +
                                      std::string(reading.speed_shown)));
    std::vector<std::string> rows = listed(view, 12);
    // The expected texts come from the receive code called directly with the same tone and speed,
    // 0 standing for any speed. The test therefore checks that the view passes the decoder's text
    // on, not that the text is what was sent; only the times are held against the truth file.
    std::vector<ReceivedPing> expected = receive_period(audio, capture_rate_hz, 800, reading.lpm);
    // Both counts are asserted before the loop, which indexes the rows, the onsets and the
    // expected pings with the same i.
    ASSERT_EQ(rows.size(), std::size(true_onsets_s));
    ASSERT_EQ(expected.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(rows[i]);
      // Seconds into the period, within 10 ms of the truth; the text the decoder reads.
      double at_s = std::stod(rows[i].substr(16, 6));
      EXPECT_NEAR(at_s, true_onsets_s[i], 0.01);
      // The decoded text starts at index 40. A ping without any gives a row that trim_right leaves
      // shorter than that, and substr past the end would throw, so such a row counts as empty
      // text.
      EXPECT_EQ(rows[i].size() > 40 ? rows[i].substr(40) : "", expected[i].decoded.text());
    }
    EXPECT_EQ(rows[0].substr(0, 1), ">");  // the first is selected
  }
  auto back = run.screen("back.txt");
  EXPECT_TRUE(shows(back, 1, 2, "RECEIVE PERIOD"));
  EXPECT_TRUE(shows(back, 7, 62, "F11 receive view"));
}

// A click on the hint is F11; one beside it is nothing.
TEST(ReceiveScenario, AClickOnTheHintOpensTheView) {
  ScenarioRun run(receive_setup(),
                  receiving(pings_file, "wait 2\nclick left 7 61\nclick left 7 78\n"
                                        "screen beside.txt\nclick left 7 62\nscreen first.txt\n"
                                        "key F11\nscreen closed.txt\nclick left 7 77\n"
                                        "screen last.txt\n"));
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  EXPECT_TRUE(shows(run.screen("beside.txt"), 7, 62, "F11 receive view"));
  EXPECT_TRUE(shows(run.screen("closed.txt"), 1, 2, "RECEIVE PERIOD"));
  for (const char* opened : {"first.txt", "last.txt"})
    EXPECT_TRUE(shows(run.screen(opened), 1, 1, "RECEIVE VIEW")) << opened;
}

// The view open from the period's start: its title's length, its picture
// and its list follow the audio as it is heard, second by second.
TEST(ReceiveScenario, TheViewFollowsThePeriodAsItIsHeard) {
  constexpr int seconds = 30;  // the file's length
  std::string look = "key F11\n";
  for (int t = 1; t <= seconds; ++t)
    look += "wait 1\nscreen s" + std::to_string(t) + ".txt\npng p" + std::to_string(t) + ".png\n";
  ScenarioRun run(receive_setup(), receiving(pings_file, look));
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  std::vector<ReceivedPing> whole = receive_period(samples_of(pings_file), capture_rate_hz, 800, 2000);
  ASSERT_EQ(whole.size(), std::size(true_onsets_s));
  std::vector<int> listed_at(whole.size(), 0);  // the second a ping was first listed
  int last_x = -1, last_length_s = 0;
  for (int t = 3; t <= seconds; ++t) {  // a second heard is the least searched
    SCOPED_TRACE(t);
    auto screen = run.screen("s" + std::to_string(t) + ".txt");
    ASSERT_TRUE(shows(screen, 1, 1, "RECEIVE VIEW   from 12:30:42 UT  ")) << screen[0];
    int length_s = std::stoi(screen[0].substr(33));
    EXPECT_EQ(length_s, last_length_s ? last_length_s + 1 : length_s) << "the length heard grows by the second";
    EXPECT_NEAR(length_s, t, 1);
    last_length_s = length_s;
    int x = rightmost_drawn_x(run.station.file("p" + std::to_string(t) + ".png"), 15, 125);
    EXPECT_GT(x, last_x) << "the picture grows every second";
    last_x = x;
    for (const std::string& row : listed(screen, 12))
      for (size_t i = 0; i < whole.size(); ++i)
        if (std::abs(std::stod(row.substr(16, 6)) - whole[i].ping.start_s) < 0.05 && !listed_at[i])
          listed_at[i] = t;
  }
  // A 2.5-minute period drawn in 640 columns: 30 s fill a fifth of them.
  EXPECT_NEAR(last_x, 640 * 30 / 150.0, 8);
  for (size_t i = 0; i < whole.size(); ++i) {
    SCOPED_TRACE(i);
    double end_s = whole[i].ping.start_s + whole[i].ping.duration_s;
    EXPECT_GT(listed_at[i], 0) << "never listed";
    EXPECT_LE(listed_at[i], end_s + 3) << "listed within 3 s of its end";
    EXPECT_GE(listed_at[i], end_s) << "not before it ended";
  }
}

// A stretch longer than the picture (the sequencer off, 1-minute periods):
// past its width the view begins a new picture where the last one ended.
TEST(ReceiveScenario, TheViewBeginsANewPictureWhenTheStretchOutgrowsIt) {
  std::vector<std::string> setup = receive_setup();
  setup[6] = "1";
  setup[13] = "OFF";
  // The file three times from 12:30:42.7; its first ping 5.09 s into each.
  ScenarioRun run(setup, receiving(pings_file, "key F11\nwait 30\naudio in " + pings_file +
                                                   "\nwait 30\naudio in " + pings_file +
                                                   "\nwait 10\nscreen view.txt\n"));
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  auto view = run.screen("view.txt");
  EXPECT_TRUE(shows(view, 1, 1, "RECEIVE VIEW   from 12:31:4")) << view[0];
  std::vector<std::string> rows = listed(view, 12);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].substr(4, 10), "12:31:47.8");
}

TEST(ReceiveScenario, TheTextScreenShowsTheListAlone) {
  ScenarioRun run(receive_setup("TEXT"),
                  receiving(pings_file, "wait 31\nkey F11\nwait 6\nscreen view.txt\n"));
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  auto view = run.screen("view.txt");
  EXPECT_TRUE(shows(view, 3, 1, "  # UT"));
  // This list starts at row 4, right under its heading, where the VGA view has it from row 12.
  EXPECT_EQ(listed(view, 4).size(), std::size(true_onsets_s));
}

TEST(ReceiveScenario, TheDecodedTextGoesIntoTheRcvdEntryOnlyWhenTheOperatorAcceptsIt) {
  // Down moves the selection to the second ping and L opens the entry with that ping's text in it.
  // Both runs share these keys and then wait 80 s, which takes them to about 12:32:39, past the
  // boundary that ends the receive period and has it logged.
  const std::string take = "wait 31\nkey F11\nwait 6\nkey Down\nscreen view.txt\nkey L\nwait 1\n"
                           "screen entry.txt\n";
  ScenarioRun left(receive_setup(), receiving(pings_file, take + "wait 80\n"));
  ScenarioRun accepted(receive_setup(),
                       receiving(pings_file, take + "key Backspace\nkey Enter\nwait 80\n"));
  for (const ScenarioRun* run : {&left, &accepted}) ASSERT_EQ(run->result.exit_code, 0);
  // Index 1 is the second row, the one Down selected.
  std::string text = listed(left.screen("view.txt"), 12)[1].substr(40);
  ASSERT_FALSE(text.empty());
  EXPECT_TRUE(shows(left.screen("entry.txt"), 17, 42, "rcvd?:" + text + "_"));
  // Taken into the entry, the text is not received text until Enter.
  std::string lower = text.substr(0, text.size() - 1);
  // The entry keeps the case of the decoded text but the log has it in lower case. The last
  // character is missing because the accepted run pressed Backspace before Enter, which also shows
  // that the text can be edited once taken over.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The run that never pressed Enter logs the period with an empty received text.
  EXPECT_NE(left.log().find(" R \r\n"), std::string::npos) << left.log();
  EXPECT_NE(accepted.log().find(" R " + lower + "\r\n"), std::string::npos) << accepted.log();
}

// The lengths of the replays in the sound trace.
std::vector<double> replay_lengths(const ScenarioRun& run) {
  std::istringstream lines(read_file(run.station.file("sound.txt")));
  std::vector<double> lengths;
  double at_s, length_s;
  std::string what;
  // Each line of the trace is read as a time, a name and a length; reading ends at the first line
  // that does not fit.
  while (lines >> at_s >> what >> length_s)
    if (what == "replay") lengths.push_back(length_s);
  return lengths;
}

// The strongest frequency of a stretch, 2 Hz apart up to 1 kHz.
double dominant_hz(const std::vector<float>& samples, size_t from, size_t to) {
  double best_hz = 0, best_power = 0;
  // Correlates the stretch with a cosine and a sine at each frequency and keeps the one with the
  // largest sum of squares, which does not depend on the phase the tone starts with. Silence never
  // exceeds the initial 0, so it returns 0 Hz. The work grows with the length of the stretch times
  // the 491 frequencies tried.
  for (double hz = 20; hz <= 1000; hz += 2) {
    double re = 0, im = 0;
    for (size_t n = from; n < to; ++n) {
      double phase = 2 * M_PI * hz * static_cast<double>(n - from) / capture_rate_hz;
      re += samples[n] * std::cos(phase);
      im += samples[n] * std::sin(phase);
    }
    if (re * re + im * im > best_power) best_power = re * re + im * im, best_hz = hz;
  }
  return best_hz;
}

TEST(ReceiveScenario, ReplaysAreSlowedByTheFactorTapeStyleOrReKeyed) {
  // Three replays of the first ping: Enter at the initial factor 8, tape-style; "+" doubles it to
  // 16; T changes to re-keying and two "-" halve it twice, to 4. The lengths expected below follow
  // this order, so a change to the keys needs a change there too.
  ScenarioRun run(receive_setup(),
                  receiving(pings_file, "trace sound sound.txt\ntrace replay replay.wav\n"
                                        "wait 31\nkey F11\nwait 6\nkey Enter\nkey +\nkey Enter\n"
                                        "key T\nkey -\nkey -\nkey Enter\n"));
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  std::vector<float> audio = samples_of(pings_file);
  Ping first = receive_period(audio, capture_rate_hz, 800, 2000)[0].ping;
  // A replay takes in 0.2 s on either side of the ping. A ping of 0.5 s makes a stretch of 0.9 s,
  // which lasts 7.2 s at factor 8.
  double first_s = first.duration_s + 2 * 0.2;
  std::vector<double> lengths = replay_lengths(run);
  ASSERT_EQ(lengths.size(), 3u);
  EXPECT_NEAR(lengths[0], 8 * first_s, 0.01);
  EXPECT_NEAR(lengths[1], 16 * first_s, 0.01);
  EXPECT_NEAR(lengths[2], 4 * first_s, 0.01);
  std::vector<float> replayed = samples_of(run.station.file("replay.wav"));
  size_t tape = static_cast<size_t>(lengths[0] * capture_rate_hz);
  size_t all = replayed.size();
  // The replay file holds the three replays end to end without gaps; the margin is a few samples
  // of rounding.
  ASSERT_NEAR(all, (lengths[0] + lengths[1] + lengths[2]) * capture_rate_hz, 3);
  // Tape-style the ping's tone falls by the factor; re-keyed it is 600 Hz.
  EXPECT_NEAR(dominant_hz(replayed, 0, tape), first.tone_hz / 8, 4);
  // The last replay is measured back from the end of the file, so rounding in the two before it
  // does not move its start.
  EXPECT_NEAR(dominant_hz(replayed, all - static_cast<size_t>(lengths[2] * capture_rate_hz), all),
              600, 2);
}

TEST(ReceiveScenario, NoReplayWhileTheToneHasTheOutputDevice) {
  struct Case {
    const char* keying_output;  // item 19
    const char* tone_device;    // item 22
    bool replayed;
  };
  // A replay is refused only when two things hold together: the keying goes out as a tone, alone
  // or with the line, and no separate tone device is named. LINE, or a device of its own for the
  // tone, leaves the output free for the replay.
  const Case cases[] = {
      {"LINE", "", true}, {"TONE", "", false}, {"BOTH", "", false}, {"TONE", "hw:1", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keying_output) + " " + c.tone_device);
    std::vector<std::string> setup = receive_setup();
    setup[18] = c.keying_output;
    setup[21] = c.tone_device;
    // Transmitting from 12:32:30, with the receive period before it searched.
    ScenarioRun run(setup, receiving(pings_file, "trace sound sound.txt\nwait 115\nkey F11\n"
                                                 "wait 1\nkey Enter\nwait 1\nscreen tx.txt\n"));
    ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
    auto screen = run.screen("tx.txt");
    // With the view open the period is shown on row 25 instead of at the top of the screen.
    EXPECT_TRUE(shows(screen, 25, 1, "XMIT PERIOD"));
    // The trace and the message must agree: one Enter gives either one replay or the notice, never
    // both.
    EXPECT_EQ(replay_lengths(run).size(), c.replayed ? 1u : 0u);
    EXPECT_EQ(shows(screen, 25, 40, "no replay: the tone has the output"), !c.replayed);
  }
}

TEST(ReceiveScenario, TheSequencerAndTheKeyingRunOnBeneathTheView) {
  // Over the 12:32:30 boundary and into the transmit period with the view open.
  ScenarioRun plain(receive_setup(), receiving(pings_file, "wait 120\n"));
  // 31 and 89 make the 120 s of the plain run, so Esc falls at the same moment in both and the two
  // keyings can be compared.
  ScenarioRun viewed(receive_setup(),
                     receiving(pings_file, "wait 31\nkey F11\nwait 89\nscreen view.txt\n"
                                           "key F11\nscreen back.txt\n"));
  for (const ScenarioRun* run : {&plain, &viewed}) ASSERT_EQ(run->result.exit_code, 0);
  // Edge for edge the same, up to the Esc that ends each run.
  std::vector<Edge> alone = plain.edges(), beneath = viewed.edges();
  auto before_end = [](std::vector<Edge>& edges) {
    // Edge times count from the start at 12:30:40, so the 12:32:30 boundary is at 110 s and about
    // twelve seconds of transmission are left to compare.
    std::erase_if(edges, [](const Edge& e) { return e.at_s > 122.5; });
  };
  before_end(alone);
  before_end(beneath);
  // Keeps the comparison from passing on two runs that keyed little or nothing.
  ASSERT_GT(alone.size(), 500u);
  ASSERT_EQ(beneath.size(), alone.size());
  for (size_t i = 0; i < alone.size(); ++i) {
    // Compared exactly, with no tolerance: the view may not move an edge by even a fraction of a
    // dot.
    EXPECT_EQ(beneath[i].at_s, alone[i].at_s) << i;
    EXPECT_EQ(beneath[i].down, alone[i].down) << i;
  }
  EXPECT_TRUE(shows(viewed.screen("view.txt"), 25, 1, "XMIT PERIOD"));
  // The operating screen was kept up to date beneath.
  EXPECT_TRUE(shows(viewed.screen("back.txt"), 1, 2, "XMIT PERIOD"));
}

TEST(ReceiveScenario, AReceivePeriodIsKeptAsAWavFileWhenAsked) {
  // The wait ends about three seconds after the boundary at 12:32:30, when the receive period is
  // over and its file can be read.
  ScenarioRun run(receive_setup("VGA", "ON"), receiving(pings_file, "wait 112\n"));
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  // The name is made of the date and the start of the period, 12:30:41, which is a second before
  // the first sample arrives.
  std::string file = run.station.file("rx/19950812_123041.wav");
  ASSERT_TRUE(std::filesystem::exists(file));
  std::vector<float> kept = samples_of(file), fed = samples_of(pings_file);
  ASSERT_EQ(kept.size(), fed.size());  // the whole file played inside the period
  // Sample for sample: neither receiving nor the writing and reading back may change a value.
  EXPECT_EQ(kept, fed);
}

// The rx/ files of a run, by name.
std::vector<std::string> rx_files(const ScenarioRun& run) {
  std::vector<std::string> names;
  std::filesystem::path folder = run.station.file("rx");
  if (std::filesystem::exists(folder))
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// PgUp in the middle of a receive period: what was heard until then is kept
// and searched on the clock it was heard by, the rest on the new one;
// nothing is lost or kept twice.
TEST(ReceiveScenario, PgUpEndsTheStretchAndKeepsWhatWasHeard) {
  struct Case {
    const char* set_to;
    const char* second_file;  // by the time the rest began
  };
  const Case cases[] = {{"120100", "19950812_120100.wav"}, {"124100", "19950812_124100.wav"}};
  std::vector<float> fed = samples_of(pings_file);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set_to);
    // The audio from 12:30:42; PgUp at 12:31:02, the view a moment after.
    ScenarioRun run(receive_setup("VGA", "ON"),
                    receiving(pings_file, "wait 20\nkey PgUp\ntype " + std::string(c.set_to) +
                                              "\nkey F11\nwait 0.5\nscreen view.txt\nkey F11\nwait 100\n"));
    ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
    std::vector<std::string> expected_files{"19950812_123041.wav", c.second_file};
    std::sort(expected_files.begin(), expected_files.end());
    ASSERT_EQ(rx_files(run), expected_files);
    std::vector<float> before = samples_of(run.station.file("rx/19950812_123041.wav"));
    std::vector<float> after = samples_of(run.station.file(std::string("rx/") + c.second_file));
    EXPECT_NEAR(before.size(), 20.0 * capture_rate_hz, 0.1 * capture_rate_hz);
    ASSERT_EQ(before.size() + after.size(), fed.size());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), fed.begin()));
    EXPECT_TRUE(std::equal(after.begin(), after.end(), fed.begin() + static_cast<long>(before.size())));
    // The three pings of the first 20 s, on the old clock.
    auto view = run.screen("view.txt");
    EXPECT_TRUE(shows(view, 1, 1, "RECEIVE VIEW   from 12:30:42 UT  20 s  3 pings")) << view[0];
    std::vector<std::string> rows = listed(view, 12);
    ASSERT_EQ(rows.size(), 3u);
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_NEAR(std::stod(rows[i].substr(16, 6)), true_onsets_s[i], 0.01);
    EXPECT_EQ(rows[0].substr(4, 8), "12:30:47");
  }
}

TEST(ReceiveItems, TheExpectedToneAndTheRxFilesSwitchAreCheckedWhenRead) {
  struct Case {
    const char* tone;
    const char* rx_files;
    const char* refusal;  // "" when the file is read
  };
  // Blank items are accepted as well as valid ones. 299 is the first value below the range; 800.5
  // lies inside it and is refused for not being whole.
  const Case cases[] = {
      {"", "", ""},
      {"650", "OFF", ""},
      {"299", "OFF", "Item 25 is \"299\"; it must be a whole number of Hz from 300 to 3000."},
      {"800.5", "OFF", "Item 25 is \"800.5\"; it must be a whole number of Hz from 300 to 3000."},
      {"abc", "OFF", "Item 25 is \"abc\"; it must be a whole number of Hz from 300 to 3000."},
      {"800", "YES", "Item 26 is \"YES\"; it must be ON or OFF."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tone) + " " + c.rx_files);
    std::vector<std::string> setup = receive_setup();
    setup[24] = c.tone;
    setup[25] = c.rx_files;
    ScenarioRun run(setup, "at 1995-08-12 12:30:40\nkey C\nkey Enter\nkey N\nkey F6\nkey F8\n"
                           "key F11\nwait 1\nscreen screen.txt\nkey F11\nkey Esc\n");
    std::vector<std::string> screen = run.screen("screen.txt");
    // A refused set-up ends the program with exit code 1 and the reason on the second row, after
    // one space.
    if (*c.refusal) {
      EXPECT_EQ(run.result.exit_code, 1);
      EXPECT_TRUE(shows(screen, 2, 1, " " + std::string(c.refusal)));
    } else {
      EXPECT_EQ(run.result.exit_code, 0) << run.result.errors;
      // A blank item 25 means 800 Hz, and the view's title shows it.
      std::string tone = *c.tone ? c.tone : "800";
      EXPECT_NE(screen[0].find("tone " + tone + " Hz"), std::string::npos) << screen[0];
    }
  }
}

// A station folder with a made-up receiver's audio file in it.
struct MadeAudioRun {
  StationFolder station{receive_setup()};
  ScriptRun result;
  MadeAudioRun(const std::vector<float>& samples, const std::string& then) {
    // The audio has to be in the station folder before the script runs, because the script names
    // it without a path. That is why the run is started here, after the file is written, and not
    // by a ScenarioRun.
    write_samples(station.file("made.wav"), samples, capture_rate_hz);
    result = run_script(station, receiving("made.wav", then));
  }
  std::vector<std::string> screen(const std::string& name) const {
    return read_screen(station.file(name));
  }
};

// Station A's tone as station B's receiver hears it over meteor trails:
// A's 48 kHz tone trace at the capture rate (every fourth sample: the tone
// and its edges lie far below the new rate's half), gated into pings that
// rise in 3 ms and decay, over white noise.
std::vector<float> heard_over_pings(const std::vector<float>& tone_48k, const std::vector<double>& pings_at_s,
                                    double tau_s, double snr_db) {
  std::vector<float> heard;
  for (size_t n = 0; n < tone_48k.size(); n += 48000 / capture_rate_hz) heard.push_back(0);
  float amplitude = 0;
  for (float x : tone_48k) amplitude = std::max(amplitude, std::abs(x));
  // The tone's power over the noise's in 2500 Hz.
  double noise_power = amplitude * amplitude / 2 / std::pow(10, snr_db / 10) * (capture_rate_hz / 2.0) / 2500;
  std::mt19937 random(11);
  std::normal_distribution<double> noise(0, std::sqrt(noise_power));
  for (size_t n = 0; n < heard.size(); ++n) {
    double t = static_cast<double>(n) / capture_rate_hz, gain = 0;
    for (double at_s : pings_at_s)
      if (t >= at_s && t < at_s + tau_s * std::log(10))
        gain = std::min(1.0, (t - at_s) / 0.003) * std::exp(-(t - at_s) / tau_s);
    heard[n] = static_cast<float>(gain * tone_48k[n * 4] + noise(random));
  }
  return heard;
}

// Two Vexlo stations: A calls CQ with its tone at 2000 LPM, B's receive view
// lists the pings of A's tone it heard, 37 s into B's receive period.
struct TwoStations : testing::Test {
  static constexpr double pings_at_s[] = {19.0, 25.0, 31.0};
  std::vector<std::string> rows;
  void SetUp() override {
    std::vector<std::string> a_setup = station_with({{8, "2000"}});
    for (const char* item : {"\"\"", "\"\"", "\"\"", "TONE", "800", "NONE", "\"\"", "30"})
      a_setup.push_back(item);
    // Past the identification at its own speed, the message at 2000 LPM.
    ScenarioRun a(a_setup, "at 1995-08-12 12:30:40\ntrace tone tone.wav\nkey C\nkey Enter\n"
                           "key Y\nkey F6\nkey F8\nwait 36\nkey Esc\n");
    ASSERT_EQ(a.result.exit_code, 0) << a.result.errors;
    std::vector<double> at_s(std::begin(pings_at_s), std::end(pings_at_s));
    MadeAudioRun b(heard_over_pings(samples_of(a.station.file("tone.wav")), at_s, 0.4, 15),
                   "wait 37\nkey F11\nwait 2\nscreen view.txt\n");
    ASSERT_EQ(b.result.exit_code, 0) << b.result.errors;
    rows = listed(b.screen("view.txt"), 12);
  }
};

TEST_F(TwoStations, BFindsThePingsOfAsTone) {
  ASSERT_EQ(rows.size(), std::size(pings_at_s));
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i]);
    EXPECT_NEAR(std::stod(rows[i].substr(16, 6)), pings_at_s[i], 0.01);
    EXPECT_NEAR(std::stod(rows[i].substr(33, 5)), 800, 5);  // the tone
  }
}

// B reads A's message: Vexlo keys letter and word gaps of 2.7 and 5.7 dots,
// and the decoder takes them as they come, not as 3 and 7.
TEST_F(TwoStations, BReadsAsMessage) {
  ASSERT_EQ(rows.size(), std::size(pings_at_s));
  for (const std::string& row : rows) EXPECT_NE(row.find("CQ OH2XX"), std::string::npos) << row;
}

// Another station's pings added to the fixture's: at `hz`, keyed at `lpm`,
// 0.4 s from each start, about 15 dB over the noise.
std::vector<float> with_another_station(std::vector<float> samples, double hz, double lpm,
                                        std::initializer_list<double> starts) {
  double mean_square = 0;
  for (float x : samples) mean_square += double(x) * x / static_cast<double>(samples.size());
  double amplitude = 5 * std::sqrt(mean_square), dot_s = 6 / lpm;
  std::vector<bool> key;  // per dot, the message "CQ PA3QRP " keyed over and over
  for (char c : std::string("CQ PA3QRP ")) {
    for (const MorseCode& code : morse_codes)
      if (code.character == c)
        for (char element : code.code) {
          key.insert(key.end(), element == '-' ? 3 : 1, true);
          key.push_back(false);
        }
    key.insert(key.end(), c == ' ' ? 4 : 2, false);
  }
  for (double start : starts)
    for (size_t n = static_cast<size_t>(start * capture_rate_hz); n < (start + 0.4) * capture_rate_hz; ++n) {
      double t = static_cast<double>(n) / capture_rate_hz;
      if (key[static_cast<size_t>(t / dot_s) % key.size()])
        samples[n] += static_cast<float>(amplitude * std::sin(2 * M_PI * hz * t));
    }
  return samples;
}

// Pings of another tone and speed are listed and drawn as another station's,
// and "L" leaves their text alone.
TEST(ReceiveScenario, AnotherStationsPingsAreMarkedAndTheirTextIsNotTaken) {
  MadeAudioRun run(with_another_station(samples_of(pings_file), 1000, 1200, {9.0, 20.0}),
                   "wait 31\nkey F11\nwait 6\nscreen view.txt\nkey Down\nkey L\nwait 1\n"
                   "screen refused.txt\n");
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  std::vector<std::string> rows = listed(run.screen("view.txt"), 12);
  ASSERT_EQ(rows.size(), 6u);
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i]);
    bool other = i == 1 || i == 4;  // at 9 and 20 s, between the partner's
    EXPECT_EQ(rows[i].substr(40).starts_with("other station: "), other);
  }
  auto refused = run.screen("refused.txt");
  EXPECT_NE(refused[24].find("another station's ping: not taken"), std::string::npos) << refused[24];
  EXPECT_TRUE(shows(refused, 1, 1, "RECEIVE VIEW"));  // still the view, no entry opened
}

TEST(ReceiveScenario, SilenceClicksAndClippingAreShownForWhatTheyAre) {
  std::mt19937 random(5);
  std::normal_distribution<float> noise(0, 0.01f);
  std::vector<float> silence(20 * capture_rate_hz, 0.0f), clicks(30 * capture_rate_hz);
  for (float& x : clicks) x = noise(random);
  for (size_t n = 0; n < clicks.size(); n += capture_rate_hz / 20) clicks[n] = 0.9f;  // 600
  std::vector<float> clipped = samples_of(pings_file);
  for (float& x : clipped) x = std::clamp(x * 40, -1.0f, 1.0f);
  const std::string look = "wait 31\nkey F11\nwait 6\nscreen view.txt\n";
  MadeAudioRun quiet(silence, look), noisy(clicks, look), loud(clipped, look);
  for (const MadeAudioRun* run : {&quiet, &noisy, &loud})
    ASSERT_EQ(run->result.exit_code, 0) << run->result.errors;
  EXPECT_TRUE(shows(quiet.screen("view.txt"), 12, 1, "  no pings"));
  auto noisy_view = noisy.screen("view.txt");
  // Six hundred clicks: blanked, or at most the list's bound of pings.
  std::string title = trim_right(noisy_view[0]);
  size_t pings_at = title.find(" ping");
  ASSERT_NE(pings_at, std::string::npos) << title;
  EXPECT_LE(std::stoul(title.substr(title.rfind(' ', pings_at - 1) + 1)), 99u) << title;
  EXPECT_EQ(title.find("CLIPPED"), std::string::npos) << title;
  // The mark follows the title, whose speed stays whole.
  std::string loud_title = trim_right(loud.screen("view.txt")[0]);
  EXPECT_TRUE(loud_title.ends_with(" LPM CLIPPED")) << loud_title;
}

TEST(ReceiveScenario, AMissingOrLostInputIsShownAndOperationGoesOn) {
  struct Case {
    const char* description;
    std::string script;
    const char* shown;
  };
  // In the first case the input is gone before the program starts; in the second it goes after 5
  // of the 30 seconds. Both then wait beyond 12:32:30, so the later screen shows that the
  // sequencer still went over to transmitting.
  const Case cases[] = {
      {"no input at the start", "audio unplug\n" + receiving("", "wait 5\nscreen lost.txt\n"
                                                               "wait 110\nscreen later.txt\n"),
       "no audio input"},
      {"the input goes away", receiving(pings_file, "wait 5\naudio unplug\nwait 1\n"
                                                    "screen lost.txt\nwait 110\n"
                                                    "screen later.txt\n"),
       "audio input lost"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    ScenarioRun run(receive_setup(), c.script);
    ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
    // The message stands where the operating screen otherwise has its "F11 receive view" hint.
    EXPECT_TRUE(shows(run.screen("lost.txt"), 7, 62, c.shown));
    EXPECT_TRUE(shows(run.screen("later.txt"), 1, 2, "XMIT PERIOD"));
  }
}

TEST(ReceiveScenario, TheErrorTrapShowsOverTheView) {
  // The log's record at the end of the transmit period after 12:35:00 fails once.
  ScenarioRun run(receive_setup(),
                  receiving(pings_file, "wait 31\nkey F11\nwait 6\nfail file 70 1 open append\n"
                                        "wait 240\nscreen trap.txt\nkey Enter\nwait 2\n"
                                        "screen after.txt\n"));
  ASSERT_EQ(run.result.exit_code, 0) << run.result.errors;
  // Saved at about 12:35:18, after the transmit period has ended and its record has failed. The
  // view was open until then and the trap takes the screen from row 1.
  EXPECT_TRUE(shows(run.screen("trap.txt"), 1, 1, "Write protect ON!"));
  // Enter clears the trap, and the operating screen is back without another F11: row 1 has the
  // period and not the view's title.
  EXPECT_TRUE(shows(run.screen("after.txt"), 1, 2, "RECEIVE PERIOD"));
}

TEST(ReceiveScenario, TheRunnerRefusesAudioThatIsNotTheReceivers) {
  StationFolder station(receive_setup());
  // Two ways to be wrong: a file that is no wave file at all, and a proper one at another rate,
  // here a tenth of a second at 48000 Hz.
  write_file(station.file("text.wav"), "not a sound file\n");
  write_samples(station.file("fast.wav"), std::vector<float>(4800, 0.0f), 48000);
  for (const char* file : {"text.wav", "fast.wav"}) {
    SCOPED_TRACE(file);
    ScriptRun run = run_script(station, std::string("wait 1\naudio in ") + file + "\n");
    // Exit code 2 is the runner refusing its script, as distinct from the 1 with which a set-up is
    // refused.
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.errors.find("script line 2: " + std::string(file)), std::string::npos)
        << run.errors;
  }
  ScriptRun fast = run_script(station, "audio in fast.wav\n");
  // For the wrong rate the message names both the file's rate and the one needed.
  EXPECT_NE(fast.errors.find("48000 Hz; the receiver's audio is 12000 Hz"), std::string::npos);
}

}  // namespace
