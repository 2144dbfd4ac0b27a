/*
 * Runs a DOS utility as a host program: takes the machine from the environment's image or builds a
 * fresh one, hands it the command line, calls the utility and turns the outcome into a process
 * exit code. A machine loaded from an image is written back only after the utility has returned,
 * so an exception before that point leaves the image file untouched.
 */
#include "tools/dosmachine/host_run.h"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "tools/dosmachine/machine_builder.h"
#include "tools/dosmachine/machine_image.h"

namespace dosmachine {

std::filesystem::path disk_folder(const std::filesystem::path& image) {
    if (const char* disk = std::getenv(disk_variable); disk && *disk) {
        return disk;
    }
    const std::filesystem::path folder = image.parent_path();
    // An image given as a bare file name has an empty parent path, and an empty disk path would
    // mean a machine without a disk.
    return folder.empty() ? std::filesystem::path(".") : folder;
}

EmulatedMachine machine_from_image(const std::filesystem::path& image) {
    EmulatedMachine machine;
    machine.state = load_image(image);
    machine.disk = disk_folder(image);
    return machine;
}

int run_hosted(const char* program_name, int argc, char** argv, void (*program)(DosMachine&)) {
    const char* image_name = std::getenv(image_variable);
    const std::optional<std::filesystem::path> image =
        image_name && *image_name ? std::optional<std::filesystem::path>(image_name) : std::nullopt;
    try {
        EmulatedMachine machine = image ? machine_from_image(*image) : new_machine();
        if (!machine.start_program(program_name, std::vector<std::string>(argv + 1, argv + argc),
                                   std::cout, std::cerr)) {
            std::cerr << "Program too big to fit in memory\n";
            return host_failure;
        }
        program(machine);
        if (image) {
            save_image(machine.state, *image);
        }
        // A program that returns without function 4Ch ends through INT 20h: code 0.
        return machine.exit_code.value_or(0);
    } catch (const std::exception& failure) {
        std::cerr << program_name << ": " << failure.what() << '\n';
        return host_failure;
    }
}

}  // namespace dosmachine
