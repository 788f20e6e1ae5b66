// Running generated C for real: child processes, the real zig building a
// generated tree with the program folder's SDK into a plugin, and a console of
// flat RAM behind the plugin's entry points.
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "common/mips_regs.h"
#include "recompiler/exe.h"
#include "sdk/include/psx_runtime.h"

namespace harness {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline void write_file(const fs::path& p, const std::string& text) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << text;
}

// A fresh, empty folder under the build tree for one test.
inline fs::path work_dir(const std::string& name) {
    const fs::path d = fs::path(KELVARIN_PROGRAM_DIR) / "tests" / "emit-work" / name;
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

struct Outcome {
    bool exited = false;  // ended by exit, not by a signal
    int status = -1;      // exit status, or the signal number when !exited
    std::string output;   // standard output and error together
};

inline std::string describe(const Outcome& o) {
    return (o.exited ? "exit status " : "killed by signal ") + std::to_string(o.status) + "\n" + o.output;
}

inline Outcome wait_and_read(pid_t pid, int fd) {
    Outcome o;
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) o.output.append(buf, size_t(n));
    close(fd);
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    o.exited = WIFEXITED(st);
    o.status = o.exited ? WEXITSTATUS(st) : WTERMSIG(st);
    return o;
}

// Runs a program with its output captured (standard error too, unless
// `with_stderr` is false: then it goes to ours); killed after `seconds`.
inline Outcome run(const std::vector<std::string>& args, bool with_stderr = true, unsigned seconds = 300) {
    int p[2];
    if (pipe(p) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(p[1], 1);
        if (with_stderr) dup2(p[1], 2);
        close(p[0]);
        close(p[1]);
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        alarm(seconds);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        _exit(127);
    }
    close(p[1]);
    return wait_and_read(pid, p[0]);
}

// Runs body in a forked child: a crash or a hang of generated code ends only
// the child. What body appends to its string comes back as the output.
inline Outcome in_child(const std::function<void(std::string&)>& body, unsigned seconds = 60) {
    int p[2];
    if (pipe(p) != 0) return {};
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        alarm(seconds);
        std::string out;
        body(out);
        const char* s = out.data();
        size_t left = out.size();
        while (left > 0) {
            const ssize_t n = write(p[1], s, left);
            if (n <= 0) break;
            s += n;
            left -= size_t(n);
        }
        _exit(0);
    }
    close(p[1]);
    return wait_and_read(pid, p[0]);
}

inline std::string zig() { return std::string(KELVARIN_PROGRAM_DIR) + "/compiler/zig"; }
inline std::string sdk_dir() { return std::string(KELVARIN_PROGRAM_DIR) + "/sdk"; }

// Builds "plugin.so" in dir from the listed generated files (relative to dir)
// and the SDK's stub, with the plugin build's own compile flags.
inline bool build_plugin(const fs::path& dir, const std::vector<std::string>& sources, std::string& log) {
    setenv("ZIG_GLOBAL_CACHE_DIR", (std::string(KELVARIN_PROGRAM_DIR) + "/zig-cache").c_str(), 0);
    setenv("ZIG_LOCAL_CACHE_DIR", (std::string(KELVARIN_PROGRAM_DIR) + "/zig-cache").c_str(), 0);
    std::vector<std::string> objects;
    std::vector<std::string> all;
    for (const std::string& s : sources) all.push_back((dir / s).string());
    all.push_back(sdk_dir() + "/plugin_stub.c");
    for (size_t i = 0; i < all.size(); ++i) {
        const std::string obj = (dir / ("part" + std::to_string(i) + ".o")).string();
        const Outcome o = run({zig(), "cc", "-c", "-O2", "-w", "-fwrapv", "-fno-strict-aliasing", "-DKELVARIN_PLUGIN=1",
                               "-fPIC", "-I" + sdk_dir() + "/include", "-I" + dir.string(), all[i], "-o", obj});
        if (!o.exited || o.status != 0) {
            log = "compiling " + all[i] + ": " + describe(o);
            return false;
        }
        objects.push_back(obj);
    }
    std::vector<std::string> link = {zig(), "cc", "-shared"};
    link.insert(link.end(), objects.begin(), objects.end());
    link.push_back("-o");
    link.push_back((dir / "plugin.so").string());
    const Outcome o = run(link);
    if (!o.exited || o.status != 0) {
        log = "linking: " + describe(o);
        return false;
    }
    return true;
}

