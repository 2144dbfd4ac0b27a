// vexlo [--station DIR]: the program in its window, in its station folder.
// The window runs on the main thread, the program on its own; whatever way
// the process ends, the keying line drops first.
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <thread>

#include "app/command_line.h"
#include "console/console.h"
#include "console/program_folders.h"
#include "console/sdl_host.h"
#include "radio/radio.h"
#include "radio/radio_devices.h"
#include "radio/sdl_radio.h"
#include "shell/shell.h"

namespace {

const CommandLineSyntax vexlo_syntax{
    "vexlo",
    "usage: vexlo [--station DIR]\n"
    "Meteor-scatter CW workstation: plans contacts, keys high-speed CW in clock-locked\n"
    "periods, keeps schedules, shows shower information.\n"
    "\n"
    "  --station DIR  work in the station folder DIR (also: VEXLO_STATION=DIR)\n"
    "  --help         show this help and exit\n"
    "  --version      show the version and exit\n"
    "\n"
    "Without either, vexlo works in the current folder when it holds a setup.par, else in\n"
    "$XDG_DATA_HOME/vexlo (~/.local/share/vexlo). A named or per-user station folder gets\n"
    "what it lacks: an example setup.par, an empty MS_SKED and the sample activity data.\n"
    "See man vexlo.\n",
    {"--station"},
    0};

// Chooses the station folder, completes it when it is not the start folder,
// and makes it the working folder. False: said why on standard error.
bool enter_station_folder(const std::optional<std::string>& named) {
  try {
    const StationFolder station = choose_station_folder(named);
    if (station.source != StationSource::start_folder) {
      const StationCompletion completion =
          complete_station_folder(station.path, shipped_data_folder());
      if (completion.created)
        std::cerr << "vexlo: created the station folder " << station.path
                  << " with an example setup.par, an empty MS_SKED and sample activity data\n";
      for (const std::string& name : completion.added)
        std::cerr << "vexlo: added " << name << " to the station folder " << station.path << "\n";
      if (station.source == StationSource::per_user && !completion.created)
        std::cerr << "vexlo: station folder " << station.path << "\n";
    }
    set_working_folder(station.path);
    return true;
  } catch (const std::exception& failure) {
    std::cerr << "vexlo: " << failure.what() << "\n";
    return false;
  }
}

constexpr int fatal_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGSEGV, SIGABRT};

// emergency_key_up is async-signal-safe; the default action then ends the
// process as the signal would have.
void release_and_die(int signal_number) {
  emergency_key_up();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// A write to a display or a pipe that has gone then fails as an error, and the
// display-lost path puts the key up and exits 1, where SIGPIPE's default
// would end the process at once. A handler, not SIG_IGN, so the commands the
// program runs start with the default again.
void ignore_broken_pipe(int) {}

}  // namespace

int main(int argc, char** argv) {
  const CommandLine line = read_command_line(
      vexlo_syntax, std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
  if (line.exit_code) return *line.exit_code;
  const auto station = line.values.find("--station");
  if (!enter_station_folder(station == line.values.end() ? std::nullopt
                                                         : std::optional(station->second)))
    return 1;
  add_commands_folder_to_path();
  // Goes before the host, once the program has ended.
  SdlRadio radio(WindowSounds{release_sound_device, reclaim_sound_device, next_sound_level});
  set_host(make_window_host({key_line_up, emergency_key_up,
                             [&radio](uint32_t device, bool capture) {
                               radio.device_removed(device, capture);
                             }}));
  use_radio(radio);
  for (int signal_number : fatal_signals) std::signal(signal_number, release_and_die);
  std::signal(SIGPIPE, ignore_broken_pipe);
  int exit_code = 0;
  std::thread program([&] {
    try {
      exit_code = run_program();
    } catch (const std::exception& failure) {
      std::fprintf(stderr, "vexlo: %s\n", failure.what());
      throw;  // run_program has put the key up; the escaping exception ends the process
    }
    end_window();
  });
  run_window();
  program.join();
  emergency_key_up();
  return exit_code;
}
