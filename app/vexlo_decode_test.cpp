// vexlo-decode run as the operator runs it: its options, its refusals and a
// recorded ping.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "console/files_test_host.h"

namespace {

struct DecoderRun {
  int exit_code = -1;
  std::string out, errors;
};

std::string slurp(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

DecoderRun run_decoder(const TempFolder& folder, const std::string& arguments) {
  std::string out = folder.file("out.txt"), errors = folder.file("errors.txt");
  std::string command = std::string(VEXLO_DECODE_PATH) + " " + arguments + " >" + out + " 2>" + errors;
  int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(errors)};
}

const std::string fixture = std::string(VEXLO_FIXTURES) + "/ping_2000lpm_8000.wav";

TEST(VexloDecode, RefusesWhatItCannotReadWithCode2) {
  TempFolder folder;
  std::ofstream(folder.file("notes.wav")) << "not a recording\n";
  struct Case {
    std::string arguments;
    std::string says;
  };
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    DecoderRun run = run_decoder(folder, c.arguments);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.errors.find(c.says), std::string::npos) << run.errors;
    EXPECT_EQ(run.out, "");
  }
}

TEST(VexloDecode, HelpAndVersionGoToStandardOutput) {
  TempFolder folder;
  DecoderRun help = run_decoder(folder, "--help");
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("usage: vexlo-decode --tone HZ --lpm N FILE.wav"), std::string::npos);
  DecoderRun version = run_decoder(folder, "--version");
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out.rfind("vexlo-decode ", 0), 0u);
}

// A period made by the benchmark's generator (its truth beside it in
// ping_2000lpm.json): one strong ping, its first key-down at 1.4756 s, the
// letters fully inside it as below.
TEST(VexloDecode, PrintsTheRecordedPingAndItsText) {
  TempFolder folder;
  DecoderRun run = run_decoder(folder, "--tone 960 --lpm 2000 " + fixture);
  EXPECT_EQ(run.exit_code, 0) << run.errors;
  EXPECT_EQ(run.out.rfind("{\"pings\": [", 0), 0u) << run.out;
  size_t start = run.out.find("\"start\": ");
  ASSERT_NE(start, std::string::npos) << run.out;
  EXPECT_NEAR(std::stod(run.out.substr(start + 9)), 1.4756, 0.005);
  EXPECT_NE(run.out.find("\"text\": \"1YY 26 26 OH2XX DL1YY OH2\""), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("\"start\"", start + 1), std::string::npos) << "one ping only: " << run.out;
  EXPECT_NE(run.out.find("\"other_pings\": []}"), std::string::npos) << "none another station's: " << run.out;
}

}  // namespace
