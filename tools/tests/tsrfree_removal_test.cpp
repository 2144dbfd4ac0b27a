/*
 * Runs tsrfree against an emulated DOS machine and checks what a removal puts back, frees and
 * leaves alone. A typical test snapshots the state, places a stake, installs programs that disturb
 * that state, calls run_tsrfree and compares the machine with the snapshot. The order matters: a
 * snapshot taken after a later program was loaded would hold that program's changes. Runs that
 * must stop early are compared with a snapshot taken just before the run instead.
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
using tools_test::vector_table;
using Names = std::vector<std::string>;
using Lines = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;
using Kind = MachineEvent::Kind;

const std::string released = "Memory released above last STAKE";

// Offsets count from segment 0x40, the BIOS data area, so offset 0xA8 is linear address 0x400 +
// 0xA8 = 0x4A8, the form used in the event log.
Bytes bios_bytes(const EmulatedMachine& machine, uint16_t offset, std::size_t count) {
    return peek_bytes(machine, 0x40, offset, count);
}

// The length counts bytes, not records: warden_list passes it on as the number of bytes to read,
// so three 8-byte records give 24.
uint16_t warden_length(const EmulatedMachine& machine, uint16_t warden) {
    return peek_word(machine, warden, warden_layout::list_length);
}

Bytes warden_list(const EmulatedMachine& machine, uint16_t warden) {
    return peek_bytes(machine, warden, warden_layout::records, warden_length(machine, warden));
}

// The whole chain: programs before and after a memory stake, WARDEN
// tracking them, EMS handles on both sides; everything after the stake goes.
TEST(TsrfreeRemoval, FreesTheProgramsAfterAMemoryStakeAndPutsTheMachineBack) {
    EmulatedMachine machine = new_machine(MachineKind::ibm, 64);
    install_resident(machine, {"EARLY", 0x100, {0x1C}, {1}, {3}});
    const uint16_t warden = install_warden(machine);
    install_resident(machine, {"KEEPER", 0x80, {0x28}, {}, {}});
    // These snapshots come after EARLY, WARDEN and KEEPER but before the stake, so they include
    // the hooks of programs that stay. Resetting the machine to its bare state would not match
    // them.
    const Bytes warden_records_at_stake = warden_list(machine, warden);
    const Bytes vectors_at_stake = vector_table(machine);
    const Bytes bios_a8_at_stake = bios_bytes(machine, 0xA8, 8);
    const Bytes bios_f0_at_stake = bios_bytes(machine, 0xF0, 16);
    const uint8_t master_at_stake = machine.state.port_values.at(0x21);
    const uint8_t slave_at_stake = machine.state.port_values.at(0xA1);
    const uint16_t command = machine.state.current_psp;

    place_memory_stake(machine, "");
    install_resident(machine, {"TSRA", 0x200, {0x08, 0x24}, {3, 12}, {4}});
    // EARLY hooks 0x1C too, so the removal must bring back EARLY's handler, not the one from
    // before it. The two EMS allocations check that freeing does not stop at a program's first
    // handle.
    install_resident(machine, {"TSRB", 0x100, {0x21, 0x23, 0x1C}, {}, {2, 2}});
    poke_bytes(machine, 0x40, 0xA8, Bytes{1, 2, 3, 4, 5, 6, 7, 8});
    poke_bytes(machine, 0x40, 0xF0, Bytes(16, 0xEE));
    // Without these three differences the comparisons after the run would pass even if nothing had
    // been restored.
    ASSERT_NE(vector_table(machine), vectors_at_stake);
    ASSERT_NE(machine.state.port_values.at(0xA1), slave_at_stake);
    ASSERT_GT(warden_length(machine, warden), warden_records_at_stake.size());

    const auto result = run_tsrfree(machine, {});

    EXPECT_EQ(result.lines, (Lines{"TSRFREE 2.9a", released}));
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(resident_names(machine), (Names{"SD", "COMMAND", "EARLY", "WARDEN", "KEEPER"}));
    // Vectors 22h-24h too, which DOS took back from tsrfree's prefix at exit.
    EXPECT_EQ(vector_table(machine), vectors_at_stake);
    EXPECT_EQ(bios_bytes(machine, 0xA8, 8), bios_a8_at_stake);
    EXPECT_EQ(bios_bytes(machine, 0xF0, 16), bios_f0_at_stake);
    // Exactly two port writes, slave first. The size is asserted because the indexing below would
    // run past the end of a shorter log.
    ASSERT_EQ(machine.state.port_log.size(), 2u);
    EXPECT_EQ(machine.state.port_log[0].port, 0xA1);
    EXPECT_EQ(machine.state.port_log[0].value, slave_at_stake);
    EXPECT_EQ(machine.state.port_log[1].port, 0x21);
    EXPECT_EQ(machine.state.port_log[1].value, master_at_stake);
    EXPECT_EQ(warden_list(machine, warden), warden_records_at_stake);
    // WARDEN keeps its own copy of the vector table, 256 vectors of 4 bytes = 1024 bytes. It has
    // to follow the restored table, or it would still describe hooks of programs that are gone.
    EXPECT_EQ(peek_bytes(machine, warden, warden_layout::vector_copy, 1024), vectors_at_stake);
    ASSERT_EQ(machine.state.ems.handles.size(), 2u);
    EXPECT_EQ(machine.state.ems.handles[0].handle, 0);
    EXPECT_EQ(machine.state.ems.handles[1].handle, 1);
    EXPECT_EQ(machine.state.ems.handles[1].pages, 3);
    EXPECT_EQ(machine.state.current_psp, command);
}

// Nothing is written before interrupts go off; the table, the BIOS areas,
// the masks (slave first) and the parent field are written with them off,
// and the exit vectors are copied into the prefix afterwards.
TEST(TsrfreeRemoval, RestoresWithInterruptsOffInOrder) {
    struct OrderCase {
        MachineKind kind;
        uint16_t slave_port;
        uint16_t master_port;
        Lines expected;
    };
    const OrderCase cases[] = {
        {MachineKind::ibm, 0xA1, 0x21, {released}},
        {MachineKind::nec, 0x0A, 0x02, {"(NEC PC-9800 Series)", released}},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(static_cast<char>(c.kind));
        EmulatedMachine machine = new_machine(c.kind);
        place_memory_stake(machine, "");
        install_resident(machine, {"TSRA", 0x100, {0x08}, {2, 9}, {}});
        // 0xA8 + 0x58 = 0x100, so this one range spans both areas restored on an IBM machine, 0xA8
        // to 0xAF and 0xF0 to 0xFF.
        const Bytes bios_before = bios_bytes(machine, 0xA8, 0x58);

        const auto result = run_tsrfree(machine, {"/S", "x"});

        EXPECT_EQ(messages(result), c.expected);
        // Events carry linear addresses, and a real-mode segment times 16 gives one: a prefix at
        // segment 0x1234 starts at 0x12340.
        const uint32_t own = uint32_t{result.own_psp} << 4;
        std::vector<MachineEvent> expected = {{Kind::interrupts_off, 0, 0},
                                              {Kind::memory_write, 0, 1024}};
        if (c.kind == MachineKind::ibm) {
            expected.push_back({Kind::memory_write, 0x4A8, 8});
            expected.push_back({Kind::memory_write, 0x4F0, 16});
        }
        expected.push_back({Kind::port_write, c.slave_port, 0x9D});
        expected.push_back({Kind::port_write, c.master_port, 0xB8});
        expected.push_back({Kind::memory_write, own + 0x16, 2});
        expected.push_back({Kind::interrupts_on, 0, 0});
        // The exit vectors 22h to 24h take 3 x 4 = 12 bytes. DOS reloads them from the prefix when
        // a program ends, so without this copy the exit would overwrite the restored vectors with
        // those from tsrfree's start.
        expected.push_back({Kind::memory_write, own + 0x0A, 12});
        // Has to hold before the comparison, as begin() + expected.size() would pass the end of a
        // shorter log. Further events may follow on an IBM machine, so just the leading part is
        // compared.
        ASSERT_GE(machine.events.size(), expected.size());
        EXPECT_EQ(std::vector<MachineEvent>(machine.events.begin(),
                                            machine.events.begin() + expected.size()),
                  expected);
        if (c.kind == MachineKind::nec) {
            // No BIOS area and no keyboard buffer of the IBM kind are touched.
            EXPECT_EQ(bios_bytes(machine, 0xA8, 0x58), bios_before);
            EXPECT_EQ(machine.events.size(), expected.size());
        }
    }
}

// Gives each test a real host directory as the emulated disk. The process id in its name keeps
// test processes that run at the same time apart.
class TsrfreeWithDisk : public ::testing::Test {
protected:
    void SetUp() override {
        disk_ = std::filesystem::temp_directory_path() /
                ("tsrfree_removal_" + std::to_string(::getpid()));
        std::filesystem::create_directories(disk_);
    }
    void TearDown() override { std::filesystem::remove_all(disk_); }

    EmulatedMachine machine_with_disk(MachineKind kind = MachineKind::ibm) {
        EmulatedMachine machine = new_machine(kind);
        machine.disk = disk_;
        return machine;
    }

    std::filesystem::path disk_;
};

// EARLY and TSRA share vector 0x09, so the table saved in the file must bring back EARLY's handler
// in both runs, whether the file is then consumed or kept.
TEST_F(TsrfreeWithDisk, AFileStakeRestoresFromItsFileAndConsumesItUnlessKept) {
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "/K" : "no /K");
        EmulatedMachine machine = machine_with_disk();
        install_resident(machine, {"EARLY", 0x100, {0x09}, {}, {}});
        const Bytes vectors_at_stake = vector_table(machine);
        place_file_stake(machine, "STATE.STK");
        install_resident(machine, {"TSRA", 0x100, {0x08, 0x09}, {}, {}});

        const auto result = run_tsrfree(machine, keep ? Lines{"state.stk", "/K"} : Lines{"state.stk"});

        EXPECT_EQ(messages(result), Lines{released + " (STATE.STK)"});
        EXPECT_EQ(vector_table(machine), vectors_at_stake);
        // The file and the resident FSTAKE stay or go together: an FSTAKE without its file could
        // not be found by a later search.
        EXPECT_EQ(std::filesystem::exists(disk_ / "STATE.STK"), keep);
        EXPECT_EQ(resident_names(machine),
                  (keep ? Names{"SD", "COMMAND", "EARLY", "FSTAKE"} : Names{"SD", "COMMAND", "EARLY"}));
    }
}

// The file must be read in full before the machine is first changed. A file lacking just its last
// byte shows this: restoring vectors while still reading would have altered them by then.
TEST_F(TsrfreeWithDisk, AStakeFileCutShortEndsWithTheInputErrorAndChangesNothing) {
    EmulatedMachine machine = machine_with_disk();
    machine.state.ems = {true, 16, {{0, 0}, {1, 2}}};  // the record carries two EMS entries
    place_file_stake(machine, "STATE.STK");
    install_resident(machine, {"TSRA", 0x100, {0x08}, {}, {}});
    const auto full_size = std::filesystem::file_size(disk_ / "STATE.STK");
    const Bytes vectors_before = vector_table(machine);

    // The longer cut comes first, so each resize shortens the file; growing it again would pad it
    // with zero bytes. Both runs share one machine, which works because a failed run must leave it
    // unchanged.
    for (const auto cut : {full_size - 1, uintmax_t{1000}}) {
        SCOPED_TRACE(cut);
        std::filesystem::resize_file(disk_ / "STATE.STK", cut);
        const auto result = run_tsrfree(machine, {"STATE.STK"});
        EXPECT_EQ(messages(result), Lines{});
        EXPECT_EQ(result.errors, "Disk read error on STATE.STK\n");
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_TRUE(std::filesystem::exists(disk_ / "STATE.STK"));
        EXPECT_EQ(vector_table(machine), vectors_before);
        EXPECT_EQ(resident_names(machine).back(), "TSRA");
    }
}

// /K keeps the stake's own blocks, and the stake can be used again.
TEST(TsrfreeRemoval, AKeptMemoryStakeStaysForTheNextRemoval) {
    EmulatedMachine machine = new_machine();
    const Bytes vectors_at_stake = vector_table(machine);
    place_memory_stake(machine, "AGAIN");
    install_resident(machine, {"TSRA", 0x100, {0x08}, {}, {}});

    // The stake's saved record must survive this run, because the second run restores the vectors
    // from it.
    auto result = run_tsrfree(machine, {"-K"});
    EXPECT_EQ(messages(result), Lines{released});
    EXPECT_EQ(resident_names(machine), (Names{"SD", "COMMAND", "STAKE"}));

    install_resident(machine, {"TSRB", 0x100, {0x09}, {}, {}});
    result = run_tsrfree(machine, {"again"});
    EXPECT_EQ(messages(result), Lines{released + " (AGAIN)"});
    EXPECT_EQ(resident_names(machine), (Names{"SD", "COMMAND"}));
    EXPECT_EQ(vector_table(machine), vectors_at_stake);
}

// A program loaded after the stake may sit partly in a hole below it: its
// blocks there go too, while the blocks of older programs stay.
TEST(TsrfreeRemoval, FreesBlocksBelowTheStakeOwnedByLaterPrograms) {
    EmulatedMachine machine = new_machine();
    install_resident(machine, {"EARLY", 0x100, {}, {}, {}});
    // Two programs that gave back their environments, leaving two holes.
    const uint16_t gone1 = install_resident(machine, {"GONE1", 0x100, {}, {}, {}});
    const uint16_t gone2 = install_resident(machine, {"GONE2", 0x100, {}, {}, {}});
    // Frees each environment block through the segment stored in the program's prefix. The stake
    // loads before LATE and may take a hole for itself, so a single hole might not be enough.
    for (const uint16_t prefix : {gone1, gone2}) {
        machine.dos_free_memory(peek_word(machine, prefix, psp::environment));
    }
    place_memory_stake(machine, "");
    const uint16_t late = install_resident(machine, {"LATE", 0x100, {}, {}, {}});
    const uint16_t late_environment = peek_word(machine, late, psp::environment);
    // Checks the setup: with LATE's environment above the stake, position alone would decide, and
    // the test would say nothing about ownership.
    ASSERT_LT(late_environment, resident_prefix(machine, "STAKE"));

    const auto result = run_tsrfree(machine, {});

    EXPECT_EQ(messages(result), Lines{released});
    EXPECT_EQ(resident_names(machine), (Names{"SD", "COMMAND", "EARLY", "GONE1", "GONE2"}));
}

// The command interpreter's blocks above the stake stay while its batch file
// runs; the freed memory below them is reported as trapped, and counts past
// 64 KiB.
TEST(TsrfreeRemoval, ReportsMemoryTrappedByARunningBatchFile) {
    EmulatedMachine machine = new_machine();
    place_memory_stake(machine, "");
    // 0x1800 paragraphs are 6144 x 16 = 98304 bytes, more than a 16-bit count can hold.
    install_resident(machine, {"BIG", 0x1800, {0x08}, {}, {}});
    // This block belongs to the command interpreter and is kept. AFTER, above it, is freed as well
    // but does not count as trapped.
    allocate_batch_block(machine, 0x20);
    install_resident(machine, {"AFTER", 0x100, {0x09}, {}, {}});
    // Added up before the run, because STAKE and BIG are no longer in the block list afterwards.
    uint32_t trapped = 0;
    for (const BlockInfo& block : machine.blocks()) {
        if (block.name == "STAKE" || block.name == "BIG") {
            trapped += block.paragraphs * 16u;
        }
    }
    ASSERT_GT(trapped, 0xFFFFu);

    const auto result = run_tsrfree(machine, {});

    EXPECT_EQ(messages(result),
              (Lines{"Memory space for TSRs installed prior to batch file",
                     "will not be released until batch file completes.", "", released,
                     std::to_string(trapped) + " bytes temporarily trapped until batch file completes"}));
    // Code 1 is expected although the removal went through, so this code alone does not mean that
    // nothing was freed.
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(resident_names(machine), (Names{"SD", "COMMAND", "COMMAND"}));
}

// WARDEN's list loses the groups of programs that go, and of programs that
// no longer own any block; records before the first group stay.
TEST(TsrfreeRemoval, KeepsOnlyTheWardenGroupsOfProgramsThatStay) {
    EmulatedMachine machine = new_machine();
    const uint16_t warden = install_warden(machine);
    const uint16_t early = install_resident(machine, {"EARLY", 0x100, {}, {}, {}});
    place_memory_stake(machine, "");
    const uint16_t tsra = install_resident(machine, {"TSRA", 0x100, {}, {}, {}});
    // Packs four words into an 8-byte record, low byte first: 0x0100 becomes 00 01.
    const auto record = [](uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
        return Bytes{uint8_t(a), uint8_t(a >> 8), uint8_t(b), uint8_t(b >> 8),
                     uint8_t(c), uint8_t(c >> 8), uint8_t(d), uint8_t(d >> 8)};
    };
    const auto join = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& part : parts) {
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    };
    // A group starts with a record whose first word is 0xFFFF and whose second is the program's
    // prefix, and runs up to the next such record. This record comes before the first group and so
    // belongs to no program.
    const Bytes loose = record(0x0001, 0x0002, 0x0003, 0x0004);
    const Bytes early_group = join({record(0xFFFF, early, 0x100, 0), record(0x1C, 0, 0x10, 0xF000)});
    // No block is owned by 0x7777, so this group must go although its program was not loaded after
    // the stake.
    const Bytes orphan_group = join({record(0xFFFF, 0x7777, 0x40, 0), record(0x2F, 0, 0x20, 0xF000)});
    const Bytes tsra_group = join({record(0xFFFF, tsra, 0x100, 0), record(0x08, 0, 0x30, 0xF000)});
    const Bytes list = join({loose, early_group, orphan_group, tsra_group});
    // Replaces the list WARDEN already has, and so comes after the last install, which could
    // append records. The new length is 8 + 3 x 16 = 56 bytes.
    poke_bytes(machine, warden, warden_layout::records, list);
    poke_word(machine, warden, warden_layout::list_length, static_cast<uint16_t>(list.size()));

    const auto result = run_tsrfree(machine, {});

    EXPECT_EQ(messages(result), Lines{released});
    // 8 + 16 = 24 bytes remain, in their old order. The length field must have shrunk too, since
    // warden_list reads as many bytes as it says.
    EXPECT_EQ(warden_list(machine, warden), join({loose, early_group}));
}

TEST(TsrfreeRemoval, AWardenInstalledAfterTheStakeGoesWithoutAnUpdate) {
    EmulatedMachine machine = new_machine();
    place_memory_stake(machine, "");
    const uint16_t warden = install_warden(machine);
    install_resident(machine, {"TSRA", 0x100, {0x08}, {}, {}});
    // Covers WARDEN's memory before it is freed. The block is released with its old contents, so a
    // needless update of the list or vector copy would show in the comparison after the run.
    const Bytes area = peek_bytes(machine, warden, 0, 0xE20);

    const auto result = run_tsrfree(machine, {});

    EXPECT_EQ(messages(result), Lines{released});
    EXPECT_EQ(resident_names(machine), (Names{"SD", "COMMAND"}));
    EXPECT_EQ(peek_bytes(machine, warden, 0, 0xE20), area);
}

// A list of 1024 bytes is still accepted; 1032 is one 8-byte record more. The check has to come
// before the vectors are written, because stopping later would leave the machine half restored.
TEST(TsrfreeRemoval, AWardenListLongerThan1024BytesStopsBeforeAnythingChanges) {
    for (const uint16_t length : {uint16_t{1024}, uint16_t{1032}}) {
        SCOPED_TRACE(length);
        EmulatedMachine machine = new_machine();
        const uint16_t warden = install_warden(machine);
        place_memory_stake(machine, "");
        install_resident(machine, {"TSRA", 0x100, {0x08}, {}, {}});
        poke_word(machine, warden, warden_layout::list_length, length);
        const Bytes vectors_before = vector_table(machine);

        const auto result = run_tsrfree(machine, {});

        if (length == 1024) {
            EXPECT_EQ(messages(result), Lines{released});
            EXPECT_EQ(result.exit_code, 0);
        } else {
            EXPECT_EQ(messages(result), Lines{"Corrupted allocation chain or program error...."});
            EXPECT_EQ(result.exit_code, 1);
            EXPECT_EQ(vector_table(machine), vectors_before);
            EXPECT_EQ(resident_names(machine).back(), "TSRA");
        }
    }
}

// Four digits and the terminating zero fill the 5 chars exactly. Small values are padded, so 0x5A
// becomes 005A.
std::string hex4(uint16_t value) {
    char digits[5];
    std::snprintf(digits, sizeof digits, "%04X", value);
    return digits;
}

struct FailureCase {
    const char* description;
    // Spoils the machine and tells what tsrfree must say about it.
    std::function<Lines(EmulatedMachine&)> spoil;
    bool restored;  // whether the vectors were put back before the failure
};

// The two cases fail at different stages. The machine type is checked before the vectors are
// restored, while blocks are freed afterwards, so a refused free leaves a restored table with a
// block still allocated.
TEST(TsrfreeRemoval, FailuresPrintTheirMessagesAndEndWithCode1) {
    const FailureCase cases[] = {
        {"the stake records an unknown machine type",
         [](EmulatedMachine& m) {
             m.poke(resident_prefix(m, "STAKE"),
                    static_cast<uint16_t>(stake_layout::record + stake_layout::saved::machine_type),
                    'X');
             return Lines{"Error:  Can't tell if the STAKE is for IBM PC or NEC PC-9800 Series.",
                          "Memory may be a mess... Please reboot"};
         },
         false},
        {"DOS refuses to free a block",
         [](EmulatedMachine& m) {
             const uint16_t segment = resident_prefix(m, "TSRA");
             m.faults.refused_frees.insert(segment);
             return Lines{"Could not release block at segment " + hex4(segment),
                          "Memory may be a mess... Please reboot"};
         },
         true},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.description);
        EmulatedMachine machine = new_machine();
        // Taken before TSRA hooks 0x08, while vectors_before is taken after it, so the last check
        // can tell a restored table from an untouched one.
        const Bytes vectors_at_stake = vector_table(machine);
        place_memory_stake(machine, "");
        install_resident(machine, {"TSRA", 0x100, {0x08}, {}, {}});
        const Bytes vectors_before = vector_table(machine);
        const Lines expected = c.spoil(machine);

        const auto result = run_tsrfree(machine, {});

        EXPECT_EQ(messages(result), expected);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(vector_table(machine), c.restored ? vectors_at_stake : vectors_before);
    }
}

}  // namespace
