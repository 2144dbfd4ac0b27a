// vexlo-count run as the operator runs it: recordings counted into the
// station's counts/ once only, the RMOB file exact to its layout, the
// picture, and its refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "console/files_test_host.h"
#include "radio/radio.h"
#include "tests/support/script_runner.h"
#include "tests/support/synthetic_echoes.h"

namespace {

// Puts --station first, so a second --station in the arguments replaces it: the reader keeps the
// last value.
ProgramRun run_count(const TempFolder& folder, const std::string& arguments) {
  return run_program(folder, std::string(VEXLO_COUNT_PATH) + " --station " + folder.path() + " " + arguments);
}

const std::string fixtures = VEXLO_FIXTURES;
const std::string setup_par = VEXLO_SETUP_PAR;

// Makes the folder first, since copy_file does not create counts/ itself.
void copy_in(const TempFolder& station, const std::string& from, const std::string& to) {
  std::filesystem::create_directories(std::filesystem::path(station.file(to)).parent_path());
  std::filesystem::copy_file(from, station.file(to));
}

// Four minutes across 17:00 UT, six echoes before the hour and six after,
// and a steady carrier that must count for nothing.
void write_recording(const std::string& path) {
  // A fixed seed gives the same noise in every run, so the exact echo numbers can be expected.
  std::mt19937 random(23);
  SyntheticAudio audio = noise_audio(240, 8000, random);
  // The echoes start at 10, 30, ... 230 s. From 16:58:00 the hour turns at 120 s, so the sixth, at
  // 110 s, falls before it and the seventh, at 130 s, after it.
  for (int i = 0; i < 12; ++i) add_echo(audio, {10.0 + i * 20, 0.15, 20, -60.0 + i * 10, i % 2 == 0}, 800);
  add_carrier(audio, 900, 30);
  std::vector<int16_t> samples;
  // Scales to 16 bits; a sample beyond about 65 would no longer fit the type.
  for (float s : audio.samples) samples.push_back(static_cast<int16_t>(s * 500));
  // A failed ASSERT leaves this helper and not the calling test, which goes on and fails at its
  // own checks.
  ASSERT_TRUE(write_wav_file(path, samples, 8000));
}

TEST(VexloCount, CountsARecordingIntoItsHoursOnce) {
  TempFolder station;
  write_recording(station.file("20270104_165800.wav"));
  ProgramRun first = run_count(station, "--tone 800 " + station.file("20270104_165800.wav"));
  ASSERT_EQ(first.exit_code, 0) << first.errors;
  EXPECT_NE(first.out.find("12 echoes in 4.0 min from 2027-01-04 16:58 UT"), std::string::npos) << first.out;
  // Four minutes from 16:58 are split at 17:00 into two lines of 2.0 minutes, with CR LF line
  // ends.
  const std::string lines =
      "date,hour,echoes,minutes,source\r\n"
      "2027-01-04,16,6,2.0,20270104_165800.wav\r\n"
      "2027-01-04,17,6,2.0,20270104_165800.wav\r\n";
  EXPECT_EQ(station.contents("counts/202701.csv"), lines);
  ProgramRun again = run_count(station, "--tone 800 " + station.file("20270104_165800.wav"));
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_NE(again.out.find("counted before, left out"), std::string::npos) << again.out;
  // The same text as before shows that the second run added no line.
  EXPECT_EQ(station.contents("counts/202701.csv"), lines);
}

TEST(VexloCount, StartGivenForARecordingWithoutATimeInItsName) {
  TempFolder station;
  write_recording(station.file("night.wav"));
  // Four minutes from 23:59 cross midnight: one falls in hour 23 of 4 January, three in hour 0 of
  // the 5th. Both days belong in the same monthly file.
  ProgramRun run = run_count(station, "--tone 800 --start 20270104_235900 " + station.file("night.wav"));
  ASSERT_EQ(run.exit_code, 0) << run.errors;
  EXPECT_NE(station.contents("counts/202701.csv").find("2027-01-04,23,"), std::string::npos);
  EXPECT_NE(station.contents("counts/202701.csv").find("2027-01-05,0,"), std::string::npos);
}

TEST(VexloCount, RmobFileIsExactToTheLayout) {
  TempFolder station;
  copy_in(station, setup_par, "setup.par");
  copy_in(station, fixtures + "/202702.csv", "counts/202702.csv");
  copy_in(station, fixtures + "/observer.txt", "counts/observer.txt");
  ProgramRun run = run_count(station, "--rmob 202702");
  ASSERT_EQ(run.exit_code, 0) << run.errors;
  std::string written = station.contents("counts/RMOB_202702.TXT");
  std::string expected = read_file(fixtures + "/RMOB_202702.TXT");
  // An EXPECT, so the comparison by fields below still runs after a difference. It is also the
  // check that catches surplus lines, as the loop ends with the expected text.
  EXPECT_EQ(written, expected);
  // field by field, so that a difference says where it is
  std::istringstream got(written), want(expected);
  int line_number = 0;
  for (std::string g, w; std::getline(want, w);) {
    ++line_number;
    ASSERT_TRUE(std::getline(got, g)) << "line " << line_number << " missing";
    std::istringstream gf(g), wf(w);
    for (std::string a, b; std::getline(wf, b, '|');) {
      std::getline(gf, a, '|');
      EXPECT_EQ(a, b) << "line " << line_number;
    }
  }
}

// A damaged line is left out of the RMOB file and the picture, and said so.
TEST(VexloCount, DamagedCountLinesAreNamed) {
  TempFolder station;
  copy_in(station, setup_par, "setup.par");
  copy_in(station, fixtures + "/202702.csv", "counts/202702.csv");  // its last line cut short
  // Both kinds of output read the same damaged month. The picture covers 3 February alone, yet the
  // line whose date is cut short must still be named.
  for (const std::string& arguments :
       {std::string("--rmob 202702"),
        "--plot " + station.file("counts.png") + " --partner JO40MM --from 2027-02-03 --to 2027-02-03"}) {
    ProgramRun run = run_count(station, arguments);
    EXPECT_EQ(run.exit_code, 0) << arguments << "\n" << run.errors;
    // Compares all of standard error, so one warning and nothing else may appear, while the exit
    // code stays 0.
    EXPECT_EQ(run.errors, "vexlo-count: counts/202702.csv line 8: 2027-02-2 (damaged, left out)\n")
        << arguments;
  }
}

TEST(VexloCount, DrawsThePictureOfTheCountsBesideThePrediction) {
  TempFolder station;
  copy_in(station, setup_par, "setup.par");
  copy_in(station, fixtures + "/202702.csv", "counts/202702.csv");
  ProgramRun run = run_count(station, "--plot " + station.file("counts.png") +
                                        " --partner JO40MM --from 2027-02-03 --to 2027-02-04");
  ASSERT_EQ(run.exit_code, 0) << run.errors;
  std::string png = station.contents("counts.png");
  // Stops here on an empty or tiny file, so the next line has bytes to look at.
  ASSERT_GT(png.size(), 8u);
  // A PNG file begins with one byte that is not text, followed by these three letters.
  EXPECT_EQ(png.substr(1, 3), "PNG");
}

TEST(VexloCount, RefusesWhatItCannotDo) {
  TempFolder station;
  std::ofstream(station.file("notes.wav")) << "not a recording\n";
  // rates too low for the tone, one as a damaged header gives
  std::vector<int16_t> minute(60 * 1200, 100);
  // 72000 samples are one minute at 1200 Hz. That rate carries tones up to 600 Hz, below the 800
  // asked for; 256 Hz carries them up to 128.
  ASSERT_TRUE(write_wav_file(station.file("20270104_170000.wav"), minute, 1200));
  ASSERT_TRUE(write_wav_file(station.file("20270104_180000.wav"), minute, 256));
  struct Case {
    std::string arguments;
    int exit_code;
    std::string says;
  };
  // Each row passes the checks that come before the one it aims at. x.wav need not exist, because
  // a bad tone or start is refused before a file is opened. notes.wav appears twice: without a
  // start time it is a bad command line, code 2, and with --start it is opened and fails as a
  // file, code 1.
  const Case cases[] = {
      {"", 2, "nothing to do"},
      {station.file("20270104_165800.wav"), 2, "--tone is needed"},
      {"--tone 5000 x.wav", 2, "bad value for --tone: 5000"},
      {"--tone 800 " + station.file("notes.wav"), 2, "no start time"},
      {"--tone 800 --start 20270104_165800 " + station.file("notes.wav"), 1, "not a sound file"},
      {"--tone 800 " + station.file("20270104_170000.wav"), 1, "1200 Hz cannot carry a tone of 800 Hz"},
      {"--tone 800 " + station.file("20270104_180000.wav"), 1, "256 Hz cannot carry a tone of 800 Hz"},
      {"--tone 800 --start 2027-01-04 x.wav", 2, "bad value for --start"},
      {"--rmob 202713", 2, "bad value for --rmob: 202713"},
      {"--plot x.png --partner XX99 --from 2027-02-03 --to 2027-02-04", 2, "bad value for --partner"},
      {"--plot x.png --partner JO40MM --from 2027-02-05 --to 2027-02-04", 2, "--from must come before --to"},
      {"--plot x.png --partner JO40MM --to 2027-02-04", 2, "--from is needed"},
  };
  for (const Case& c : cases) {
    ProgramRun run = run_count(station, c.arguments);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.arguments << "\n" << run.errors;
    // Searches within the text, as the program's name stands before the message and, for code 2,
    // the usage after it.
    EXPECT_NE(run.errors.find(c.says), std::string::npos) << c.arguments << "\n" << run.errors;
  }
  // None of the refused runs may have begun a counts folder.
  EXPECT_FALSE(std::filesystem::exists(station.file("counts")));
  // The later --station wins over the one run_count puts in, so this run is sent to a folder that
  // does not exist.
  ProgramRun elsewhere = run_count(station, "--station " + station.file("missing") + " --rmob 202702");
  EXPECT_EQ(elsewhere.exit_code, 1);
  EXPECT_NE(elsewhere.errors.find("no station folder"), std::string::npos) << elsewhere.errors;
  EXPECT_FALSE(std::filesystem::exists(station.file("missing")));
}

// A file the program's own readers cannot open is a message and exit code 1,
// not the program's error screen waiting for a key.
TEST(VexloCount, AFileFaultIsAMessageAndExitCodeOne) {
  TempFolder station;  // no setup.par in it
  ProgramRun run = run_count(station, "--rmob 202702");
  EXPECT_EQ(run.exit_code, 1);
  // The whole of standard error is compared, so neither the usage nor a second message may follow.
  EXPECT_EQ(run.errors, "vexlo-count: a file is missing (error 53) in " + station.path() + "\n");
}

}  // namespace
