// Machine image files: a whole MachineState on disk, so a utility can run on
// a prepared machine and leave its result for inspection.
#pragma once

#include <filesystem>

#include "tools/dosmachine/machine_state.h"

namespace dosmachine {

// Both throw std::runtime_error with the reason when the file cannot be used.
MachineState load_image(const std::filesystem::path& path);
void save_image(const MachineState& state, const std::filesystem::path& path);

}  // namespace dosmachine
