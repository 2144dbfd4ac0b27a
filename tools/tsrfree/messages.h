// Every text tsrfree prints, and the one way a run ends early.
#pragma once

#include <initializer_list>
#include <string_view>

#include "tools/dosmachine/dos_machine.h"

namespace tsrfree {

namespace text {
inline constexpr std::string_view banner = "TSRFREE 2.9a";
// Ends in a space because the argument is joined on: a lone / prints "Missing command option
// following /".
inline constexpr std::string_view missing_option = "Missing command option following ";
inline constexpr std::string_view unknown_option = "Unknown command option: ";
inline constexpr std::string_view key_string_missing = "Key string missing";
// The number is spelled out here, so it must change together with max_keys in options.cpp.
inline constexpr std::string_view too_many_keys = "No more than 15 keys may be stuffed";
inline constexpr std::string_view corrupted_chain = "Corrupted allocation chain or program error....";
inline constexpr std::string_view no_stake = "No matching staker found, or protected staker encountered.";
inline constexpr std::string_view unknown_machine =
    "Error:  Can't tell if the STAKE is for IBM PC or NEC PC-9800 Series.";
inline constexpr std::string_view reboot = "Memory may be a mess... Please reboot";
inline constexpr std::string_view nec_machine = "(NEC PC-9800 Series)";
inline constexpr std::string_view batch_file_1 = "Memory space for TSRs installed prior to batch file";
inline constexpr std::string_view batch_file_2 = "will not be released until batch file completes.";
// free_blocks adds the segment as four hex digits, giving for example "Could not release block at
// segment 1235".
inline constexpr std::string_view cannot_release = "Could not release block at segment ";
inline constexpr std::string_view ems_not_responding = "EMS device not responding";
inline constexpr std::string_view ems_over_capacity =
    "EMS process count exceeds capacity of TSRFREE - no action taken";
inline constexpr std::string_view ems_failed = "Program error or EMS device not responding";
inline constexpr std::string_view ems_reboot = "EMS memory may be a mess... Please reboot";
inline constexpr std::string_view released = "Memory released above last STAKE";
// Starts with a space because the decimal byte count goes in front, as in "512 bytes temporarily
// trapped until batch file completes".
inline constexpr std::string_view trapped_bytes = " bytes temporarily trapped until batch file completes";
}  // namespace text

// Thrown once the lines saying why have been printed; the run then ends
// with exit code 1.
struct RunEnded {};

// Never returns, which lets callers use a value straight after testing it: remove_above_stake
// dereferences the stake with no else branch. The lines are views, so temporaries built in the
// call itself live long enough.
[[noreturn]] void end_run(dosmachine::DosMachine& machine,
                          std::initializer_list<std::string_view> lines);

}  // namespace tsrfree
