/*
 * Flattens a MachineState into one string of bytes and rebuilds it from such a string. Saving
 * appends the fields in a fixed order to a buffer and then writes the buffer out; loading reads
 * the file whole and takes the same fields in the same order through a cursor. No field carries a
 * tag or an offset, so the two functions must change together, and format_version with them.
 * Numbers are stored low byte first whatever the host.
 */
#include "tools/dosmachine/machine_image.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>

namespace dosmachine {

namespace {

constexpr std::string_view magic = "VXDOSIMG";
constexpr uint16_t format_version = 1;

class Writer {
public:
    void bytes(std::string_view text) { out_.insert(out_.end(), text.begin(), text.end()); }
    void u8(uint8_t value) { out_.push_back(static_cast<char>(value)); }
    void u16(uint16_t value) {
        u8(static_cast<uint8_t>(value & 0xFF));
        u8(static_cast<uint8_t>(value >> 8));
    }
    void u32(uint32_t value) {
        u16(static_cast<uint16_t>(value & 0xFFFF));
        u16(static_cast<uint16_t>(value >> 16));
    }
    const std::string& data() const { return out_; }

private:
    std::string out_;
};

// A cursor over the loaded bytes. The number readers all come down to bytes(), so its one length
// check covers them too; position_ never passes the end, which keeps the subtraction there from
// wrapping.
class Reader {
public:
    explicit Reader(std::string_view data) : data_(data) {}
    std::string_view bytes(std::size_t count) {
        if (data_.size() - position_ < count) {
            throw std::runtime_error("image file is cut short");
        }
        const std::string_view taken = data_.substr(position_, count);
        position_ += count;
        return taken;
    }
    uint8_t u8() { return static_cast<uint8_t>(bytes(1)[0]); }
    uint16_t u16() {
        // The low byte needs a statement of its own, since the operands of | have no fixed order
        // of evaluation. Bytes 34 12 read as 0x1234.
        const uint16_t low = u8();
        return static_cast<uint16_t>(low | u8() << 8);
    }
    uint32_t u32() {
        const uint32_t low = u16();
        return low | uint32_t{u16()} << 16;
    }
    bool at_end() const { return position_ == data_.size(); }

private:
    std::string_view data_;  // the caller keeps the bytes
    std::size_t position_ = 0;
};

}  // namespace

void save_image(const MachineState& state, const std::filesystem::path& path) {
    Writer out;
    out.bytes(magic);
    out.u16(format_version);
    out.u8(static_cast<uint8_t>(state.kind));
    out.u16(state.list_of_lists.segment);
    out.u16(state.list_of_lists.offset);
    out.u16(state.current_psp);
    out.u8(state.ems.installed ? 1 : 0);
    out.u16(state.ems.total_pages);
    out.u16(static_cast<uint16_t>(state.ems.handles.size()));
    for (const EmsHandlePages& handle : state.ems.handles) {
        out.u16(handle.handle);
        out.u16(handle.pages);
    }
    out.u16(static_cast<uint16_t>(state.port_values.size()));
    for (const auto& [port, value] : state.port_values) {
        out.u16(port);
        out.u8(value);
    }
    out.u32(static_cast<uint32_t>(state.port_log.size()));
    for (const PortWrite& write : state.port_log) {
        out.u16(write.port);
        out.u8(write.value);
    }
    out.bytes({reinterpret_cast<const char*>(state.memory.data()), state.memory.size()});

    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(out.data().data(), static_cast<std::streamsize>(out.data().size()));
    if (!file) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

MachineState load_image(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("cannot open " + path.string());
    }
    const std::string bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>{});
    Reader in{bytes};
    // The magic is compared first and the version is read only if it matches. A file too short to
    // hold the magic throws from bytes() instead, as cut short.
    if (in.bytes(magic.size()) != magic || in.u16() != format_version) {
        throw std::runtime_error(path.string() + " is not a machine image of this version");
    }
    MachineState state;
    const uint8_t kind = in.u8();
    if (kind != static_cast<uint8_t>(MachineKind::ibm) &&
        kind != static_cast<uint8_t>(MachineKind::nec)) {
        throw std::runtime_error("unknown machine kind in " + path.string());
    }
    state.kind = static_cast<MachineKind>(kind);
    state.list_of_lists.segment = in.u16();
    state.list_of_lists.offset = in.u16();
    state.current_psp = in.u16();
    state.ems.installed = in.u8() != 0;
    state.ems.total_pages = in.u16();
    for (uint16_t count = in.u16(); count > 0; --count) {
        const uint16_t handle = in.u16();
        state.ems.handles.push_back({handle, in.u16()});
    }
    for (uint16_t count = in.u16(); count > 0; --count) {
        // The port must be read beforehand: an assignment evaluates its right side first, so
        // reading it inside the brackets would take the value byte ahead of the port.
        const uint16_t port = in.u16();
        state.port_values[port] = in.u8();
    }
    for (uint32_t count = in.u32(); count > 0; --count) {
        const uint16_t port = in.u16();
        state.port_log.push_back({port, in.u8()});
    }
    // The memory has no stored length. One byte too few throws here, one too many fails the
    // at_end() check below. The copy has room because a new MachineState already holds memory_size
    // bytes.
    const std::string_view memory = in.bytes(memory_size);
    std::copy(memory.begin(), memory.end(), state.memory.begin());
    if (!in.at_end()) {
        throw std::runtime_error(path.string() + " has bytes after the memory image");
    }
    return state;
}

}  // namespace dosmachine
