#include "runner/main_game.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>

#include "common/cd_sector.h"
#include "common/file_read.h"
#include "gpu/gp0.h"
#include "gpu/soft_renderer.h"
#include "platform/platform.h"
#include "runner/bmp.h"
#include "runner/devices.h"
#include "runner/frame_hook.h"
#include "runner/runner_state.h"
#include "runner/window.h"
#include "runtime/gte.h"
#include "runtime/memory.h"
#include "runtime/plugin.h"
#include "runtime/precise.h"
#include "runtime/timing.h"

RunnerState s_runner;

namespace {

constexpr bool value_options_in_order() {
    for (size_t i = 0; i < std::size(kRunnerValueOptions); ++i)
        if (kRunnerValueOptions[i].option != static_cast<ValueOption>(i)) return false;
    return std::size(kRunnerValueOptions) == static_cast<size_t>(ValueOption::dump_audio) + 1;
}
static_assert(value_options_in_order(), "one row per value option, in the order of ValueOption");

constexpr size_t kPathBytes = 4096;
constexpr size_t kDiscErrorBytes = 512;
constexpr size_t kScriptErrorBytes = 256;

// The game runner's options as the command line gave them.
struct RunnerOptions {
    int headless = 0;
    int fullscreen = 0;
    int linear = 0;  // "--filter bilinear"
    const char* screenshot = nullptr;
    long frames = 0;  // 0: no limit
    const char* dump_dir = nullptr;
    long dump_every = 1;
    const char* renderer = "vulkan";
    int renderer_given = 0;
    long scale = 4;
    int scale_given = 0;
    int true_colour = -1;  // -1 automatic, 0 off, 1 on
    int precise = -1;      // -1 automatic, 0 off, 1 on
    const char* memcards[2] = {"memcard1.mcd", "memcard2.mcd"};
    const char* dump_audio = nullptr;
    int frame_limit = 1;
    int have_input = 0;  // a script was loaded while the options were read
    int widescreen = 0;
    long cpu_speed = 4;
    const char* path = nullptr;  // the disc image, extracted folder or executable
};

// ---------------------------------------------------------------------------
// The option pass: one walk over the arguments that stops at the first error.

int usage(const char* program) {
    std::fprintf(stderr, "usage: %s %s       <extracted-disc-folder | executable>\n", program, kRunnerOptionsUsage);
    return 2;
}

int unknown_option(const char* program, const char* arg) {
    std::fprintf(stderr, "[kelvarin] unknown option %s\n", arg);
    return usage(program);
}

// A bad value's message and its status.
int bad_value(const char* message, int status) {
    std::fputs(message, stderr);
    return status;
}

// Optional leading white space, an optional sign and digits that run to the
// end, within a long.
bool whole_decimal(const char* text, long* out) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE) return false;
    *out = v;
    return true;
}

// The same, true only for 1 or more.
bool positive_decimal(const char* text, long* out) {
    long n = 0;
    if (!whole_decimal(text, &n) || n < 1) return false;
    *out = n;
    return true;
}

// A whole decimal from 1 to max into *out.
bool whole_in_range(const char* text, long max, long* out) {
    long n = 0;
    if (!whole_decimal(text, &n) || n < 1 || n > max) return false;
    *out = n;
    return true;
}

// "on" gives 1 and "off" 0 in *out; anything else leaves it and gives false.
bool on_off(const char* text, int* out) {
    if (std::strcmp(text, "on") == 0) {
        *out = 1;
    } else if (std::strcmp(text, "off") == 0) {
        *out = 0;
    } else {
        return false;
    }
    return true;
}

