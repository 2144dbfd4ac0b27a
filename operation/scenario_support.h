// What the operation scenario tests share: a station run through the
// headless runner, the key edges it recorded decoded back into text, the
// tones of the sound trace and the colours of the screen's cells.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "tests/support/morse_readback.h"
#include "tests/support/script_runner.h"

namespace scenario_support {

inline const std::filesystem::path scenarios =
    std::filesystem::path(__FILE__).parent_path().parent_path() / "tests" / "operation";

inline std::string scenario(const std::string& name) { return read_file(scenarios / name); }

constexpr double unit_s = 6.0 / 97500;
constexpr double message_dot_s = 121 * unit_s;  // 800 LPM: INT(97500 / 800) units
constexpr double id_dot_s = 1624 * unit_s;      // 60 LPM: 97440 / 60 units
constexpr double tolerance_s = 3e-6;            // deadlines are whole microseconds

struct Edge {
  double at_s;
  bool down;
};

inline std::vector<Edge> key_edges(const std::string& trace) {
  std::vector<Edge> edges;
  std::istringstream lines(trace);
  double at;
  std::string what, rest;
  while (lines >> at >> what && std::getline(lines, rest))
    if (what == "down" || what == "up") edges.push_back({at, what == "down"});
  return edges;
}

inline bool near(double value, double expected) {
  return std::fabs(value - expected) < tolerance_s;
}

// A gap between two letters of the message sender, in message dots (2.7 or
// 2.5 between letters, 5.7 or 5.5 over a word space).
struct MessageGap {
  double at_s;  // where the gap begins
  double dots;
};

// The text the edges spell, with "^" for a lead-in pulse and "|" where the
// speed changes from the identification to the message. Every element and gap must have one of
// the lengths of its sender; anything else is reported in `faults`.
struct Decoded {
  std::string text;
  std::vector<std::string> faults;
  std::vector<MessageGap> message_gaps;
  double lead_in_pulse_s = 0;
};

inline Decoded decode(const std::vector<Edge>& edges, double message_dot = message_dot_s,
                      double id_dot = id_dot_s) {
  Decoded out;
  MorseReadback letters('#');
  double dot = 0;
  for (size_t i = 0; i + 1 < edges.size(); i += 2) {
    if (!edges[i].down || edges[i + 1].down) {
      out.faults.push_back("edges out of order at " + std::to_string(edges[i].at_s));
      break;
    }
    double on = edges[i + 1].at_s - edges[i].at_s;
    if (on < message_dot / 2) {  // the lead-in pulse of a transmit period
      letters.sign('^');
      if (out.lead_in_pulse_s == 0) out.lead_in_pulse_s = on;
      dot = 0;
      continue;
    }
    double element_dot = 0;
    for (double candidate : {message_dot, id_dot})
      if (near(on, candidate) || near(on, 3 * candidate)) element_dot = candidate;
    if (element_dot == 0) {
      out.faults.push_back("element of " + std::to_string(on) + " s");
      continue;
    }
    if (dot != 0 && element_dot != dot) letters.sign('|');
    dot = element_dot;
    letters.mark(!near(on, dot));
    if (i + 2 >= edges.size()) break;
    double gap_s = edges[i + 2].at_s - edges[i + 1].at_s;
    double gap = gap_s / dot;
    bool word = false;
    if (std::fabs(gap - 1) < 0.01) continue;  // inside a letter
    if (dot == message_dot) {
      word = std::fabs(gap - 5.7) < 0.01 || std::fabs(gap - 5.5) < 0.01;
      bool letter_gap = std::fabs(gap - 2.7) < 0.01 || std::fabs(gap - 2.5) < 0.01;
      if (word || letter_gap) out.message_gaps.push_back({edges[i + 1].at_s, gap});
      else if (element_dot == dot && gap_s < 1)
        out.faults.push_back("message gap of " + std::to_string(gap) + " dots");
    } else {
      word = std::fabs(gap - 6) < 0.01;
      if (!word && std::fabs(gap - 3) > 0.01 && gap < 10)
        out.faults.push_back("identification gap of " + std::to_string(gap) + " dots");
    }
    letters.space(word ? MorseReadback::Space::word : MorseReadback::Space::letter);
  }
  out.text = letters.text();
  return out;
}

inline std::string repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

// One tone of the sound trace ("SECONDS tone HZ LENGTH" or "SECONDS beep").
struct Tone {
  double at_s;
  std::string what;  // "tone" or "beep"
  int hz = 0;
  double length_s = 0;
};

inline std::vector<Tone> tones(const std::string& trace) {
  std::vector<Tone> all;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    Tone tone;
    fields >> tone.at_s >> tone.what >> tone.hz >> tone.length_s;
    all.push_back(tone);
  }
  return all;
}


// The example station, with setup items changed by number: 1-15, or an
// optional item after them, those between it and the fifteenth left empty.
inline std::vector<std::string> station_with(
    const std::vector<std::pair<int, std::string>>& changes, const std::string& display = "TEXT") {
  std::vector<std::string> setup = example_setup(display);
  for (const auto& [item, value] : changes) {
    if (item > static_cast<int>(setup.size())) setup.resize(item);
    setup[item - 1] = value;
  }
  return setup;
}

struct ScenarioRun {
  StationFolder station;
  ScriptRun result;
  explicit ScenarioRun(const std::string& script, const std::string& display = "TEXT")
      : ScenarioRun(example_setup(display), script) {}
  ScenarioRun(const std::vector<std::string>& setup, const std::string& script)
      : station(setup), result(run_script(station, script)) {}
  std::vector<std::string> screen(const std::string& name) const {
    return read_screen(station.file(name));
  }
  std::vector<Edge> edges() const { return key_edges(read_file(station.file("keying.txt"))); }
  std::vector<Tone> sounds() const { return tones(read_file(station.file("sound.txt"))); }
  std::string log() const { return read_file(station.file("ms_log")); }
};

}  // namespace scenario_support
