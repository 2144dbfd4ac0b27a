// dosimage: prepares and inspects machine images for tsrfree and clrflag.
#include <charconv>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tools/dosmachine/host_run.h"
#include "tools/dosmachine/machine_builder.h"
#include "tools/dosmachine/machine_image.h"
#include "tools/host_options/host_options.h"

namespace {

using namespace dosmachine;

constexpr const char* usage =
    "usage: dosimage COMMAND IMAGE [ARGUMENTS]\n"
    "  new IMAGE [--nec] [--ems PAGES]   DOS and COMMAND.COM, the rest of memory free\n"
    "  install IMAGE NAME [--paras N] [--hook VECTOR]... [--irq N]... [--ems PAGES]...\n"
    "                                    a resident program\n"
    "  stake IMAGE [NAME]                a memory stake (STAKE)\n"
    "  fstake IMAGE FILE                 a file stake (FSTAKE), its file on the disk\n"
    "  pstake IMAGE                      a stake of the protected kind\n"
    "  warden IMAGE                      WARDEN, recording the programs after it\n"
    "  batch IMAGE [--paras N]           a block COMMAND.COM holds for a batch file\n"
    "  poke IMAGE SEG:OFF BYTE...        bytes (hexadecimal) into memory\n"
    "  peek IMAGE SEG:OFF [COUNT]        bytes from memory, in hexadecimal\n"
    "  show IMAGE                        blocks, vectors, EMS, ports, keyboard, flag\n"
    "Numbers are decimal or 0x-hexadecimal; SEG:OFF and BYTE are hexadecimal,\n"
    "with or without 0x.\n"
    "  --help                            show this help and exit\n"
    "  --version                         show the version and exit\n"
    "See man dosimage.\n";

// The listed names are the options that run() looks up, there without their dashes.
const host_options::Program dosimage_program{
    "dosimage", VEXLO_VERSION, usage, {"--nec", "--ems", "--paras", "--hook", "--irq"}};

// All of the text as digits of the base, at most limit; nullopt otherwise.
std::optional<unsigned> whole_number(std::string_view text, int base, unsigned limit) {
    unsigned value = 0;
    const char* end = text.data() + text.size();
    // from_chars stops at the first character that is no digit of the base, so "12x" leaves stop
    // short of end and is refused. For an unsigned value it accepts no sign, so "-1" fails too,
    // and a value too large for unsigned comes back as an error.
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || error != std::errc{} || stop != end || value > limit) {
        return std::nullopt;
    }
    return value;
}

// A bare "0x" does not count as a prefix; it is then read as digits and refused at the x.
bool has_hex_prefix(std::string_view text) {
    return text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

// Decimal, or hexadecimal after 0x.
uint16_t number(std::string_view text) {
    // "0x100" gives 256 and "100" gives 100, while "FF" without its prefix is refused.
    const auto value = has_hex_prefix(text) ? whole_number(text.substr(2), 16, 0xFFFF)
                                            : whole_number(text, 10, 0xFFFF);
    if (!value) {
        throw std::runtime_error("not a number from 0 to 65535: " + std::string(text));
    }
    return static_cast<uint16_t>(*value);
}

// Hexadecimal, with or without 0x.
uint16_t hex_number(std::string_view text, unsigned limit, const char* what) {
    // Here "10" means 16, unlike in number(). The limit must not exceed 0xFFFF, as the result is
    // cut to 16 bits; what completes the error message.
    const auto value = whole_number(has_hex_prefix(text) ? text.substr(2) : text, 16, limit);
    if (!value) {
        throw std::runtime_error(std::string("not ") + what + ": " + std::string(text));
    }
    return static_cast<uint16_t>(*value);
}

uint8_t byte(std::string_view text) {
    return static_cast<uint8_t>(hex_number(text, 0xFF, "a byte (hexadecimal 00 to FF)"));
}

FarPointer far_pointer(std::string_view text) {
    // Splits at the first colon, so "0040:001A" gives segment 40h and offset 1Ah. A second colon
    // stays in the offset and makes it fail as a number, and so does an empty half.
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) {
        throw std::runtime_error("expected SEG:OFF, got " + std::string(text));
    }
    constexpr const char* word = "a segment or offset (hexadecimal 0 to FFFF)";
    return {hex_number(text.substr(0, colon), 0xFFFF, word),
            hex_number(text.substr(colon + 1), 0xFFFF, word)};
}

