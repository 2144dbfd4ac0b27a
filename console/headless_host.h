// The headless host: a simulated UT clock, recording stand-ins for the
// devices, and the script that drives the program (vexlo_script). What the
// script drives beyond the console (the runner's radio) is a part attached
// where the host is assembled.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/host.h"

// Seconds as the runner's traces write them: "12.345678".
std::string seconds_text(double seconds);

// A script line taken apart: its verb, what follows it, and that in words.
struct ScriptLine {
  std::string verb;
  std::string rest;
  std::vector<std::string> words;
  // What follows the first word of rest: a file name, blanks and all.
  std::string after_first_word() const;
};

// Why a script line is refused, read or run; the host adds the line's number.
struct BadScriptLine : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The simulated clock and the text traces, as a part attached to the host
// sees them.
class ScriptStage {
 public:
  virtual int64_t now_us() const = 0;
  virtual double start_epoch_s() const = 0;  // the UT the clock started at
  // Records the trace's lines from now on; false when the file cannot be written.
  virtual bool open_trace(const std::string& trace, const std::string& path) = 0;
  // A line of the trace at the time, when the script traces it.
  virtual void record(const std::string& trace, int64_t at_us, const std::string& event) = 0;

 protected:
  ~ScriptStage() = default;
};

// What the script drives beyond the console, on the host's clock.
class ScriptedPart {
 public:
  virtual ~ScriptedPart() = default;
  // A line as the script is read: what runs it when the script reaches it,
  // or an empty function when the line is not the part's. A line of the
  // part's that is wrong throws BadScriptLine, as does its run.
  virtual std::function<void()> read_line(const ScriptLine& line) = 0;
  // The clock is about to move to the time: what the part does by then.
  virtual void play_until(int64_t time_us) = 0;
  // The clock has moved.
  virtual void clock_moved() = 0;
  // The forms of a verb the part shares with the host (fail, and the kinds
  // of trace) with the host's own ones among them, as a refused line shows them.
  virtual std::string usage(const std::string& /*verb*/, const std::string& own_forms) const {
    return own_forms;
  }
};

// Builds the part on the host's clock, before the script is read.
using ScriptedPartMaker = std::function<std::shared_ptr<ScriptedPart>(ScriptStage& stage)>;

// Reads the script; a bad line is reported as an exception with its number.
// Without a part, the script drives the console alone.
std::unique_ptr<Host> make_headless_host(const std::string& script_text,
                                         const ScriptedPartMaker& make_part = {});
// After the program has ended by itself: the script's remaining screen and
// png dumps are written (they show the final screen); input is dropped.
void finish_script(Host& script_host);
