/*
 * Checks what TSRFREE does to expanded memory and to the BIOS keyboard buffer. The tests build a
 * machine with a stake, run the utility through the fixture, then compare its messages and the
 * state it leaves. The EMS cases compare handle numbers before and after the run; the keyboard
 * cases set the buffer's head and tail by hand and read the keys back from the ring.
 */
#include <gtest/gtest.h>

#include <functional>

#include "tools/tests/tsrfree_fixture.h"

namespace {

using namespace dosmachine;
using tools_test::messages;
using tools_test::run_tsrfree;
using Lines = std::vector<std::string>;
using Handles = std::vector<uint16_t>;

const std::string released = "Memory released above last STAKE";

Handles handle_numbers(const EmulatedMachine& machine) {
    Handles numbers;
    for (const EmsHandlePages& handle : machine.state.ems.handles) {
        numbers.push_back(handle.handle);
    }
    return numbers;
}

// One run against a machine whose EMS handles 0 and 1 are older than the stake. Handles taken
// later start at 2, so 30 of them make 32 current handles and 31 make 33, the two sides of the
// utility's limit.
struct EmsCase {
    const char* description;
    uint16_t handles_after_stake;  // allocated by programs after the stake
    std::vector<std::string> arguments;
    std::function<void(EmulatedMachine&)> fault;
    Lines expected;
    int exit_code;
    bool freed;  // whether the handles after the stake are gone
};

// Handle 0 and handle 1 exist when the stake is made; the programs after it
// take more.
TEST(TsrfreeEms, FreesTheHandlesTakenSinceTheStake) {
    const auto none = [](EmulatedMachine&) {};
    const EmsCase cases[] = {
        {"two handles after the stake", 2, {}, none, {released}, 0, true},
        {"/E leaves EMS alone", 2, {"/e"}, none, {released}, 0, false},
        {"a driver that does not answer", 2, {},
         [](EmulatedMachine& m) { m.faults.ems_unresponsive = true; },
         {"EMS device not responding", released}, 0, false},
        {"exactly 32 current handles", 30, {}, none, {released}, 0, true},
        {"33 current handles", 31, {}, none,
         {"EMS process count exceeds capacity of TSRFREE - no action taken", released}, 0, false},
        {"a handle the driver will not free", 2, {},
         [](EmulatedMachine& m) { m.faults.ems_refused_handles.insert(3); },
         {"Program error or EMS device not responding",
          "EMS memory may be a mess... Please reboot"},
         1, false},
    };
    for (const EmsCase& c : cases) {
        SCOPED_TRACE(c.description);
        // 512 pages leave room for the largest case: 4 pages for EARLY and one for each of up to
        // 31 later handles.
        EmulatedMachine machine = new_machine(MachineKind::ibm, 512);
        install_resident(machine, {"EARLY", 0x100, {}, {}, {4}});
        place_memory_stake(machine, "");
        install_resident(machine, {"TSRA", 0x100, {}, {}, std::vector<uint16_t>(c.handles_after_stake, 1)});
        // Taken before the fault is set, so the list shows what the programs allocated. The faults
        // too come after the installs, which therefore work normally.
        const Handles before = handle_numbers(machine);
        c.fault(machine);

        const auto result = run_tsrfree(machine, c.arguments);

        EXPECT_EQ(messages(result), c.expected);
        EXPECT_EQ(result.exit_code, c.exit_code);
        if (c.freed) {
            // Handle 1 must survive although a program owns it, because EARLY took it before the
            // stake was made.
            EXPECT_EQ(handle_numbers(machine), (Handles{0, 1}));
        } else if (c.exit_code == 0) {
            EXPECT_EQ(handle_numbers(machine), before);
        } else {
            // The driver gave up at handle 3; handle 2 had gone already.
            EXPECT_EQ(handle_numbers(machine), (Handles{0, 1, 3}));
        }
    }
}

TEST(TsrfreeEms, WithoutAnEmsDriverNothingIsSaidAboutEms) {
    EmulatedMachine machine = new_machine();
    place_memory_stake(machine, "");
    install_resident(machine, {"TSRA", 0x100, {0x08}, {}, {}});
    const auto result = run_tsrfree(machine, {});
    EXPECT_EQ(messages(result), Lines{released});
    EXPECT_EQ(result.exit_code, 0);
}

struct KeyCase {
    const char* description;
    uint16_t head;
    std::string pending;  // keys waiting in the buffer before the run
    std::string keys;
    std::string expected;  // what the buffer holds afterwards, head to tail
};

// Reads the keys from head to tail without moving either. The ring is the sixteen words at
// 0040:001E to 0040:003C, and the word after 3C is 1E again. Equal pointers mean an empty buffer,
// so it holds at most 15 keys. The walk stops only on meeting the tail, which must therefore be an
// even offset inside the ring.
std::string buffered_keys(const EmulatedMachine& machine) {
    std::string keys;
    const uint16_t tail = peek_word(machine, 0x40, 0x1C);
    for (uint16_t at = peek_word(machine, 0x40, 0x1A); at != tail;
         at = at == 0x3C ? 0x1E : static_cast<uint16_t>(at + 2)) {
        EXPECT_EQ(machine.peek(0x40, static_cast<uint16_t>(at + 1)), 0);  // no scan codes
        keys += static_cast<char>(machine.peek(0x40, at));
    }
    return keys;
}

// From head 38, "abcd" and its carriage return go to 38, 3A, 3C, 1E and 20, leaving the tail at
// 22. Fifteen keys from head 30 end at 2C with the tail at 2E, one word behind the head, so no
// carriage return fits.
TEST(TsrfreeKeys, StuffsTheKeysIntoAnEmptiedBufferAndDropsWhatDoesNotFit) {
    const KeyCase cases[] = {
        {"at the start of the buffer", 0x1E, "", "dir", "dir\r"},
        {"wrapping from the end to the start", 0x38, "", "abcd", "abcd\r"},
        {"keys waiting are thrown away first", 0x24, "xyz", "q", "q\r"},
        {"15 keys fill the buffer: the carriage return is dropped", 0x30, "",
         "ABCDEFGHIJKLMNO", "ABCDEFGHIJKLMNO"},
        {"a full buffer drops the carriage return wherever it starts", 0x1E, "",
         "123456789012345", "123456789012345"},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.description);
        EmulatedMachine machine = new_machine();
        place_memory_stake(machine, "");
        // Lays down the waiting keys as a typist would have left them: "xyz" from head 24 fills
        // 24, 26 and 28 and puts the tail at 2A.
        uint16_t tail = c.head;
        for (const char key : c.pending) {
            poke_word(machine, 0x40, tail, static_cast<uint8_t>(key));
            tail = tail == 0x3C ? 0x1E : static_cast<uint16_t>(tail + 2);
        }
        poke_word(machine, 0x40, 0x1A, c.head);
        poke_word(machine, 0x40, 0x1C, tail);

        const auto result = run_tsrfree(machine, {"/S", c.keys});

        EXPECT_EQ(messages(result), Lines{released});
        // The head must stay where it was: the waiting keys are dropped by starting again at the
        // head, so "q" replaces "x" at 24.
        EXPECT_EQ(peek_word(machine, 0x40, 0x1A), c.head);
        EXPECT_EQ(buffered_keys(machine), c.expected);
    }
}

TEST(TsrfreeKeys, NoKeysAreStuffedOnANecMachine) {
    EmulatedMachine machine = new_machine(MachineKind::nec);
    place_memory_stake(machine, "");
    // 0x24 bytes from 1A reach through 3D, which takes in the head, the tail and all sixteen key
    // words, so a change to any of them shows.
    const auto keyboard_area = peek_bytes(machine, 0x40, 0x1A, 0x24);

    const auto result = run_tsrfree(machine, {"/S", "dir"});

    EXPECT_EQ(messages(result), (Lines{"(NEC PC-9800 Series)", released}));
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(peek_bytes(machine, 0x40, 0x1A, 0x24), keyboard_area);
}

}  // namespace
