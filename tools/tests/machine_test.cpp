#include <gtest/gtest.h>

#include <cstdio>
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

std::string hex4(uint16_t value) {
    char digits[5];
    std::snprintf(digits, sizeof digits, "%04X", value);
    return digits;
}

// What a walk of the chain threw, or "no BrokenChain" when it ended normally.
std::string broken_chain_message(const std::function<void()>& walk) {
    try {
        walk();
    } catch (const BrokenChain& broken) {
        return broken.what();
    }
    return "no BrokenChain";
}

// A chain damaged while a program runs: every walk of it ends. At the
// program's end DOS frees the blocks it can still reach before a missing
// one; a chain that loops or runs past memory stops that walk too, and the
// next allocation (which joins the freed blocks) stops the same way.
TEST(EmulatedDos, EveryWalkOfADamagedChainEnds) {
    struct Damage {
        const char* description;
        // Damages the chain (DOS's, COMMAND's two, the program's two, the
        // free rest) and tells what a walk must say about it.
        std::function<std::string(EmulatedMachine&, const std::vector<BlockInfo>&)> apply;
        bool program_end_copes;
    };
    const std::string loops = "the memory block chain loops: the block at ";
    const Damage damages[] = {
        {"the program's block leads to itself",
         [&](EmulatedMachine& m, const std::vector<BlockInfo>& b) {
             poke_word(m, b[4].segment, mcb::size, 0xFFFF);
             return loops + hex4(b[4].segment) + " leads back to " + hex4(b[4].segment);
         },
         false},
        {"the program's block leads back to COMMAND's",
         [&](EmulatedMachine& m, const std::vector<BlockInfo>& b) {
             poke_word(m, b[4].segment, mcb::size,
                       static_cast<uint16_t>(0x10000 + b[1].segment - b[4].segment - 1));
             return loops + hex4(b[4].segment) + " leads back to " + hex4(b[1].segment);
         },
         false},
        {"the last block runs past the end of memory",
         [](EmulatedMachine& m, const std::vector<BlockInfo>& b) {
             poke_word(m, b[5].segment, mcb::size, 0xFFFF);
             return "the memory block chain runs past the end of memory: the last block, at " +
                    hex4(b[5].segment) + ", ends above FFFF:000F";
         },
         false},
        {"the program's block lost its signature",
         [](EmulatedMachine& m, const std::vector<BlockInfo>& b) {
             m.poke(b[4].segment, mcb::signature, 0);
             return "the memory block chain is broken: no control block at " +
                    hex4(b[4].segment);
         },
         true},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.description);
        EmulatedMachine machine = new_machine();
        std::ostringstream out, err;
        ASSERT_TRUE(machine.start_program("PROG", {}, out, err));
        const std::vector<BlockInfo> sound = machine.blocks();
        ASSERT_EQ(sound.size(), 6u);
        const std::string message = damage.apply(machine, sound);

        EXPECT_EQ(broken_chain_message([&] { machine.blocks(); }), message);
        const std::string at_end = broken_chain_message([&] { machine.dos_terminate(0); });
        if (damage.program_end_copes) {
            EXPECT_EQ(at_end, "no BrokenChain");
            EXPECT_EQ(machine.exit_code, 0);
        } else {
            EXPECT_EQ(at_end, message);
        }
        // The program's environment, before the damage, is freed either way.
        EXPECT_EQ(peek_word(machine, sound[3].segment, mcb::owner), 0);
        EXPECT_EQ(broken_chain_message([&] { machine.allocate_memory(1, 0x1234, "X"); }),
                  message);
    }
}

}  // namespace