// The console the plugin runs against: its 2 MiB of RAM, mirrored in every
// segment as the console's, and counters. The plugin answers RAM accesses
// itself from the array; those that reach the record, and everything else out
// of the ordinary (an access outside the RAM or misaligned, a break, an
// invalid word, an unknown call), are written down as faults when they are.
struct Machine {
    std::vector<uint8_t> ram = std::vector<uint8_t>(KELVARIN_RAM_SIZE + KELVARIN_AREA_GUARD);
    uint8_t* ram_write = ram.data();
    uint8_t scratch[KELVARIN_SCRATCH_SIZE + KELVARIN_AREA_GUARD] = {};
    std::string written;  // what the guest wrote with the Linux write system call
    std::vector<std::string> faults;
    std::vector<std::string> logs;  // rt_log_once messages, formatted
    uint32_t loop_cycles = 0;
    uint32_t loop_step = 2000;
    uint32_t cpu_speed = 1;
    unsigned safe_points = 0;
    GamePlugin plugin{};
};

inline Machine& m() {
    static Machine machine;
    return machine;
}

inline void fault(const char* fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (m().faults.size() < 20) m().faults.push_back(buf);
}

inline uint8_t* at(uint32_t a, unsigned n) {
    if ((a & (n - 1)) != 0) {
        fault("misaligned %u-byte access at %08X", n, a);
        return nullptr;
    }
    if ((a & KELVARIN_RAM_SEGMENT_MASK) != 0) {
        fault("%u-byte access at %08X outside RAM", n, a);
        return nullptr;
    }
    return m().ram.data() + (a & (KELVARIN_RAM_SIZE - 1));
}

inline uint32_t get(uint32_t a, unsigned n) {
    const uint8_t* p = at(a, n);
    if (!p) return 0;
    uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i) v |= uint32_t(p[i]) << (8 * i);
    return v;
}

inline void put(uint32_t a, unsigned n, uint32_t v) {
    uint8_t* p = at(a, n);
    if (!p) return;
    for (unsigned i = 0; i < n; ++i) p[i] = uint8_t(v >> (8 * i));
}

