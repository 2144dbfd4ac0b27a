// Where the program lives on the host: the station folder it works in, the
// example files it ships and the commands installed beside it.
#pragma once

#include <optional>
#include <stdexcept>
#include <vector>

#include "console/console.h"

// A station folder that cannot be found, created or written.
struct StationFolderError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class StationSource { named, start_folder, per_user };

struct StationFolder {
  Text path;  // absolute
  StationSource source;
};

// The folder named on the command line, else by VEXLO_STATION, else the
// folder the program was started in when it holds a setup.par, else the
// per-user one: $XDG_DATA_HOME/vexlo, by default ~/.local/share/vexlo.
StationFolder choose_station_folder(const std::optional<Text>& named);

// The example settings and sample activity data the program ships:
// share/vexlo beside the folder of the running program, both installed and
// in the build tree.
Text shipped_data_folder();

struct StationCompletion {
  bool created = false;     // the folder itself was new
  std::vector<Text> added;  // names (relative to the folder) put into an existing one
};

// Gives the folder what it lacks: the example setup.par, an empty MS_SKED and
// the sample activity data in msdata (files there are kept). A new folder is
// built beside and renamed into place, each added file likewise, so a failure
// leaves nothing half made. Throws StationFolderError.
StationCompletion complete_station_folder(const Text& folder, const Text& data_folder);

// Puts the folder of the commands shipped with the program (ted, README42) at
// the end of PATH when it is not on it: bin/ beside the program's own folder,
// which is that folder itself when installed and build/bin for build/app.
// The operator's own commands of those names still come first.
void add_commands_folder_to_path();
