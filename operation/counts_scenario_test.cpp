// Counts from operation: a receive period's echoes go into the station's
// counts/ when the stretch ends, and the receive view's C shows the counts
// beside the prediction.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "console/files_test_host.h"

#include "operation/meteor_counts.h"
#include "operation/scenario_support.h"
#include "radio/wav_file.h"
#include "tests/support/synthetic_echoes.h"

namespace {

using namespace scenario_support;

const std::string pings_file = (scenarios / "rx_pings.wav").string();

std::vector<std::string> receive_setup(const std::string& display = "VGA") {
  return station_with({{25, "800"}}, display);
}

// Not starting, CQ, then F8: a receive period from 12:30:41; the audio (30 s,
// four pings of 10-20 dB) begins a second into it.
const std::string receiving =
    "at 1995-08-12 12:30:40\nkey C\nkey Enter\nkey N\nkey F6\nkey F8\nwait 1\n"
    "audio in " + pings_file + "\nwait 35\n";

TEST(CountsScenario, AListeningStretchLeavesItsHourInTheCounts) {
  ScenarioRun run(receive_setup(), receiving + "key Esc\n");
  std::string counts = read_file(run.station.file("counts/199508.csv"));
  ASSERT_TRUE(counts.starts_with("date,hour,echoes,minutes,source\r\n")) << counts;
  int echoes = 0;
  double minutes = 0;
  ASSERT_EQ(std::sscanf(counts.c_str() + counts.find("\r\n") + 2, "1995-08-12,12,%d,%lf,vexlo",
                        &echoes, &minutes), 2) << counts;
  EXPECT_GE(echoes, 2);
  EXPECT_LE(echoes, 4);
  EXPECT_NEAR(minutes, 0.5, 0.1);
}

// A receive period kept in rx/ is counted under the file's name, so that
// vexlo-count given that file knows it was counted.
TEST(CountsScenario, AKeptPeriodIsCountedUnderItsFilesName) {
  std::vector<std::string> setup = receive_setup();
  setup.push_back("ON");
  ScenarioRun run(setup, receiving + "wait 112\nkey Esc\n");  // the period ends
  std::vector<std::string> kept;
  for (const auto& entry : std::filesystem::directory_iterator(run.station.file("rx")))
    kept.push_back(entry.path().filename().string());
  ASSERT_EQ(kept.size(), 1u);
  std::string counts = read_file(run.station.file("counts/199508.csv"));
  EXPECT_NE(counts.find("," + kept[0] + "\r\n"), std::string::npos) << counts;
  EXPECT_EQ(counts.find(",vexlo\r\n"), std::string::npos) << counts;
  set_working_folder(run.station.path());
  HourCount recounted;
  recounted.date = {1995, 8, 12};
  recounted.hour = 12;
  recounted.source = kept[0];
  EXPECT_TRUE(already_counted({recounted}));
}

// A long stretch is counted a minute at a time: an echo across the end of
// a minute counts once, and two echoes 0.3 s apart count once.
TEST(CountsScenario, EchoesAcrossTheMinutesOfAStretchCountOnce) {
  TempFolder audio_folder;
  std::mt19937 random(31);
  SyntheticAudio audio = noise_audio(100, 12000, random);
  // the first minute of the stretch ends 59 s into the audio
  add_echo(audio, {58.5, 1.0, 22, 50, false}, 800);
  add_echo(audio, {80, 0.1, 22, 0, false}, 800);
  add_echo(audio, {80.4, 0.1, 22, 0, false}, 800);
  for (float& s : audio.samples) s *= 0.02f;
  std::string file = audio_folder.file("long.wav");
  WavWriter(file, 12000).write(audio.samples.data(), audio.samples.size());
  ScenarioRun run(receive_setup(), "at 1995-08-12 12:30:40\nkey C\nkey Enter\nkey N\nkey F6\n"
                                   "key F8\nwait 1\naudio in " + file + "\nwait 101\nkey Esc\n");
  std::string counts = read_file(run.station.file("counts/199508.csv"));
  int total = 0;
  std::istringstream lines(counts);
  for (std::string line; std::getline(lines, line);) {
    int echoes = 0;
    if (std::sscanf(line.c_str(), "1995-08-12,12,%d,", &echoes) == 1) total += echoes;
  }
  EXPECT_EQ(total, 2) << counts;
}

TEST(CountsScenario, TheReceiveViewShowsTheCountsForThePartnersPath) {
  ScenarioRun none(receive_setup(), receiving + "key F11\nwait 1\nkey C\nwait 1\nscreen view.txt\n"
                                                "key Esc\n");
  EXPECT_TRUE(shows(none.screen("view.txt"), 2, 3, "counts: no partner locator (F10 sets it)"));
  ScenarioRun path(receive_setup(), receiving + "key F10\ntype JO40MM\nwait 1\nkey F11\nwait 1\n"
                                                "key C\nwait 1\nscreen view.txt\nkey Esc\n");
  EXPECT_TRUE(shows(path.screen("view.txt"), 2, 1, "echoes/h KP20LE-JO40MM 1463 km")) << path.screen("view.txt")[1];
  // the text screens: a table of the 24 hours, the current one last
  ScenarioRun text(receive_setup("TEXT"), receiving + "key F10\ntype JO40MM\nwait 1\nkey F11\n"
                                                      "wait 1\nkey C\nwait 1\nscreen view.txt\nkey Esc\n");
  auto screen = text.screen("view.txt");
  EXPECT_TRUE(shows(screen, 2, 3, "counts, KP20LE-JO40MM 1463 km")) << screen[1];
  EXPECT_TRUE(shows(screen, 3, 1, "13h    0/ 0 min")) << screen[2];
  EXPECT_TRUE(shows(screen, 10, 53, "12h    0/ 0 min")) << screen[9];
}

// C again: the pings, with nothing of the counts page left over.
TEST(CountsScenario, CAgainLeavesNothingOfTheCountsOnThePings) {
  for (const char* display : {"TEXT", "VGA"}) {
    ScenarioRun run(receive_setup(display), receiving + "key F10\ntype JO40MM\nwait 1\nkey F11\n"
                                                        "wait 1\nkey C\nwait 1\nkey C\nwait 1\n"
                                                        "screen view.txt\nkey Esc\n");
    auto screen = run.screen("view.txt");
    for (const std::string& line : screen)
      EXPECT_EQ(line.find("KP20LE-JO40MM"), std::string::npos) << display << ": " << line;
    size_t heading = std::string(display) == "VGA" ? 10 : 2;  // rows 11 and 3
    EXPECT_NE(screen[heading].find("# UT"), std::string::npos) << display;
  }
}

}  // namespace