extern "C" {
inline uint8_t h_read8(uint32_t a) { return uint8_t(get(a, 1)); }
inline uint16_t h_read16(uint32_t a) { return uint16_t(get(a, 2)); }
inline uint32_t h_read32(uint32_t a) { return get(a, 4); }
inline void h_write8(uint32_t a, uint8_t v) { put(a, 1, v); }
inline void h_write16(uint32_t a, uint16_t v) { put(a, 2, v); }
inline void h_write32(uint32_t a, uint32_t v) { put(a, 4, v); }
inline uint32_t h_mfc0(CPUContext* ctx, uint32_t r) { return ctx->cop0[r & 31]; }
inline void h_mtc0(CPUContext* ctx, uint32_t r, uint32_t v) { ctx->cop0[r & 31] = v; }
inline void h_rfe(CPUContext*) { fault("rfe"); }
inline uint32_t h_mfc2(CPUContext* ctx, uint32_t r) { return ctx->gte.data[r & 31]; }
inline uint32_t h_cfc2(CPUContext* ctx, uint32_t r) { return ctx->gte.ctrl[r & 31]; }
inline void h_mtc2(CPUContext* ctx, uint32_t r, uint32_t v) { ctx->gte.data[r & 31] = v; }
inline void h_ctc2(CPUContext* ctx, uint32_t r, uint32_t v) { ctx->gte.ctrl[r & 31] = v; }
inline void h_gte(CPUContext*, uint32_t w) { fault("gte command %08X", w); }
inline void h_swc2(CPUContext* ctx, uint32_t r, uint32_t a) { put(a, 4, ctx->gte.data[r & 31]); }
inline void h_call_indirect(CPUContext* ctx, uint32_t a) {
    RecompFunc f = m().plugin.lookup ? m().plugin.lookup(a) : nullptr;
    if (!f) {
        fault("call to %08X, which has no function", a);
        return;
    }
    f(ctx);
}
// As the runtime does it: a jump out of the function to a known start runs
// that function; one to the address after a call (jal, jalr, bltzal or
// bgezal and its delay slot) is taken for a return; anywhere else is code the
// plugin lacks.
inline void h_jr_external(CPUContext* ctx, uint32_t a) {
    RecompFunc f = m().plugin.lookup ? m().plugin.lookup(a) : nullptr;
    if (f) {
        f(ctx);
        return;
    }
    const bool in_ram = (a & KELVARIN_RAM_SEGMENT_MASK) == 0 && ((a - 8) & KELVARIN_RAM_SEGMENT_MASK) == 0;
    const uint32_t call = (a & 3) == 0 && in_ram ? get(a - 8, 4) : 0;
    const uint32_t op = call >> 26, rt = (call >> 16) & 31;
    if (op == 3 || (op == 0 && (call & 63) == 9) || (op == 1 && (rt == 16 || rt == 17))) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "jr to %08X treated as a return", a);
        m().logs.push_back(buf);
        return;
    }
    fault("jump to %08X, which has no function", a);
}
// The two Linux system calls of the guest support code (the o32 numbers).
inline void h_syscall(CPUContext* ctx, uint32_t pc) {
    if (ctx->r[kRegV0] == 4004) {
        const uint32_t buf = ctx->r[kRegA1], len = ctx->r[kRegA2];
        for (uint32_t i = 0; i < len; ++i) m().written.push_back(char(get(buf + i, 1)));
        ctx->r[kRegV0] = len;
        ctx->r[kRegA3] = 0;
        return;
    }
    fault("syscall %u at %08X", ctx->r[kRegV0], pc);
}
inline void h_break(CPUContext*, uint32_t pc, uint32_t code) { fault("break %u at %08X", code, pc); }
inline void h_invalid(CPUContext*, uint32_t pc, uint32_t w) { fault("invalid word %08X at %08X", w, pc); }
inline void h_safe_point(void) { ++m().safe_points; }
inline void h_log_once(const char* fmt, uint32_t v) {
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, v);
    m().logs.push_back(buf);
}
}

// Loads the plugin and hands it the flat console; false with a message.
inline bool load(const fs::path& so, std::string& err) {
    void* h = dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        err = dlerror();
        return false;
    }
    using Init = int (*)(const PluginApi*, GamePlugin*);
    auto init = reinterpret_cast<Init>(dlsym(h, "kelvarin_plugin_init"));
    if (!init) {
        err = "no kelvarin_plugin_init";
        return false;
    }
    static PluginApi api;
    Machine& mm = m();
    api = PluginApi{1,          &mm.loop_cycles, &mm.loop_step, &mm.cpu_speed,   h_read8,
                    h_read16,   h_read32,        h_mfc0,        h_mfc2,          h_cfc2,
                    h_write8,   h_write16,       h_write32,     h_call_indirect, h_jr_external,
                    h_syscall,  h_break,         h_invalid,     h_mtc0,          h_rfe,
                    h_mtc2,     h_ctc2,          h_gte,         h_swc2,          h_safe_point,
                    h_log_once, mm.ram.data(),   mm.scratch,    &mm.ram_write};
    if (init(&api, &mm.plugin) != 0 || !mm.plugin.lookup) {
        err = "kelvarin_plugin_init refused";
        return false;
    }
    return true;
}

// A static 32-bit little-endian MIPS ELF: its loadable segments, its .text
// and its symbols.
struct Elf {
    struct Segment {
        uint32_t vaddr;
        std::string bytes;  // file bytes, zero-padded to the memory size
    };
    uint32_t entry = 0;
    std::vector<Segment> segments;
    uint32_t text_addr = 0;
    std::string text;
    std::map<std::string, uint32_t> symbols;
    std::vector<uint32_t> functions;  // addresses of the function symbols in .text
};

