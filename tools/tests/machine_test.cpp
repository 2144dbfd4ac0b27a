#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "tools/dosmachine/machine_builder.h"
#include "tools/dosmachine/machine_image.h"

namespace {

using namespace dosmachine;

std::filesystem::path scratch_file(const char* name) {
    return std::filesystem::temp_directory_path() /
           (std::string(name) + "_" + std::to_string(::getpid()));
}

TEST(MachineImage, SavesAndLoadsTheWholeMachine) {
    EmulatedMachine machine = new_machine(MachineKind::nec, 32);
    install_resident(machine, {"TSRA", 0x100, {0x08}, {3}, {5, 6}});
    machine.port_out(0x02, 0x12);
    const std::filesystem::path image = scratch_file("image_round_trip");

    save_image(machine.state, image);
    const MachineState loaded = load_image(image);
    std::filesystem::remove(image);

    EXPECT_EQ(loaded.kind, MachineKind::nec);
    EXPECT_EQ(loaded.memory, machine.state.memory);
    EXPECT_EQ(loaded.list_of_lists.segment, machine.state.list_of_lists.segment);
    EXPECT_EQ(loaded.list_of_lists.offset, machine.state.list_of_lists.offset);
    EXPECT_EQ(loaded.current_psp, machine.state.current_psp);
    EXPECT_EQ(loaded.port_values, machine.state.port_values);
    ASSERT_EQ(loaded.port_log.size(), 1u);
    EXPECT_EQ(loaded.port_log[0].port, 0x02);
    EXPECT_EQ(loaded.port_log[0].value, 0x12);
    EXPECT_TRUE(loaded.ems.installed);
    EXPECT_EQ(loaded.ems.total_pages, 32);
    ASSERT_EQ(loaded.ems.handles.size(), 3u);
    EXPECT_EQ(loaded.ems.handles[2].handle, 2);
    EXPECT_EQ(loaded.ems.handles[2].pages, 6);
}

TEST(MachineImage, RefusesFilesThatAreNotWholeImages) {
    const std::filesystem::path image = scratch_file("image_bad");
    save_image(new_machine().state, image);
    const auto size = std::filesystem::file_size(image);
    struct Spoil {
        const char* description;
        std::function<void()> apply;
    };
    const Spoil spoils[] = {
        {"cut short", [&] { std::filesystem::resize_file(image, size - 1); }},
        {"bytes after the memory", [&] { std::filesystem::resize_file(image, size + 1); }},
        {"not an image", [&] { std::ofstream(image) << "hello"; }},
        {"missing", [&] { std::filesystem::remove(image); }},
    };
    for (const Spoil& spoil : spoils) {
        SCOPED_TRACE(spoil.description);
        save_image(new_machine().state, image);
        spoil.apply();
        EXPECT_THROW(load_image(image), std::runtime_error);
    }
    std::filesystem::remove(image);
}

// What the utilities rely on from DOS: a program gets its own blocks and a
// prefix naming its parent; at exit DOS takes vectors 22h-24h from the
// prefix, returns to the parent the prefix names and frees the blocks.
TEST(EmulatedDos, LoadsAndEndsAProgramAsDosDoes) {
    EmulatedMachine machine = new_machine();
    const uint16_t command = machine.state.current_psp;
    const uint16_t stake = place_memory_stake(machine, "");
    std::ostringstream out, err;
    ASSERT_TRUE(machine.start_program("PROG", {"one", "two"}, out, err));
    const uint16_t own = machine.dos_current_psp();
    EXPECT_EQ(machine.arguments(), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(peek_word(machine, own, psp::parent), command);
    int own_blocks = 0;
    for (const BlockInfo& block : machine.blocks()) {
        own_blocks += block.owner == own;
    }
    EXPECT_EQ(own_blocks, 2);  // environment and program

    poke_word(machine, 0, exit_vectors, 0xBEEF);  // vector 22h changed under the program
    poke_word(machine, own, psp::saved_vectors, 0x1234);
    poke_word(machine, own, psp::parent, stake);
    machine.dos_terminate(7);

    EXPECT_EQ(machine.exit_code, 7);
    EXPECT_EQ(peek_word(machine, 0, exit_vectors), 0x1234);
    EXPECT_EQ(machine.state.current_psp, stake);
    for (const BlockInfo& block : machine.blocks()) {
        EXPECT_NE(block.owner, own);
    }
}

}  // namespace