// One value option: 0, or the status after the message of a bad value. An
// input script is loaded here, at once.
int read_value(ValueOption option, const char* v, RunnerOptions* o) {
    switch (option) {
    case ValueOption::filter:
        if (std::strcmp(v, "nearest") == 0) {
            o->linear = 0;
        } else if (std::strcmp(v, "bilinear") == 0) {
            o->linear = 1;
        } else {
            return bad_value("[kelvarin] --filter needs nearest or bilinear\n", 2);
        }
        return 0;
    case ValueOption::screenshot:
        o->screenshot = v;
        return 0;
    case ValueOption::frames:
        if (!positive_decimal(v, &o->frames)) {
            // Digits past what the count can hold are no count at all.
            long n = 0;
            const char* digits = v + std::strspn(v, " \t\n\v\f\r+");
            if (*digits >= '0' && *digits <= '9' && !whole_decimal(v, &n) && errno == ERANGE)
                std::fprintf(stderr, "[kelvarin] --frames takes at most %ld, not %s\n", LONG_MAX, v);
            else
                std::fputs("[kelvarin] --frames needs a positive number\n", stderr);
            return 2;
        }
        return 0;
    case ValueOption::renderer:
        if (std::strcmp(v, "dx12") != 0 && std::strcmp(v, "vulkan") != 0 && std::strcmp(v, "software") != 0) {
            std::fprintf(stderr, "[kelvarin] unknown renderer '%s' (use dx12, vulkan or software)\n", v);
            return 2;
        }
        o->renderer = v;
        o->renderer_given = 1;
        return 0;
    case ValueOption::scale:
        if (!whole_in_range(v, 8, &o->scale)) return bad_value("[kelvarin] --scale needs a number from 1 to 8\n", 2);
        o->scale_given = 1;
        return 0;
    case ValueOption::true_colour:
        if (!on_off(v, &o->true_colour)) return bad_value("[kelvarin] --true-colour needs on or off\n", 2);
        return 0;
    case ValueOption::precise_vertices:
        if (!on_off(v, &o->precise)) return bad_value("[kelvarin] --precise-vertices needs on or off\n", 1);
        return 0;
    case ValueOption::widescreen:
        if (!on_off(v, &o->widescreen)) {
            std::fprintf(stderr, "[kelvarin] --widescreen takes on or off, not %s\n", v);
            return 2;
        }
        return 0;
    case ValueOption::frame_limit:
        if (!on_off(v, &o->frame_limit)) return bad_value("[kelvarin] --frame-limit needs on or off\n", 2);
        return 0;
    case ValueOption::cpu_speed:
        if (!whole_in_range(v, 8, &o->cpu_speed)) {
            std::fprintf(stderr, "[kelvarin] --cpu-speed takes 1 to 8, not %s\n", v);
            return 2;
        }
        return 0;
    case ValueOption::input: {
        char err[kScriptErrorBytes];
        size_t steps = 0;
        if (!load_input_script(v, &steps, err, sizeof err)) {
            std::fprintf(stderr, "[kelvarin] %s\n", err);
            return 2;
        }
        o->have_input = 1;
        std::printf("[kelvarin] input script: %zu steps\n", steps);
        return 0;
    }
    case ValueOption::dump:
        o->dump_dir = v;
        return 0;
    case ValueOption::dump_every:
        if (!positive_decimal(v, &o->dump_every)) return bad_value("[kelvarin] --dump-every needs a positive number\n", 2);
        return 0;
    case ValueOption::memcard1:
        o->memcards[0] = v;
        return 0;
    case ValueOption::memcard2:
        o->memcards[1] = v;
        return 0;
    case ValueOption::dump_audio:
        o->dump_audio = v;
        return 0;
    }
    return 0;
}

// 0 with every option in *o, or the status of the first error after its message.
int read_options(int argc, char** argv, RunnerOptions* o) {
    const char* program = argc > 0 && argv[0] ? argv[0] : "kelvarin";
    if (argc < 2) return usage(program);
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (options_end || !(a[0] == '-' && a[1] == '-')) {
            if (o->path) return usage(program);
            o->path = a;
        } else if (std::strcmp(a, "--") == 0) {
            // The path follows, even one that begins with "--".
            options_end = true;
        } else if (std::strcmp(a, "--headless") == 0) {
            o->headless = 1;
        } else if (std::strcmp(a, "--fullscreen") == 0) {
            o->fullscreen = 1;
        } else {
            const ValueOptionName* option = find_value_option(a);
            if (!option) return unknown_option(program, a);
            if (i + 1 >= argc) return usage(program);
            if (const int status = read_value(option->option, argv[++i], o)) return status;
        }
    }
    return o->path ? 0 : usage(program);
}

// ---------------------------------------------------------------------------
// The boot: the dumps first, then the executable from a disc image, an
// extracted folder or a file.

