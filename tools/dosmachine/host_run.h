// How a utility runs on this host: on the machine image named by
// VEXLO_DOS_IMAGE, written back when the program has ended, or else on a
// freshly booted machine with nothing resident and no disk.
#pragma once

#include <filesystem>
#include <optional>

#include "tools/dosmachine/dos_machine.h"
#include "tools/dosmachine/emulated_machine.h"

namespace dosmachine {

inline constexpr const char* image_variable = "VEXLO_DOS_IMAGE";
inline constexpr const char* disk_variable = "VEXLO_DOS_DISK";
// Exit code for failures of the host itself (unreadable image and the like).
inline constexpr int host_failure = 2;

// VEXLO_DOS_DISK when set, else the folder holding the image.
std::filesystem::path disk_folder(const std::filesystem::path& image);

// The machine an image file holds, with its disk.
EmulatedMachine machine_from_image(const std::filesystem::path& image);

// Runs the program with the command-line words after argv[0]; returns the
// exit code it terminated with.
int run_hosted(const char* program_name, int argc, char** argv, void (*program)(DosMachine&));

}  // namespace dosmachine