inline bool read_elf(const fs::path& path, Elf& elf, std::string& err) {
    const std::string f = read_file(path);
    auto u32 = [&](size_t o) -> uint32_t {
        if (o + 4 > f.size()) return 0;
        return uint32_t(uint8_t(f[o])) | uint32_t(uint8_t(f[o + 1])) << 8 | uint32_t(uint8_t(f[o + 2])) << 16 |
               uint32_t(uint8_t(f[o + 3])) << 24;
    };
    auto u16 = [&](size_t o) -> uint32_t { return u32(o) & 0xFFFF; };
    if (f.size() < 52 ||
        f.compare(0, 4,
                  "\x7f"
                  "ELF") != 0 ||
        f[4] != 1 || f[5] != 1) {
        err = path.string() + " is not a 32-bit little-endian ELF";
        return false;
    }
    auto slice = [&](uint32_t off, uint32_t size) {
        return off <= f.size() && size <= f.size() - off ? f.substr(off, size) : std::string();
    };
    elf.entry = u32(24);
    const uint32_t phoff = u32(28), shoff = u32(32);
    const uint32_t phnum = u16(44), shnum = u16(48), shstrndx = u16(50);
    for (uint32_t i = 0; i < phnum; ++i) {
        const size_t ph = phoff + size_t(i) * 32;
        if (u32(ph) != 1) continue;  // PT_LOAD
        Elf::Segment s{u32(ph + 8), slice(u32(ph + 4), u32(ph + 16))};
        s.bytes.resize(u32(ph + 20), '\0');
        elf.segments.push_back(s);
    }
    auto sh = [&](uint32_t i) { return size_t(shoff) + size_t(i) * 40; };
    const uint32_t shstr = u32(sh(shstrndx) + 16);
    uint32_t text_index = 0;
    for (uint32_t i = 0; i < shnum; ++i) {
        const std::string name = slice(shstr + u32(sh(i)), 16).c_str();
        if (name == ".text") {
            text_index = i;
            elf.text_addr = u32(sh(i) + 12);
            elf.text = slice(u32(sh(i) + 16), u32(sh(i) + 20));
        }
    }
    for (uint32_t i = 0; i < shnum; ++i) {
        if (u32(sh(i) + 4) != 2) continue;  // SHT_SYMTAB
        const uint32_t off = u32(sh(i) + 16), size = u32(sh(i) + 20);
        const uint32_t strtab = u32(sh(u32(sh(i) + 24)) + 16);
        for (uint32_t s = off; s + 16 <= off + size; s += 16) {
            const std::string name = slice(strtab + u32(s), 64).c_str();
            const uint32_t value = u32(s + 4);
            const uint8_t info = uint8_t(f[s + 12]);
            const uint32_t shndx = u16(s + 14);
            if (!name.empty()) elf.symbols[name] = value;
            if ((info & 15) == 2 && shndx == text_index) elf.functions.push_back(value);  // STT_FUNC
        }
    }
    if (elf.text.empty() || elf.segments.empty()) {
        err = path.string() + " has no .text or no loadable segment";
        return false;
    }
    return true;
}

// The ELF's .text as the recompiler's executable record.
inline PsxExe exe_of(const Elf& elf) {
    PsxExe exe;
    exe.entry_pc = elf.entry;
    exe.text_addr = elf.text_addr;
    exe.text_size = uint32_t(elf.text.size());
    exe.text.assign(elf.text.begin(), elf.text.end());
    return exe;
}

// Every loadable segment in the console's RAM, at its address folded into the
// 2 MiB; a segment outside RAM, or one that would fold onto another, is a fault.
inline void map_elf(const Elf& elf) {
    std::vector<uint8_t> used(KELVARIN_RAM_SIZE);
    for (const Elf::Segment& s : elf.segments) {
        const uint32_t off = s.vaddr & (KELVARIN_RAM_SIZE - 1);
        if ((s.vaddr & KELVARIN_RAM_SEGMENT_MASK) != 0 || s.bytes.size() > KELVARIN_RAM_SIZE - off) {
            fault("segment at %08X does not fit the console's RAM", s.vaddr);
            continue;
        }
        for (size_t i = 0; i < s.bytes.size(); ++i) {
            if (used[off + i]++) fault("segment at %08X folds onto another", s.vaddr);
            m().ram[off + i] = uint8_t(s.bytes[i]);
        }
    }
}

}  // namespace harness
