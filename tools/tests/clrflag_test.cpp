/*
 * Runs CLRFLAG on fresh emulated machines and checks both the flag byte and the machine's event
 * list, so that a stray write elsewhere in memory fails the test as well.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "tools/clrflag/clrflag.h"
#include "tools/dosmachine/machine_builder.h"

namespace {

struct ClrflagCase {
    const char* description;
    uint8_t flag_before;
    std::vector<std::string> arguments;
};

TEST(Clrflag, ClearsTheFlagByteAloneAndExitsZeroWhateverTheArguments) {
    const ClrflagCase cases[] = {
        {"set flag, no arguments", 0x5A, {}},
        {"flag already clear", 0x00, {}},
        {"arguments are ignored", 0xFF, {"/?", "-K", "anything"}},
    };
    for (const ClrflagCase& c : cases) {
        SCOPED_TRACE(c.description);
        dosmachine::EmulatedMachine machine = dosmachine::new_machine();
        machine.poke(0x0050, 0x003F, c.flag_before);  // the same byte as 0000:053F
        std::ostringstream out, err;
        ASSERT_TRUE(machine.start_program("CLRFLAG", c.arguments, out, err));

        clrflag::run_clrflag(machine);

        EXPECT_EQ(machine.exit_code, 0);
        EXPECT_EQ(machine.peek(0, 0x053F), 0);
        EXPECT_EQ(out.str(), "");
        // Nothing else written: the only memory event is the one byte.
        ASSERT_EQ(machine.events.size(), 1u);
        EXPECT_EQ(machine.events[0],
                  (dosmachine::MachineEvent{dosmachine::MachineEvent::Kind::memory_write, 0x53F, 1}));
        EXPECT_TRUE(machine.state.port_log.empty());
    }
}

}  // namespace
