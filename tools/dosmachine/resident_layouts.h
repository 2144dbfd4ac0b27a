// Where the resident companions (STAKE, FSTAKE and WARDEN) keep what the
// removal utility reads, inside their program segment prefixes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace stake_layout {

inline constexpr uint16_t kind_signature = 0x60;
inline constexpr std::string_view file_stake = "FS2.9a TSR";
inline constexpr std::string_view protected_stake = "SP2.9a TSR";
inline constexpr uint16_t name = 0x80;  // the command tail: length byte and text
inline constexpr uint16_t memory_stake_signature = 0x103;
inline constexpr std::string_view memory_stake = "S2.9a PARMETER BLOCK FOLLOWS";
inline constexpr uint16_t record = 0x120;  // a memory stake's saved state

// The saved state record, the same in memory and in a stake file.
namespace saved {
inline constexpr std::size_t vectors = 0;
inline constexpr std::size_t vector_bytes = 1024;
inline constexpr std::size_t bios_a8 = 1024;
inline constexpr std::size_t bios_a8_bytes = 8;
inline constexpr std::size_t bios_f0 = 1032;
inline constexpr std::size_t bios_f0_bytes = 16;
inline constexpr std::size_t parent = 1048;
inline constexpr std::size_t machine_type = 1050;
inline constexpr std::size_t slave_mask = 1051;
inline constexpr std::size_t master_mask = 1052;
inline constexpr std::size_t ems_count = 1053;
inline constexpr std::size_t fixed_bytes = 1055;  // the EMS entries follow
inline constexpr std::size_t ems_entry_bytes = 4;
}  // namespace saved

}  // namespace stake_layout

namespace warden_layout {

inline constexpr uint16_t signature = 0x81;
inline constexpr std::string_view signature_text = "TSR WARDENS";
inline constexpr uint16_t list_length = 0x104;
inline constexpr uint16_t records = 0x220;
inline constexpr std::size_t record_bytes = 8;
inline constexpr uint16_t group_start = 0xFFFF;
inline constexpr uint16_t vector_copy = 0xA20;
inline constexpr std::size_t vector_copy_bytes = 1024;

}  // namespace warden_layout