// True when a and b name one file: the same device and inode when both exist,
// else the same path once made absolute and plain.
bool same_file(const char* a, const char* b) {
    struct stat sa, sb;
    if (::stat(a, &sa) == 0 && ::stat(b, &sb) == 0) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    std::error_code ec1, ec2;
    const std::filesystem::path pa = std::filesystem::weakly_canonical(a, ec1);
    const std::filesystem::path pb = std::filesystem::weakly_canonical(b, ec2);
    return !ec1 && !ec2 && pa == pb;
}

// Why an output file (the sound dump, the screenshot) must not be written
// where the options put it, or null: it would overwrite a memory card or the
// disc image. Written into why (kPathBytes).
const char* output_clash(const RunnerOptions& o, const char* out, char* why) {
    for (int slot = 0; slot < 2; ++slot) {
        if (std::strcmp(o.memcards[slot], "none") != 0 && same_file(out, o.memcards[slot])) {
            std::snprintf(why, kPathBytes, "it is memory card %d", slot + 1);
            return why;
        }
    }
    if (psx_disc_is_image(o.path) && psx_disc_is_part(o.path, out)) {
        std::snprintf(why, kPathBytes, "it is a file of the disc image %s", o.path);
        return why;
    }
    return nullptr;
}

// The frame-dump folder and the sound dump, made before anything is loaded,
// and the screenshot's file checked: 0, or 1 after a message.
int open_dumps(const RunnerOptions& o) {
    if (o.dump_dir && make_dirs(o.dump_dir) != 0) {
        std::fprintf(stderr, "[kelvarin] cannot create %s\n", o.dump_dir);
        return 1;
    }
    char why[kPathBytes];
    if (o.screenshot && output_clash(o, o.screenshot, why)) {
        std::fprintf(stderr, "[kelvarin] cannot write %s: %s\n", o.screenshot, why);
        return 1;
    }
    if (o.dump_audio) {
        if (output_clash(o, o.dump_audio, why)) {
            std::fprintf(stderr, "[kelvarin] cannot write %s: %s\n", o.dump_audio, why);
            return 1;
        }
        // Someone's file of another kind is never cut to a WAV header.
        if (!sound_dump_may_replace(o.dump_audio)) {
            std::fprintf(stderr, "[kelvarin] cannot write %s: it is not a sound dump, so it is left as it is\n",
                         o.dump_audio);
            return 1;
        }
        s_runner.wav = open_sound_dump(o.dump_audio);
        if (!s_runner.wav) {
            const int e = errno;
            std::fprintf(stderr, "[kelvarin] cannot write %s: %s\n", o.dump_audio, std::strerror(e));
            return 1;
        }
        s_runner.wav_path = o.dump_audio;
        std::printf("[kelvarin] saving sound to %s\n", o.dump_audio);
    }
    return 0;
}

// A start that fails after the sound dump or the disc was opened leaves a
// finished (empty) dump and closes the image.
int start_failed(PsxDisc* disc) {
    if (s_runner.wav) {
        close_sound_dump(s_runner.wav);
        s_runner.wav = nullptr;
    }
    psx_disc_close(disc);
    return 1;
}

// True when a component of the name (split at '/' or '\') is "..".
bool climbs_out(const char* name, size_t n) {
    size_t start = 0;
    for (size_t i = 0; i <= n; ++i) {
        if (i == n || name[i] == '/' || name[i] == '\\') {
            if (i - start == 2 && name[start] == '.' && name[start + 1] == '.') return true;
            start = i + 1;
        }
    }
    return false;
}

// The boot executable that the SYSTEM.CNF of the disc image names: 0 with its
// bytes in *bytes (null when it cannot be read), 1 after a message. The disc
// opened for it stays in *disc either way.
int read_boot_from_disc(const char* path, PsxDisc** disc, char* boot, char** bytes, size_t* len) {
    char err[kDiscErrorBytes] = "";
    *disc = psx_disc_open(path, err, sizeof err);
    if (!*disc) {
        std::fprintf(stderr, "[kelvarin] cannot open the disc image %s: %s\n", path, err);
        return 1;
    }
    char* cnf = read_disc_file(*disc, "SYSTEM.CNF", nullptr);
    const int named = cnf && boot_path_from_cnf(cnf, "", boot);
    std::free(cnf);
    if (!named) {
        std::fprintf(stderr, "[kelvarin] %s has no SYSTEM.CNF naming a boot executable\n", path);
        return 1;
    }
    std::printf("[kelvarin] loading %s from the disc image\n", boot);
    *bytes = read_disc_file(*disc, boot, len);
    return 0;
}

