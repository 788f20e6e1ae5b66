#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include <cstdio>
#include <cstring>

#include "common/file_write.h"
#include "runtime/clock.h"
#include "runtime/ram.h"
#include "runtime/plugin.h"

namespace {

// Lives until the process ends: the plugin keeps its address.
PluginApi api;
GamePlugin s_game;

using PluginInit = int (*)(const PluginApi* api, GamePlugin* out);

void fill_api() {
    api = PluginApi{};
    api.version = kPluginApiVersion;
    api.loop_cycles = &rt_loop_cycles;
    api.loop_step = &rt_loop_step;
    api.cpu_speed = &rt_cpu_speed;
    api.mem_read8 = mem_read8;
    api.mem_read16 = mem_read16;
    api.mem_read32 = mem_read32;
    api.rt_mfc0 = rt_mfc0;
    api.rt_mfc2 = rt_mfc2;
    api.rt_cfc2 = rt_cfc2;
    api.mem_write8 = mem_write8;
    api.mem_write16 = mem_write16;
    api.mem_write32 = mem_write32;
    api.rt_call_indirect = rt_call_indirect;
    api.rt_jr_external = rt_jr_external;
    api.rt_syscall = rt_syscall;
    api.rt_break = rt_break;
    api.rt_invalid = rt_invalid;
    api.rt_mtc0 = rt_mtc0;
    api.rt_rfe = rt_rfe;
    api.rt_mtc2 = rt_mtc2;
    api.rt_ctc2 = rt_ctc2;
    api.rt_gte_command = rt_gte_command;
    api.rt_swc2 = rt_swc2;
    api.rt_safe_point = rt_safe_point;
    api.rt_log_once = rt_log_once;
    api.ram = g_ram;
    api.scratch = g_scratch;
    api.ram_write = &g_ram_store;
}

// The plugin as this process runs it: a private copy of the file. The dynamic
// loader maps the file it is given, so a plugin rebuilt or cut short under a
// running game (another launcher's build, a full disk) would pull the pages
// from under its code and kill it with SIGBUS; a copy nothing else can reach
// cannot change. Its descriptor, or -1 with the reason in why.
int private_copy(int from, const char* name, char* why, size_t why_size) {
    int to = memfd_create(name, MFD_CLOEXEC);
    if (to < 0) {
        // No anonymous files on this system: an unlinked temporary one serves.
        const char* tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/kelvarin-plugin-XXXXXX";
        to = mkostemp(templ.data(), O_CLOEXEC);
        if (to < 0) {
            std::snprintf(why, why_size, "cannot make a private copy: %s", std::strerror(errno));
            return -1;
        }
        unlink(templ.c_str());
    }
    uint8_t buf[1 << 16];
    for (off_t at = 0;;) {
        const ssize_t n = pread(from, buf, sizeof buf, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            std::snprintf(why, why_size, "cannot read it: %s", std::strerror(errno));
            close(to);
            return -1;
        }
        if (n == 0) break;
        if (!write_all(to, buf, static_cast<size_t>(n))) {
            std::snprintf(why, why_size, "cannot make a private copy: %s", std::strerror(errno));
            close(to);
            return -1;
        }
        at += n;
    }
    return to;
}

#if defined(__x86_64__)
constexpr uint16_t kHostMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kHostMachine = EM_AARCH64;
#else
constexpr uint16_t kHostMachine = EM_NONE;  // not checked
#endif

// A piece of the file that a header says is there.
bool inside(uint64_t offset, uint64_t size, uint64_t file_size) {
    return offset <= file_size && size <= file_size - offset;
}

// What the loader would trip over: not a shared library of this machine, or a
// file cut short, whose missing pages would kill the process with SIGBUS when
// touched instead of failing the load. Null when it may be handed to dlopen.
const char* elf_problem(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return "it cannot be examined";
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    Elf64_Ehdr eh;
    if (size < sizeof eh || pread(fd, &eh, sizeof eh, 0) != static_cast<ssize_t>(sizeof eh) ||
        std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0)
        return size == 0 ? "the file is empty" : "it is not a shared library";
    if (eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_type != ET_DYN ||
        (kHostMachine != EM_NONE && eh.e_machine != kHostMachine))
        return "it is not a shared library for this machine";
    if (eh.e_phentsize != sizeof(Elf64_Phdr) || eh.e_phnum == 0 ||
        !inside(eh.e_phoff, uint64_t{eh.e_phnum} * sizeof(Elf64_Phdr), size))
        return "the file is cut short (its program headers are missing)";
    for (uint16_t i = 0; i < eh.e_phnum; ++i) {
        Elf64_Phdr ph;
        if (pread(fd, &ph, sizeof ph, static_cast<off_t>(eh.e_phoff + uint64_t{i} * sizeof ph)) !=
            static_cast<ssize_t>(sizeof ph))
            return "it cannot be read";
        if ((ph.p_type == PT_LOAD || ph.p_type == PT_DYNAMIC) && !inside(ph.p_offset, ph.p_filesz, size))
            return "the file is cut short (a part of its code lies past its end)";
    }
    return nullptr;
}

// dlerror names the file it was given, which is the private copy here.
const char* without_copy_name(const char* why) {
    const char* colon = std::strstr(why, ": ");
    if (colon && (std::strncmp(why, "/proc/self/fd/", 14) == 0 || std::strstr(why, "kelvarin-plugin-")))
        return colon + 2;
    return why;
}

}  // namespace

