/*
 * Checks how tsrfree finds the stake to remove and how it walks the DOS memory chain to get there.
 * The search tests build a row of programs and stakes, run tsrfree with or without a name, and
 * judge its choice by what is left: the chosen stake and what lies above it go, what lies below
 * stays. The chain tests damage or fill up the chain instead and expect either a normal removal or
 * a stop with the corrupted-chain message.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

#include "tools/dosmachine/resident_layouts.h"
#include "tools/tests/tsrfree_fixture.h"

namespace {

using namespace dosmachine;
using tools_test::messages;
using tools_test::resident_names;
using tools_test::run_tsrfree;
using Names = std::vector<std::string>;
using Lines = std::vector<std::string>;

const std::string released = "Memory released above last STAKE";
const std::string no_stake = "No matching staker found, or protected staker encountered.";
const std::string corrupted = "Corrupted allocation chain or program error....";

// Supplies an empty host directory as the emulated disk for the stake files. Its name differs from
// that of the removal tests, so the two do not share files even within one process.
class TsrfreeSearch : public ::testing::Test {
protected:
    void SetUp() override {
        disk_ = std::filesystem::temp_directory_path() /
                ("tsrfree_search_" + std::to_string(::getpid()));
        std::filesystem::create_directories(disk_);
    }
    void TearDown() override { std::filesystem::remove_all(disk_); }

    EmulatedMachine machine_with_disk() {
        EmulatedMachine machine = new_machine();
        machine.disk = disk_;
        return machine;
    }

    std::filesystem::path disk_;
};

// Hooks no vectors or interrupt lines and takes no EMS pages, so the cases turn on the order of
// blocks in memory.
void program(EmulatedMachine& machine, const char* name) {
    install_resident(machine, {name, 0x100, {}, {}, {}});
}

// In each row, build sets up the memory, arguments go to tsrfree, and left names the residents
// that must remain, from low memory to high.
struct SearchCase {
    const char* description;
    std::function<void(EmulatedMachine&)> build;
    std::vector<std::string> arguments;
    Lines expected;
    Names left;
};

TEST_F(TsrfreeSearch, FindsTheRightStakeOrNone) {
    // Later installs land higher in memory, so a search from the top down meets HIGH before LOW.
    const auto two_memory_stakes = [](EmulatedMachine& m) {
        program(m, "EARLY");
        place_memory_stake(m, "LOW");
        program(m, "MID");
        place_memory_stake(m, "HIGH");
        program(m, "TOP");
    };
    const auto memory_then_file_stake = [](EmulatedMachine& m) {
        program(m, "EARLY");
        place_memory_stake(m, "MEM");
        program(m, "MID");
        place_file_stake(m, "C:\\STATE.STK");
        program(m, "TOP");
    };
    // LOW exists here but may not be reached, because !KEEP lies above it. The one request that
    // succeeds is the full name with its exclamation mark.
    const auto protected_on_top = [](EmulatedMachine& m) {
        program(m, "EARLY");
        place_memory_stake(m, "LOW");
        program(m, "MID");
        place_memory_stake(m, "!KEEP");
        program(m, "TOP");
    };
    const Names all_of_two = {"SD", "COMMAND", "EARLY", "STAKE", "MID", "STAKE", "TOP"};
    const Names all_of_file = {"SD", "COMMAND", "EARLY", "STAKE", "MID", "FSTAKE", "TOP"};
    // Where no stake is found, left equals the whole layout: a failed search must not free
    // anything. With a file stake on top and no name given, MEM is chosen, and FSTAKE goes as one
    // of the programs above it.
    const SearchCase cases[] = {
        {"no name: the topmost memory stake", two_memory_stakes, {}, {released},
         {"SD", "COMMAND", "EARLY", "STAKE", "MID"}},
        {"a lower stake by name, in any case", two_memory_stakes, {"low"},
         {released + " (LOW)"}, {"SD", "COMMAND", "EARLY"}},
        {"a name nobody has", two_memory_stakes, {"NONE"}, {no_stake}, all_of_two},
        {"no name never takes a file stake", memory_then_file_stake, {}, {released},
         {"SD", "COMMAND", "EARLY"}},
        {"a file stake by its file's name", memory_then_file_stake, {"c:\\state.stk"},
         {released + " (C:\\STATE.STK)"}, {"SD", "COMMAND", "EARLY", "STAKE", "MID"}},
        {"a file stake whose file is gone",
         [&](EmulatedMachine& m) {
             memory_then_file_stake(m);
             // The resident FSTAKE still carries the right name, so this case fails at opening the
             // file, not at comparing names.
             std::filesystem::remove(disk_ / "STATE.STK");
         },
         {"C:\\STATE.STK"}, {no_stake}, all_of_file},
        {"a protected stake on top stops a removal without a name", protected_on_top, {},
         {no_stake}, {"SD", "COMMAND", "EARLY", "STAKE", "MID", "STAKE", "TOP"}},
        {"a protected stake is removed by its full name", protected_on_top, {"!keep"},
         {released + " (!KEEP)"}, {"SD", "COMMAND", "EARLY", "STAKE", "MID"}},
        {"a protected stake shields the stakes below it", protected_on_top, {"LOW"},
         {no_stake}, {"SD", "COMMAND", "EARLY", "STAKE", "MID", "STAKE", "TOP"}},
        {"a protected stake without its '!' is not it", protected_on_top, {"KEEP"},
         {no_stake}, {"SD", "COMMAND", "EARLY", "STAKE", "MID", "STAKE", "TOP"}},
        {"a stake of the protected kind stops every search",
         [](EmulatedMachine& m) {
             place_memory_stake(m, "LOW");
             program(m, "MID");
             place_protected_stake(m);
             program(m, "TOP");
         },
         {"LOW"}, {no_stake}, {"SD", "COMMAND", "STAKE", "MID", "STAKE", "TOP"}},
        {"blanks and tabs around a stake's name",
         [](EmulatedMachine& m) {
             // Has to be reduced to SPACED, both for the comparison and for the message.
             place_memory_stake(m, "\t Spaced  \t");
             program(m, "TOP");
         },
         {"SPACED"}, {released + " (SPACED)"}, {"SD", "COMMAND"}},
        {"a machine with nothing resident", [](EmulatedMachine&) {}, {}, {no_stake},
         {"SD", "COMMAND"}},
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.description);
        EmulatedMachine machine = machine_with_disk();
        c.build(machine);
        const auto result = run_tsrfree(machine, c.arguments);
        EXPECT_EQ(messages(result), c.expected);
        EXPECT_EQ(result.exit_code, c.expected[0] == no_stake ? 1 : 0);
        EXPECT_EQ(resident_names(machine), c.left);
        // Empties the disk so that a stake file left by one case cannot be opened in the next.
        std::filesystem::remove_all(disk_);
        std::filesystem::create_directories(disk_);
    }
}

// The chain walk: a start pointer that is a little off is crept past one
// paragraph at a time; a broken chain or one longer than the table stops.
TEST_F(TsrfreeSearch, WalksTheChainOrStopsOnABrokenOne) {
    {
        SCOPED_TRACE("start two paragraphs early, on bytes that look like blocks");
        EmulatedMachine machine = new_machine();
        place_memory_stake(machine, "");
        program(machine, "TOP");
        const auto result = run_tsrfree(machine, {}, [](EmulatedMachine& m) {
            const uint16_t first = m.first_block();
            // Size 4 gives the fakes the successors first - 2 + 4 + 1 = first + 3 and first - 1 +
            // 4 + 1 = first + 4. No block starts there, so the walk rejects each fake and moves on
            // one paragraph until it reaches the real first block.
            for (const uint16_t fake : {uint16_t(first - 2), uint16_t(first - 1)}) {
                m.poke(fake, mcb::signature, mcb::not_last);
                poke_word(m, fake, mcb::size, 0x0004);  // successor inside DOS's block
            }
            // DOS keeps the segment of the first block in the word just before the list of lists,
            // hence the offset minus 2.
            poke_word(m, m.state.list_of_lists.segment,
                      static_cast<uint16_t>(m.state.list_of_lists.offset - 2),
                      static_cast<uint16_t>(first - 2));
        });
        EXPECT_EQ(messages(result), Lines{released});
        EXPECT_EQ(result.exit_code, 0);
    }
    struct Broken {
        const char* description;
        std::function<void(EmulatedMachine&)> damage;
    };
    // A block's header sits one paragraph below its prefix, hence the minus 1. In the first case
    // blocks are already recorded when the bad successor is met, so the walk does not creep. In
    // the second the table is still empty, and a last block is not accepted as the first one.
    const Broken broken[] = {
        {"a block in the middle lost its signature",
         [](EmulatedMachine& m) { m.poke(resident_prefix(m, "TOP") - 1, 0, 'Q'); }},
        {"the first block says it is the last",
         [](EmulatedMachine& m) { m.poke(m.first_block(), 0, mcb::last); }},
    };
    for (const Broken& b : broken) {
        SCOPED_TRACE(b.description);
        EmulatedMachine machine = new_machine();
        place_memory_stake(machine, "");
        program(machine, "TOP");
        const auto before = tools_test::vector_table(machine);
        const auto result = run_tsrfree(machine, {}, b.damage);
        EXPECT_EQ(messages(result), Lines{corrupted});
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(tools_test::vector_table(machine), before);
    }
}

TEST_F(TsrfreeSearch, TheBlockTableHoldsAtMost128Blocks) {
    for (const std::size_t blocks_at_run : {std::size_t{128}, std::size_t{129}}) {
        SCOPED_TRACE(blocks_at_run);
        EmulatedMachine machine = new_machine();
        place_memory_stake(machine, "");
        const uint16_t filler = install_resident(machine, {"FILLER", 0x10, {}, {}, {}});
        // Loading tsrfree adds its two blocks to the chain.
        while (machine.blocks().size() + 2 < blocks_at_run) {
            // Pads the chain to 126 or 127 blocks, which tsrfree's own two raise to 128 or 129. A
            // failed allocation must end the test, as the loop would otherwise never finish.
            ASSERT_TRUE(machine.allocate_memory(1, filler, "FILLER"));
        }
        const auto result = run_tsrfree(machine, {});
        if (blocks_at_run == 128) {
            EXPECT_EQ(messages(result), Lines{released});
            EXPECT_EQ(resident_names(machine), (Names{"SD", "COMMAND"}));
        } else {
            EXPECT_EQ(messages(result), Lines{corrupted});
            EXPECT_EQ(result.exit_code, 1);
            // FILLER still being on top shows that the overflow was noticed before its blocks were
            // freed.
            EXPECT_EQ(resident_names(machine).back(), "FILLER");
        }
    }
}

}  // namespace