// digits is a least width, filled up with zeros; a larger value is not cut. The buffer holds eight
// digits and the terminator, enough for a 32-bit value.
std::string hex(unsigned value, int digits) {
    char text[9];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// Options of the form --name VALUE, each possibly repeated.
std::map<std::string, std::vector<uint16_t>> options(const std::vector<std::string>& words,
                                                     std::size_t from,
                                                     std::vector<std::string>& plain) {
    // Values are kept in the order given under the name without its dashes, and other words go to
    // plain. "TSR --hook 0x21 --hook 8" leaves TSR in plain and 33 and 8 under "hook".
    std::map<std::string, std::vector<uint16_t>> found;
    for (std::size_t i = from; i < words.size(); ++i) {
        // The one option without a value. It must be tested before the general case, which would
        // swallow the next word; the 1 merely makes its list non-empty.
        if (words[i] == "--nec") {
            found["nec"].push_back(1);
        } else if (words[i].starts_with("--")) {
            if (i + 1 == words.size()) {
                throw std::runtime_error(words[i] + " needs a value");
            }
            found[words[i].substr(2)].push_back(number(words[i + 1]));
            // Steps over the value, which would otherwise be taken for a plain word.
            ++i;
        } else {
            plain.push_back(words[i]);
        }
    }
    return found;
}

// Reads the waiting keys without removing them. The BIOS keeps them in a ring of word slots from
// 40:1E to 40:3C, with the character in the low byte and the scan code in the high one. Head and
// tail are offsets in the same segment, and equal ones mean an empty buffer.
std::string keyboard_contents(const EmulatedMachine& machine) {
    std::string keys;
    uint16_t at = peek_word(machine, 0x40, 0x1A);
    const uint16_t tail = peek_word(machine, 0x40, 0x1C);
    // The limit of 16 slots ends the loop even when memory holds a head or tail that never meet.
    for (int slots = 0; at != tail && slots < 16; ++slots) {
        const uint8_t key = machine.peek(0x40, at);
        keys += key == '\r' ? std::string("<CR>") : std::string(1, static_cast<char>(key));
        // After the last slot the ring goes on at the first: with head 3Ah and tail 20h the keys
        // at 3Ah, 3Ch and 1Eh are read.
        at = at == 0x3C ? 0x1E : static_cast<uint16_t>(at + 2);
    }
    return keys;
}

// All that can be read; a broken chain is shown up to the break, then
// reported as the failure it is.
void show(const EmulatedMachine& machine) {
    const MachineState& state = machine.state;
    std::string broken;
    // Fills broken instead of throwing, so the blocks before the break and the rest of the machine
    // can still be printed.
    const std::vector<BlockInfo> blocks = machine.readable_blocks(broken);
    std::cout << "machine: " << (state.kind == MachineKind::nec ? "NEC PC-9800" : "IBM PC")
              << "\ncurrent PSP: " << hex(state.current_psp, 4) << "\nblocks:\n";
    for (const BlockInfo& block : blocks) {
        std::cout << "  " << hex(block.segment, 4) << " owner " << hex(block.owner, 4)
                  << " paragraphs " << hex(block.paragraphs, 4)
                  << (block.owner == 0 ? " free" : " " + block.name) << '\n';
    }
    std::cout << "vectors into resident programs:\n";
    for (unsigned vector = 0; vector < 256; ++vector) {
        // A vector takes four bytes, offset first: vector 21h has its offset at 0000:0084 and its
        // segment at 0000:0086.
        const uint16_t offset = peek_word(machine, 0, static_cast<uint16_t>(vector * 4));
        const uint16_t segment = peek_word(machine, 0, static_cast<uint16_t>(vector * 4 + 2));
        for (const BlockInfo& block : blocks) {
            // Owner 0 is a free block and owner 8 is DOS itself. A block's data starts one
            // paragraph above its control block, so a block at 1000h with 10h paragraphs covers
            // segments 1001h to 1010h; hence the strict lower and the inclusive upper bound.
            if (block.owner != 0 && block.owner != 8 && segment > block.segment &&
                segment <= block.segment + block.paragraphs) {
                std::cout << "  " << hex(vector, 2) << " -> " << hex(segment, 4) << ':'
                          << hex(offset, 4) << ' ' << block.name << '\n';
            }
        }
    }
    std::cout << "EMS:";
    if (!state.ems.installed) {
        std::cout << " none";
    } else {
        std::cout << ' ' << state.ems.total_pages << " pages; handles";
        for (const EmsHandlePages& handle : state.ems.handles) {
            std::cout << ' ' << handle.handle << '(' << handle.pages << ')';
        }
    }
    std::cout << "\nports:";
    for (const auto& [port, value] : state.port_values) {
        std::cout << ' ' << hex(port, 2) << '=' << hex(value, 2);
    }
    std::cout << "\nport writes:";
    for (const PortWrite& write : state.port_log) {
        std::cout << ' ' << hex(write.port, 2) << '=' << hex(write.value, 2);
    }
    std::cout << "\nkeyboard buffer: \"" << keyboard_contents(machine) << "\"\nflag 0000:053F: "
              << hex(machine.peek(0, 0x053F), 2) << '\n';
    if (!broken.empty()) {
        // Brings out the listing before the exception leads main to print the error on the other
        // stream.
        std::cout.flush();
        throw BrokenChain(broken);
    }
}

// Prints sixteen bytes to a line and ends the last line even when it is shorter. The offset wraps
// inside the segment, and a count of 0 prints nothing.
void peek(const EmulatedMachine& machine, FarPointer at, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) {
        std::cout << hex(machine.peek(at.segment, static_cast<uint16_t>(at.offset + i)), 2)
                  << (i % 16 == 15 || i + 1 == count ? '\n' : ' ');
    }
}