// The boot executable an extracted folder's SYSTEM.CNF names, or else the path
// itself as a PS-X EXE file; null when it cannot be read.
char* read_boot_from_host(const char* path, char* boot, size_t* len) {
    char cnf_path[kPathBytes];
    char prefix[kPathBytes];
    const int n1 = std::snprintf(cnf_path, sizeof cnf_path, "%s/SYSTEM.CNF", path);
    const int n2 = std::snprintf(prefix, sizeof prefix, "%s/", path);
    char* cnf = n1 > 0 && static_cast<size_t>(n1) < sizeof cnf_path ? read_all(cnf_path, nullptr) : nullptr;
    const int named = cnf && n2 > 0 && static_cast<size_t>(n2) < sizeof prefix && boot_path_from_cnf(cnf, prefix, boot);
    std::free(cnf);
    if (!named) std::snprintf(boot, kPathBytes, "%s", path);
    std::printf("[kelvarin] loading %s\n", boot);
    std::printf(
        "[kelvarin] no disc image: the game's CD reads will find no disc (pass your .cue, .bin or .iso "
        "instead to play from the disc)\n");
    // A path cut short to fit the buffer would name another file.
    if (std::strlen(path) >= kPathBytes && !named) return nullptr;
    return read_all(boot, len);
}