int plugin_load(const char* path, char* err, size_t errsize) {
    // Not blocking: a FIFO named as the plugin must not hang the start.
    const int file = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file < 0) {
        std::snprintf(err, errsize, "cannot load %s: %s", path, std::strerror(errno));
        return 1;
    }
    struct stat st;
    if (fstat(file, &st) != 0) {
        std::snprintf(err, errsize, "cannot load %s: %s", path, std::strerror(errno));
        close(file);
        return 1;
    }
    if (!S_ISREG(st.st_mode)) {
        std::snprintf(err, errsize, "cannot load %s: %s", path,
                      S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file");
        close(file);
        return 1;
    }
    char why[512];
    const int copy = private_copy(file, "game.so", why, sizeof why);
    close(file);
    if (copy < 0) {
        std::snprintf(err, errsize, "cannot load %s: %s", path, why);
        return 1;
    }
    if (const char* problem = elf_problem(copy)) {
        std::snprintf(err, errsize, "cannot load %s: %s", path, problem);
        close(copy);
        return 1;
    }
    char named[64];
    std::snprintf(named, sizeof named, "/proc/self/fd/%d", copy);
    // Local binding: the plugin's own symbols (its recomp_lookup among them)
    // must never resolve anything in the player, nor the other way round.
    void* lib = dlopen(named, RTLD_NOW | RTLD_LOCAL);
    // The loader knows a library by the name it was opened with: a later load
    // through a reused descriptor number would be answered with this one. A
    // library that was loaded stays (none is ever closed), and so does its copy.
    if (!lib) close(copy);
    if (!lib) {
        const char* why_not = dlerror();
        std::snprintf(err, errsize, "cannot load %s: %s", path, why_not ? without_copy_name(why_not) : "unknown error");
        return 1;
    }
    auto init = reinterpret_cast<PluginInit>(dlsym(lib, "kelvarin_plugin_init"));
    if (!init) {
        std::snprintf(err, errsize, "%s is not a Kelvarin game plugin", path);
        return 1;
    }
    fill_api();
    GamePlugin local{};
    if (init(&api, &local) == 0 && local.lookup) {
        s_game = local;
        return 0;
    }
    std::snprintf(err, errsize, "%s was built for a different Kelvarin version; it will be rebuilt", path);
    return 1;
}

uint32_t plugin_entry_pc() { return s_game.entry_pc; }

RecompFunc recomp_lookup(uint32_t addr) { return s_game.lookup ? s_game.lookup(addr) : nullptr; }