// Runs one command on one image. Commands that only read return early; those that change the
// machine meet at the save at the end. A command lacking its arguments matches no branch and gets
// the usage text and exit code 2.
int run(const std::vector<std::string>& words) {
    if (words.size() < 2) {
        std::cerr << usage;
        return 2;
    }
    const std::string& command = words[0];
    const std::string& image = words[1];
    std::vector<std::string> plain;
    auto opts = options(words, 2, plain);
    const auto single = [&](const char* name, uint16_t fallback) {
        // The last of several values wins: "--paras 0x20 --paras 0x40" gives 0x40. Looking up a
        // missing name adds an empty list to opts, which reads as not given.
        return opts[name].empty() ? fallback : opts[name].back();
    };

    // Comes before the image is loaded, since this command makes the machine itself.
    if (command == "new") {
        const auto kind = opts["nec"].empty() ? MachineKind::ibm : MachineKind::nec;
        save_image(new_machine(kind, single("ems", 0)).state, image);
        return 0;
    }
    EmulatedMachine machine = machine_from_image(image);
    if (command == "show") {
        show(machine);
        return 0;
    }
    if (command == "peek" && !plain.empty()) {
        peek(machine, far_pointer(plain[0]), plain.size() > 1 ? number(plain[1]) : 16);
        return 0;
    }
    if (command == "install" && !plain.empty()) {
        // Every --ems value is passed on here, whereas "new" uses the last one alone.
        ResidentProgram program{plain[0], single("paras", 0x100), {}, {}, opts["ems"]};
        for (const uint16_t vector : opts["hook"]) {
            program.hooked_vectors.push_back(static_cast<uint8_t>(vector));
        }
        for (const uint16_t irq : opts["irq"]) {
            program.unmasked_irqs.push_back(static_cast<uint8_t>(irq));
        }
        std::cout << hex(install_resident(machine, program), 4) << '\n';
    } else if (command == "stake") {
        std::cout << hex(place_memory_stake(machine, plain.empty() ? "" : plain[0]), 4) << '\n';
    } else if (command == "fstake" && !plain.empty()) {
        std::cout << hex(place_file_stake(machine, plain[0]), 4) << '\n';
    } else if (command == "pstake") {
        std::cout << hex(place_protected_stake(machine), 4) << '\n';
    } else if (command == "warden") {
        std::cout << hex(install_warden(machine), 4) << '\n';
    } else if (command == "batch") {
        std::cout << hex(allocate_batch_block(machine, single("paras", 0x10)), 4) << '\n';
    } else if (command == "poke" && plain.size() >= 2) {
        const FarPointer at = far_pointer(plain[0]);
        std::vector<uint8_t> bytes;
        // All bytes are parsed before the first is poked, so a bad one throws with memory
        // unchanged.
        for (std::size_t i = 1; i < plain.size(); ++i) {
            bytes.push_back(byte(plain[i]));
        }
        poke_bytes(machine, at.segment, at.offset, bytes);
    } else {
        std::cerr << usage;
        return 2;
    }
    // An exception in any command above skips this save, and with it the writing of a half-made
    // change.
    save_image(machine.state, image);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto exit_code = host_options::answer(dosimage_program, argc, argv)) {
        return *exit_code;
    }
    try {
        // Leaves out the program's name, so words[0] is the command; with no arguments the list is
        // empty and run() prints the usage.
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& failure) {
        // A failed command ends with the same exit code as wrong usage.
        std::cerr << "dosimage: " << failure.what() << '\n';
        return 2;
    }
}
