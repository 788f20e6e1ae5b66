// Packs a linked guest program into a PS-X EXE: a 2048-byte header, then the flat
// image (objcopy -O binary of .text/.rodata/.data) padded to a multiple of 2048.
// Entry, gp, load address, .bss range and stack come from the ELF's header and symbols.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

// An empty file reads as success with an empty vector; only a failed open or a stream error gives
// false.
bool read_file(const char* path, std::vector<uint8_t>& out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return !f.bad();
}

// Assembles the bytes by hand, so the host's byte order and alignment don't matter. A read past
// the end yields 0 instead of failing, so callers that must tell the two apart check ranges
// themselves.
uint32_t rd32(const std::vector<uint8_t>& b, size_t off) {
    if (off + 4 > b.size()) return 0;
    // The top byte is widened to unsigned before the shift, since 0x80 or more shifted by 24 would
    // not fit a signed int.
    return b[off] | (b[off + 1] << 8) | (b[off + 2] << 16) | (uint32_t(b[off + 3]) << 24);
}
uint16_t rd16(const std::vector<uint8_t>& b, size_t off) {
    if (off + 2 > b.size()) return 0;
    return uint16_t(b[off] | (b[off + 1] << 8));
}
// Has no bounds check: the caller must keep off + 4 within the buffer.
void wr32(std::vector<uint8_t>& b, size_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[off + i] = uint8_t(v >> (8 * i));
}

// Symbols of a 32-bit little-endian ELF, by name.
bool elf_symbols(const std::vector<uint8_t>& e, std::map<std::string, uint32_t>& syms, uint32_t& entry) {
    // 52 bytes is the size of a 32-bit ELF header. The magic is split into two literals because
    // the E would otherwise be taken as another digit of the hex escape.
    if (e.size() < 52 ||
        std::memcmp(e.data(),
                    "\x7f"
                    "ELF",
                    4) != 0 ||
        e[4] != 1 || e[5] != 1)
        return false;
    entry = rd32(e, 24);
    uint32_t shoff = rd32(e, 32);
    uint16_t shentsize = rd16(e, 46), shnum = rd16(e, 48);
    // Summed in 64 bits so that large header values cannot wrap around and pass the check.
    if (shentsize < 40 || uint64_t(shoff) + uint64_t(shnum) * shentsize > e.size()) return false;
    for (unsigned i = 0; i < shnum; ++i) {
        size_t sh = shoff + size_t(i) * shentsize;
        if (rd32(e, sh + 4) != 2) continue;  // SHT_SYMTAB
        uint32_t off = rd32(e, sh + 16), size = rd32(e, sh + 20), link = rd32(e, sh + 24);
        if (link >= shnum) return false;
        // A symbol table's link field is the index of the section that holds its names.
        size_t strsh = shoff + size_t(link) * shentsize;
        uint32_t stroff = rd32(e, strsh + 16), strsize = rd32(e, strsh + 20);
        if (uint64_t(off) + size > e.size() || uint64_t(stroff) + strsize > e.size()) return false;
        for (uint32_t s = off; s + 16 <= off + size; s += 16) {
            uint32_t name = rd32(e, s);
            if (name >= strsize) continue;
            const char* p = reinterpret_cast<const char*>(e.data() + stroff + name);
            // The length is capped at the end of the string table in case the terminator is
            // missing. A repeated name keeps the last value seen.
            syms[std::string(p, strnlen(p, strsize - name))] = rd32(e, s + 4);
        }
    }
    // An ELF without a symbol table also gets here, with syms empty; main then rejects it for
    // lacking __load_start.
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: psxexe_pack <program.elf> <program.bin> <program.exe>\n");
        return 2;
    }
    std::vector<uint8_t> elf, flat;
    if (!read_file(argv[1], elf) || !read_file(argv[2], flat)) {
        std::fprintf(stderr, "psxexe_pack: cannot read %s or %s\n", argv[1], argv[2]);
        return 1;
    }
    std::map<std::string, uint32_t> syms;
    uint32_t entry = 0;
    if (!elf_symbols(elf, syms, entry) || !syms.count("__load_start")) {
        std::fprintf(stderr, "psxexe_pack: %s is not a guest program ELF\n", argv[1]);
        return 1;
    }
    // Rounds up to whole 2048-byte blocks: 5000 bytes give 7047 / 2048 = 3 blocks, or 6144; an
    // exact multiple stays unchanged.
    size_t text = (flat.size() + 2047) / 2048 * 2048;
    // Zero-filled, so the padding and each header field not written below read as 0.
    std::vector<uint8_t> out(2048 + text, 0);
    std::memcpy(out.data(), "PS-X EXE", 8);
    wr32(out, 0x10, entry);
    wr32(out, 0x14, syms.count("_gp") ? syms["_gp"] : 0);
    wr32(out, 0x18, syms["__load_start"]);
    wr32(out, 0x1C, uint32_t(text));
    if (syms.count("__bss_start") && syms.count("__bss_end")) {
        wr32(out, 0x28, syms["__bss_start"]);
        wr32(out, 0x2C, syms["__bss_end"] - syms["__bss_start"]);
    }
    wr32(out, 0x30, syms.count("__stack_top") ? syms["__stack_top"] : 0x801FFF00u);
    std::memcpy(out.data() + 2048, flat.data(), flat.size());
    std::ofstream f(argv[3], std::ios::binary);
    f.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    // Closing flushes the buffered data, so the test below also catches a write that fails only
    // then.
    f.close();
    if (!f) {
        std::fprintf(stderr, "psxexe_pack: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
