/*
 * Turns the argument list into an Options value in one pass from left to right. The first argument
 * that asks for help or is in error ends the run through end_run, so whatever follows it is not
 * looked at, and parse_options returns only for a command line it accepted in full.
 */
#include "tools/tsrfree/options.h"

#include <cctype>

#include "tools/tsrfree/messages.h"

namespace tsrfree {

namespace {

constexpr std::size_t max_keys = 15;

[[noreturn]] void end_with_help(dosmachine::DosMachine& machine) {
    end_run(machine,
            {"",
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
             "  /?         write this help screen."});
}

// The joined string is a temporary that lives until end_run has printed it, so the view passed on
// stays valid.
[[noreturn]] void end_with(dosmachine::DosMachine& machine, std::string_view message,
                           std::string_view argument = {}) {
    end_run(machine, {std::string(message) + std::string(argument)});
}

}  // namespace

Options parse_options(dosmachine::DosMachine& machine, const std::vector<std::string>& arguments) {
    Options options;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument.starts_with('?')) {
            end_with_help(machine);
        }
        // Anything without / or - in front is the stake name; with several, the last one wins.
        if (!argument.starts_with('/') && !argument.starts_with('-')) {
            options.stake_name = argument;
            continue;
        }
        if (argument.size() == 1) {
            end_with(machine, text::missing_option, argument);
        }
        if (argument.size() != 2) {
            end_with(machine, text::unknown_option, argument);
        }
        // Letters match in either case. The cast is there because toupper must not be given a
        // negative char.
        switch (std::toupper(static_cast<unsigned char>(argument[1]))) {
        case '?':
            end_with_help(machine);
        case 'E':
            options.use_ems = false;
            break;
        case 'K':
            options.keep_stake = true;
            break;
        case 'S':
            // The keys are the next argument, taken as it stands: /S /K stuffs the text /K and
            // does not set keep_stake.
            if (++i == arguments.size()) {
                end_with(machine, text::key_string_missing);
            }
            if (arguments[i].size() > max_keys) {
                end_with(machine, text::too_many_keys);
            }
            // The carriage return comes on top of the limit, so 15 characters make a string of 16.
            options.keys = arguments[i] + '\r';
            break;
        default:
            end_with(machine, text::unknown_option, argument);
        }
    }
    return options;
}

}  // namespace tsrfree
