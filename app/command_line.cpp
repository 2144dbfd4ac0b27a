/*
 * Sorts the words of a command line, in one pass from left to right, into operands and option
 * values, and stops at the first word that settles the run. A set exit_code tells the caller to
 * return at once; values and operands are then empty, because the result is built afresh. The
 * number of operands is checked after the last word, so --help still answers behind too many of
 * them. The caller then looks up values by the option's name with its dashes and can pass them on
 * to be read as a number.
 */
#include "app/command_line.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iostream>
#include <ostream>
#include <sstream>

namespace {

CommandLine ended(int exit_code) { return {exit_code, {}, {}}; }

CommandLine refused(const CommandLineSyntax& syntax, const std::string& complaint,
                    std::ostream& err) {
  err << syntax.program << ": " << complaint << "\n" << syntax.usage;
  return ended(2);
}

bool takes_value(const CommandLineSyntax& syntax, const std::string& option) {
  return std::ranges::find(syntax.valued_options, option) != syntax.valued_options.end();
}

}  // namespace

CommandLine read_command_line(const CommandLineSyntax& syntax,
                              const std::vector<std::string>& words, std::ostream& out,
                              std::ostream& err) {
  CommandLine line;
  bool options_ended = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (options_ended || word == "-" || !word.starts_with('-')) {
      line.operands.push_back(word);
    } else if (word == "--") {
      options_ended = true;
    } else if (word == "--help") {
      out << syntax.usage;
      return ended(0);
    } else if (word == "--version") {
      out << syntax.program << " " << VEXLO_VERSION << "\n";
      return ended(0);
    } else {
      const std::size_t equals = word.find('=');
      // Splits at the first '=': "--station=a=b" gives the option --station and the value "a=b".
      // Without one, find gives npos and substr takes the whole word.
      const std::string option = word.substr(0, equals);
      if (!word.starts_with("--") || !takes_value(syntax, option))
        return refused(syntax, "unknown option " + option, err);
      const bool inline_value = equals != std::string::npos;
      if (!inline_value && i + 1 == words.size())
        return refused(syntax, option + " needs a value", err);
      // The separate form consumes the next word whatever it looks like, so "--station --help"
      // names a folder and prints no help.
      const std::string value = inline_value ? word.substr(equals + 1) : words[++i];
      if (value.empty()) return refused(syntax, option + " needs a value", err);
      line.values[option] = value;
    }
  }
  if (line.operands.size() < syntax.operands) return refused(syntax, "missing operand", err);
  if (line.operands.size() > syntax.operands && !syntax.more_operands)
    return refused(syntax, "unexpected argument " + line.operands[syntax.operands], err);
  return line;
}

bool read_operand_file(const std::string& name, std::string& bytes) {
  std::stringstream read;
  if (name == "-") {
    read << std::cin.rdbuf();
  } else {
    std::ifstream file(name, std::ios::binary);
    if (!file) return false;
    read << file.rdbuf();
  }
  bytes = read.str();
  return true;
}

std::optional<double> option_number(const std::string& text) {
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Both tests are needed: "800Hz" converts without an error but stops at the H.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}
