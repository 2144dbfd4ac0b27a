/*
 * Runs tables of inputs through the command line reader and the number reader, with string streams
 * in place of standard output and standard error. Each row of the first table states the whole
 * outcome: the exit code, both outputs, and the option value and operand when the run goes on. The
 * words are printed with a failed check, since the rows have no names.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// Leaves more_operands at false, so exactly one operand fits: "x y" is refused at y.
const CommandLineSyntax syntax{"prog", "usage: prog [--station DIR] FILE\n", {"--station"}, 1};

struct Case {
  std::vector<std::string> words;
  std::optional<int> exit_code;
  std::string out, err_start;  // err_start: what standard error starts with
  std::string station, operand;
};

TEST(CommandLine, AnswersRefusesOrReads) {
  const std::string usage = syntax.usage;
  const Case cases[] = {
      {{"--help"}, 0, usage, "", "", ""},
      {{"x", "--version"}, 0, std::string("prog ") + VEXLO_VERSION + "\n", "", "", ""},
      {{"--bogus", "x"}, 2, "", "prog: unknown option --bogus\n" + usage, "", ""},
      {{"-s", "x"}, 2, "", "prog: unknown option -s\n", "", ""},
      {{"--help=yes"}, 2, "", "prog: unknown option --help\n", "", ""},
      {{"x", "--station"}, 2, "", "prog: --station needs a value\n", "", ""},
      {{"--station=", "x"}, 2, "", "prog: --station needs a value\n", "", ""},
      {{}, 2, "", "prog: missing operand\n", "", ""},
      {{"x", "y"}, 2, "", "prog: unexpected argument y\n", "", ""},
      {{"--station", "here", "x"}, std::nullopt, "", "", "here", "x"},
      {{"x", "--station=a=b"}, std::nullopt, "", "", "a=b", "x"},
      {{"-"}, std::nullopt, "", "", "", "-"},
      {{"--", "--help"}, std::nullopt, "", "", "", "--help"},
      {{"--station", "--help", "x"}, std::nullopt, "", "", "--help", "x"},
  };
  for (const Case& c : cases) {
    std::ostringstream out, err;
    const CommandLine line = read_command_line(syntax, c.words, out, err);
    const std::string words = testing::PrintToString(c.words);
    EXPECT_EQ(line.exit_code, c.exit_code) << words;
    EXPECT_EQ(out.str(), c.out) << words;
    // Compares the start, because a refusal prints the usage after its complaint.
    EXPECT_TRUE(err.str().starts_with(c.err_start)) << words << ": " << err.str();
    if (c.err_start.empty()) {
      EXPECT_EQ(err.str(), "") << words;
    }
    // A run that ends here carries no values or operands to compare.
    if (c.exit_code) continue;
    // An absent option counts as "", which no accepted value can be, since an empty one is
    // refused.
    EXPECT_EQ(line.values.contains("--station") ? line.values.at("--station") : "", c.station)
        << words;
    EXPECT_EQ(line.operands, std::vector<std::string>{c.operand}) << words;
  }
}

TEST(CommandLine, AnOptionNumberIsTheWholeValue) {
  EXPECT_EQ(option_number("800"), 800);
  EXPECT_EQ(option_number("1.5"), 1.5);
  EXPECT_EQ(option_number("-2"), -2);
  for (const char* bad : {"", " 800", "800 ", "800Hz", "+800", "0x10", "1,5"})
    EXPECT_FALSE(option_number(bad)) << '"' << bad << '"';
}

}  // namespace
