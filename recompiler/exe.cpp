/*
 * Reads a PS-X EXE file into a PsxExe and replaces words of its code. load_file supplies the
 * bytes, parse_psx_exe checks them and copies out the header fields and the text, and
 * apply_code_patches then edits that text, so it needs a parsed executable. Each returns false
 * with a message in err when it refuses its input.
 */
#include "recompiler/exe.h"

#include <cstdio>
#include <cstring>

#include "common/file_read.h"
#include "common/le.h"
#include "common/psx_exe_header.h"

bool load_file(const std::string& path, std::vector<uint8_t>& out, std::string& err) {
    const FileRead r = read_whole_file(path, out);
    if (r.ok) return true;
    // A path that names nothing cannot be opened; a folder, a device or a read
    // that failed part-way would otherwise pass for an empty or smaller file.
    err = r.missing ? "cannot open " + path : "cannot read " + path + ": " + r.why;
    return false;
}

bool parse_psx_exe(const std::vector<uint8_t>& bytes, PsxExe& exe, std::string& err) {
    if (bytes.size() < kExeHeaderSize) {
        err = "file is smaller than a PS-X EXE header";
        return false;
    }
    if (std::memcmp(bytes.data(), kExeMagic, sizeof kExeMagic) != 0) {
        err = "missing \"PS-X EXE\" signature";
        return false;
    }
    const uint8_t* h = bytes.data();
    // The fields are stored before they are checked, so after a later failure exe holds new header
    // values beside its old text.
    exe.entry_pc = le_read32(h + kExeEntryPc);
    exe.gp = le_read32(h + kExeGp);
    exe.text_addr = le_read32(h + kExeTextAddr);
    exe.text_size = le_read32(h + kExeTextSize);
    exe.bss_addr = le_read32(h + kExeBssAddr);
    exe.bss_size = le_read32(h + kExeBssSize);
    exe.stack_addr = le_read32(h + kExeStackAddr);
    // Combining the two values tests both for a multiple of 4 at once: a size of 0x802 leaves bit
    // 1 set and is refused.
    if ((exe.text_addr | exe.text_size) & 3) {
        err = "text segment is not word aligned";
        return false;
    }
    // Every later address computation over the text is 32-bit: a text that wraps
    // around the address space would alias its own start.
    if (uint64_t(exe.text_addr) + exe.text_size > (uint64_t(1) << 32)) {
        err = "text segment runs past the end of the address space";
        return false;
    }
    // The subtraction cannot wrap because the size was checked at the top. Bytes after the text
    // are ignored.
    if (bytes.size() - kExeHeaderSize < exe.text_size) {
        err = "file is shorter than the text size in its header";
        return false;
    }
    exe.text.assign(bytes.begin() + kExeHeaderSize, bytes.begin() + kExeHeaderSize + exe.text_size);
    return true;
}

bool apply_code_patches(PsxExe& exe, const std::vector<uint32_t>& pairs, std::string& err) {
    if (pairs.size() % 2 != 0) {
        err = "code patches must be pairs of address and word";
        return false;
    }
    // All pairs are checked before the first write, so a bad address leaves the text unchanged.
    for (size_t i = 0; i < pairs.size(); i += 2) {
        const uint32_t address = pairs[i];
        const char* reason = nullptr;
        if (address & 3)
            reason = "not word-aligned";
        else if (address < exe.text_addr || uint64_t(address - exe.text_addr) + 4 > exe.text.size())
            reason = "outside the executable";
        if (reason) {
            char msg[96];
            std::snprintf(msg, sizeof msg, "code patch address %08X is %s", unsigned(address), reason);
            err = msg;
            return false;
        }
    }
    for (size_t i = 0; i < pairs.size(); i += 2) {
        // The offset is relative to the load address: 0x80010008 in a text at 0x80010000 is byte
        // 8. If an address occurs twice, the later pair wins.
        le_write32(exe.text.data() + (pairs[i] - exe.text_addr), pairs[i + 1]);
    }
    return true;
}