// Finds the boot executable of the path and loads it into a reset console
// memory and a cleared *ctx: 0, or 1 after a message. A disc image opened for it
// stays in *disc either way; boot (kPathBytes) names the executable.
int boot_executable(const char* path, CPUContext* ctx, PsxDisc** disc, char* boot) {
    char* bytes = nullptr;
    size_t len = 0;
    // By content, as the launcher's disc reader decides: a raw image named
    // ".mdf", or with no extension at all, is still a disc.
    if (psx_disc_is_image(path)) {
        if (read_boot_from_disc(path, disc, boot, &bytes, &len) != 0) return 1;
    } else {
        bytes = read_boot_from_host(path, boot, &len);
    }
    if (!bytes || len == 0) {
        std::free(bytes);
        std::fprintf(stderr, "[kelvarin] cannot read %s\n", boot);
        return 1;
    }
    std::memset(ctx, 0, sizeof *ctx);
    mem_reset();
    const int loaded = mem_load_exe(reinterpret_cast<const uint8_t*>(bytes), len, ctx);
    std::free(bytes);
    if (loaded != 0) {
        std::fprintf(stderr, "[kelvarin] %s is not a PS-X EXE\n", boot);
        return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// The wiring of the console: disc, cards, renderer, hooks, context, window.

// A card that cannot be attached shows as none, and the game starts without it.
// Saves written into the disc image would destroy it.
void attach_memcards(const RunnerOptions& o) {
    const bool disc = psx_disc_is_image(o.path) != 0;
    for (int slot = 0; slot < 2; ++slot) {
        const char* path = o.memcards[slot];
        const char* shown = "none";
        if (std::strcmp(path, "none") == 0) {
            attach_memcard(slot, nullptr);
        } else if (disc && psx_disc_is_part(o.path, path)) {
            std::fprintf(stderr, "[kelvarin] memory card %s is a file of the disc image; left as it is\n", path);
            attach_memcard(slot, nullptr);
        } else if (attach_memcard(slot, path) == 0) {
            shown = path;
        }
        std::printf("[kelvarin] memory card %d: %s\n", slot + 1, shown);
    }
}

// The renderer the options name; a renderer named by "--renderer" gets no
// fallback, the default falls back to the software renderer at 1x, and is the
// software renderer where the only Vulkan device is a CPU implementation (and
// no scale was asked for). Null when none results.
GpuRenderer* choose_renderer(const RunnerOptions& o) {
    // A CPU implementation of Vulkan cannot hold 60 frames a second at 4x in a
    // window: left to choose, the player draws with the software renderer there.
    if (!o.renderer_given && !o.scale_given) {
        char device[256];
        if (vulkan_device_is_cpu(device, sizeof device) == 1) {
            std::printf("[kelvarin] the only Vulkan device, %s, is a CPU implementation: using the software renderer "
                        "(--renderer vulkan draws with it)\n",
                        device);
            return make_renderer("software", 1, 0);
        }
    }
    const int true_colour = o.true_colour < 0 ? (o.scale != 1 ? 1 : 0) : o.true_colour;
    GpuRenderer* renderer = make_renderer(o.renderer, static_cast<int>(o.scale), true_colour);
    if (renderer) return renderer;
    if (o.renderer_given) return nullptr;
    std::printf("[kelvarin] using the software renderer\n");
    return make_renderer("software", 1, 0);
}

// Precise vertices need a hardware renderer; left automatic they come on with
// one that draws above 1x.
PreciseLookupFunc choose_precise_lookup(const RunnerOptions& o) {
    if (o.precise == 1) {
        if (s_runner.hardware) return rt_precise_lookup;
        std::printf("[kelvarin] precise vertices need a hardware renderer; drawing on whole pixels\n");
        return nullptr;
    }
    return o.precise < 0 && s_runner.hardware && o.scale != 1 ? rt_precise_lookup : nullptr;
}

// Renderer, precise vertices, widescreen, cpu speed, context and frame hook:
// 0, or 1 when no renderer could be made.
int wire_console(const RunnerOptions& o, CPUContext* ctx) {
    GpuRenderer* renderer = choose_renderer(o);
    if (!renderer) return 1;
    gpu_init(renderer);
    rt_precise_reset();

    const PreciseLookupFunc lookup = choose_precise_lookup(o);
    gpu_set_precise_lookup(lookup);
    std::printf("[kelvarin] precise vertices %s\n", lookup ? "on" : "off");

    gte_set_widescreen(o.widescreen);
    gpu_set_widescreen_2d(o.widescreen ? rt_vertex_from_gte : nullptr);
    std::printf("[kelvarin] widescreen %s\n", o.widescreen ? "on (16:9)" : "off");

    rt_set_cpu_speed(static_cast<int>(o.cpu_speed));
    std::printf("[kelvarin] cpu speed %ldx\n", o.cpu_speed);

    rt_set_context(ctx);
    s_runner.dump_dir = o.dump_dir;
    s_runner.dump_every = o.dump_every;
    s_runner.frame_limit = o.frames;
    s_runner.have_input = o.have_input;
    rt_frame_hook = on_frame;
    return 0;
}

// The recompiled entry function, when the plugin was made from this very
// executable; null after a message.
RecompFunc find_entry(const CPUContext& ctx, const char* boot) {
    if (ctx.pc != plugin_entry_pc()) {
        std::fprintf(stderr,
                     "[kelvarin] %s starts at %08X but the code was recompiled from an executable starting at "
                     "%08X.\n           Recompile from this file.\n",
                     boot, ctx.pc, plugin_entry_pc());
        return nullptr;
    }
    const RecompFunc entry = recomp_lookup(plugin_entry_pc());
    if (!entry) std::fprintf(stderr, "[kelvarin] no recompiled entry function\n");
    return entry;
}

// What the frame hook needs to open the window once the game shows a picture,
// and the screenshot stop writes (from video memory when there is no window).
void prepare_window(const RunnerOptions& o) {
    s_runner.screenshot = o.screenshot;
    if (o.headless) return;
    window_set_widescreen(o.widescreen);
    s_runner.window_wanted = 1;
    s_runner.fullscreen = o.fullscreen;
    s_runner.linear = o.linear;
    s_runner.frame_limit_wanted = o.frame_limit;
    s_runner.scale_wanted = o.scale;
}

}  // namespace

const ValueOptionName* find_value_option(const char* arg) {
    for (const ValueOptionName& o : kRunnerValueOptions)
        if (std::strcmp(arg, o.name) == 0) return &o;
    return nullptr;
}

bool is_runner_option(const char* arg) {
    return std::strcmp(arg, "--headless") == 0 || std::strcmp(arg, "--fullscreen") == 0 || find_value_option(arg);
}

int boot_path_from_cnf(const char* text, const char* prefix, char* out) {
    const char* boot = std::strstr(text, "BOOT");
    if (!boot) return 0;
    const char* sep = std::strchr(boot, ':');
    if (!sep) sep = std::strchr(boot, '=');
    if (!sep) return 0;
    const char* name = sep + 1;
    while (*name == ' ' || *name == '\t' || *name == '/' || *name == '\\') ++name;
    const size_t n = std::strcspn(name, "; \t\r\n");
    const size_t plen = std::strlen(prefix);
    // A name that climbs out of the extracted folder would boot any host file.
    if (plen > 0 && climbs_out(name, n)) return 0;
    const int written = std::snprintf(out, kPathBytes, "%s%.*s", prefix, static_cast<int>(n), name);
    for (char* c = out + (plen < kPathBytes ? plen : kPathBytes - 1); *c; ++c)
        if (*c == '\\') *c = '/';
    return written >= 1 && static_cast<size_t>(written) <= kPathBytes - 1 ? 1 : 0;
}

char* read_disc_file(PsxDisc* disc, const char* name, size_t* len) {
    uint32_t lba = 0;
    uint32_t size = 0;
    if (!psx_disc_find_file(disc, name, &lba, &size)) return nullptr;
    char* buf = static_cast<char*>(std::malloc(static_cast<size_t>(size) + 1));
    if (!buf) return nullptr;
    uint8_t raw[kRawSectorSize];
    size_t done = 0;
    for (uint32_t sector = lba; done < size; ++sector) {
        if (!psx_disc_read_raw(disc, sector, raw)) {
            std::free(buf);
            return nullptr;
        }
        const size_t user = cd_user_data_offset(raw);
        const size_t n = size - done < kUserDataSize ? size - done : kUserDataSize;
        std::memcpy(buf + done, raw + user, n);
        done += n;
    }
    buf[size] = '\0';
    if (len) *len = size;
    return buf;
}

char* read_all(const char* path, size_t* len) {
    std::string bytes;
    if (!read_whole_file(path, bytes, kReadAllLimit).ok || bytes.empty()) return nullptr;
    char* buf = static_cast<char*>(std::malloc(bytes.size() + 1));
    if (!buf) return nullptr;
    std::memcpy(buf, bytes.data(), bytes.size());
    buf[bytes.size()] = '\0';
    if (len) *len = bytes.size();
    return buf;
}

GpuRenderer* make_renderer(const char* name, int scale, int true_colour) {
    s_runner.hardware = 0;
    if (std::strcmp(name, "software") == 0) {
        s_runner.renderer_name = "software";
        return soft_renderer_create(gpu_vram());
    }
    if (std::strcmp(name, "vulkan") == 0) {
        GpuRenderer* r = create_vulkan_renderer(scale, true_colour);
        if (r) {
            std::printf("[kelvarin] Vulkan renderer on %s at %dx\n", vulkan_device_name(r), scale);
            s_runner.hardware = 1;
            s_runner.renderer_name = "vulkan";
            return r;
        }
        std::printf("[kelvarin] Vulkan is not available on this machine (try --renderer software)\n");
        return nullptr;
    }
    std::printf("[kelvarin] renderer '%s' is not available in this build\n", name);
    return nullptr;
}

int kelvarin_main(int argc, char** argv) {
    s_runner = RunnerState{};
    RunnerOptions o;
    if (const int status = read_options(argc, argv, &o)) return status;
    // Before SDL starts: the launcher's end (or Ctrl-C) ends the game as a
    // closed window does, and a game that never reaches its next frame still
    // ends, with its cards synced first.
    platform_catch_end_signals(2, sync_memcards_at_once);
    if (open_dumps(o) != 0) return 1;
    if (configure_console_from_environment() != 0) return 1;

    // The context lives as long as the game: once the entry function is called,
    // this function never returns.
    CPUContext ctx;
    PsxDisc* disc = nullptr;
    char boot[kPathBytes];
    if (boot_executable(o.path, &ctx, &disc, boot) != 0) return start_failed(disc);
    insert_disc(disc);
    attach_memcards(o);
    if (wire_console(o, &ctx) != 0) return start_failed(disc);
    const RecompFunc entry = find_entry(ctx, boot);
    if (!entry) return start_failed(disc);
    prepare_window(o);

    entry(&ctx);
    std::printf("[kelvarin] game code returned (v0 = %08X)\n", ctx.r[2]);
    stop();
}
