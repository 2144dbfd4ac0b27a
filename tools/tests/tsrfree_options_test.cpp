/*
 * Checks how TSRFREE reads its command line, through the messages, the exit code and what stays
 * resident. A case table covers options, help and errors on a machine with one program above an
 * unnamed stake; a separate test gives two stake names in one command. Help and errors both exit
 * with 1 and must leave the machine as it was, so the exit code also tells whether a removal is
 * expected.
 */
#include <gtest/gtest.h>

#include "tools/tests/tsrfree_fixture.h"

namespace {

using namespace dosmachine;
using tools_test::messages;
using tools_test::resident_names;
using tools_test::run_tsrfree;
using Names = std::vector<std::string>;

// Compared with the lines after the banner, so the leading empty string is a blank line that the
// utility prints between the banner and the text.
const std::vector<std::string> help_text = {
    "",
    "TSRFREE removes memory-resident programs from memory and restores the",
    "interrupt vectors to their state as found prior to the installation of a STAKE.",
    "TSRFREE manages both normal DOS memory and also Lotus/Intel Expanded Memory.",
    "If WARDEN has been installed, TSRFREE will update the WARDEN data area for the",
    "TSRs released.",
    "",
    "TSRFREE accepts the following command line syntax:",
    "",
    "  TSRFREE [StakeName] [Options]",
    "",
    "Options may be preceded by either / or -. Valid options are as follows:",
    "",
    "  /E         do NOT access EMS memory.",
    "  /K         release memory, but keep the stake in place.",
    "  /S chars   stuff string (<16 chars) into keyboard buffer on exit.",
    "  /?         write this help screen.",
};

struct OptionCase {
    const char* description;
    std::vector<std::string> arguments;
    std::vector<std::string> expected;  // after the banner
    int exit_code;
};

// A stake with one program after it, so that a command line that is
// accepted shows as a removal and one that is refused leaves all in place.
EmulatedMachine staked_machine() {
    EmulatedMachine machine = new_machine();
    place_memory_stake(machine, "");
    install_resident(machine, {"TSRA", 0x100, {0x08}, {}, {}});
    return machine;
}

TEST(TsrfreeOptions, CommandLinesGetTheirMessagesAndExitCodes) {
    const std::string released = "Memory released above last STAKE";
    // The pairs mark the edges: 15 keys are accepted and 16 refused, and "/X" is an error as an
    // option but plain text right after /S. "?" followed by "/X" gives the help, not the error.
    const OptionCase cases[] = {
        {"no arguments", {}, {released}, 0},
        {"/? prints the help", {"/?"}, help_text, 1},
        {"-? prints the help", {"-?"}, help_text, 1},
        {"a word starting with ? prints the help", {"?what"}, help_text, 1},
        {"help wins over a later error", {"?", "/X"}, help_text, 1},
        {"/ alone", {"/"}, {"Missing command option following /"}, 1},
        {"- alone", {"-"}, {"Missing command option following -"}, 1},
        {"two letters", {"/SX"}, {"Unknown command option: /SX"}, 1},
        {"unknown letter", {"-q"}, {"Unknown command option: -q"}, 1},
        {"/S as the last argument", {"/S"}, {"Key string missing"}, 1},
        {"16 keys", {"/S", "ABCDEFGHIJKLMNOP"}, {"No more than 15 keys may be stuffed"}, 1},
        {"15 keys", {"/s", "ABCDEFGHIJKLMNO"}, {released}, 0},
        {"lower-case letters", {"-e", "/k"}, {released}, 0},
        {"the key string may look like an option", {"/S", "/X"}, {released}, 0},
        {"an error after a good option", {"/E", "/Z"}, {"Unknown command option: /Z"}, 1},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.description);
        EmulatedMachine machine = staked_machine();
        const auto tsra_vector = tools_test::vector_of(machine, 0x08);
        const auto result = run_tsrfree(machine, c.arguments);
        // An assertion that stops the test, because lines[0] must not be read from an empty
        // vector.
        ASSERT_FALSE(result.lines.empty());
        EXPECT_EQ(result.lines[0], "TSRFREE 2.9a");
        EXPECT_EQ(messages(result), c.expected);
        EXPECT_EQ(result.exit_code, c.exit_code);
        const bool removed = c.exit_code == 0;
        const Names left = resident_names(machine);
        // Looks for TSRA alone rather than comparing the whole list, since with /k the stake stays
        // while TSRA still goes.
        EXPECT_EQ(std::find(left.begin(), left.end(), "TSRA") == left.end(), removed);
        // TSRA's hook on vector 08h points into its own block, so a changed segment shows that the
        // vector was restored and not just the memory freed.
        EXPECT_EQ(tools_test::vector_of(machine, 0x08).segment == tsra_vector.segment, !removed);
    }
}

TEST(TsrfreeOptions, TheLastStakeNameGivenCounts) {
    EmulatedMachine machine = new_machine();
    place_memory_stake(machine, "LOW");
    install_resident(machine, {"MID", 0x100, {}, {}, {}});
    place_memory_stake(machine, "HIGH");
    install_resident(machine, {"TOP", 0x100, {}, {}, {}});

    // The chain runs LOW, MID, HIGH, TOP. If "high" counted, LOW and MID would remain; as "low"
    // counts, all four go and just DOS's and COMMAND's blocks are left. The lower-case words also
    // show that a name matches whatever its case.
    const auto result = run_tsrfree(machine, {"high", "/E", "low"});

    EXPECT_EQ(messages(result), std::vector<std::string>{"Memory released above last STAKE (LOW)"});
    EXPECT_EQ(resident_names(machine), (std::vector<std::string>{"SD", "COMMAND"}));
}

}  // namespace
