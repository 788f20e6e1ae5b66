#include "runner/main_game.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/mips_regs.h"
#include "disc/disc.h"
#include "gpu/gp0.h"
#include "gpu/soft_renderer.h"
#include "platform/platform.h"
#include "runner/devices.h"
#include "runner/frame_hook.h"
#include "runner/host_file.h"
#include "runner/runner_options.h"
#include "runner/runner_state.h"
#include "runner/window.h"
#include "runtime/gte.h"
#include "runtime/memory.h"
#include "runtime/plugin.h"
#include "runtime/precise.h"
#include "runtime/timing.h"

RunnerState g_runner;

namespace {

constexpr size_t kPathBytes = 4096;
constexpr size_t kDiscErrorBytes = 512;
constexpr long kDefaultScale = 4;

// The render scale asked for, or the default.
long scale_of(const RunnerOptions& o) { return o.scale ? o.scale : kDefaultScale; }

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
    const char* cards[2] = {o.memcard1, o.memcard2};
    for (int slot = 0; slot < 2; ++slot) {
        if (std::strcmp(cards[slot], "none") != 0 && same_file(out, cards[slot])) {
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
// and the screenshot's file checked: 0, or -1 after a message.
int open_dumps(const RunnerOptions& o) {
    if (o.dump && host_file_make_dirs(o.dump) != 0) {
        std::fprintf(stderr, "[kelvarin] cannot create %s\n", o.dump);
        return -1;
    }
    char why[kPathBytes];
    if (o.screenshot && output_clash(o, o.screenshot, why)) {
        std::fprintf(stderr, "[kelvarin] cannot write %s: %s\n", o.screenshot, why);
        return -1;
    }
    if (o.dump_audio) {
        if (output_clash(o, o.dump_audio, why)) {
            std::fprintf(stderr, "[kelvarin] cannot write %s: %s\n", o.dump_audio, why);
            return -1;
        }
        // Someone's file of another kind is never cut to a WAV header.
        if (!devices_sound_dump_may_replace(o.dump_audio)) {
            std::fprintf(stderr, "[kelvarin] cannot write %s: it is not a sound dump, so it is left as it is\n",
                         o.dump_audio);
            return -1;
        }
        g_runner.wav = devices_open_sound_dump(o.dump_audio);
        if (!g_runner.wav) {
            const int e = errno;
            std::fprintf(stderr, "[kelvarin] cannot write %s: %s\n", o.dump_audio, std::strerror(e));
            return -1;
        }
        g_runner.wav_path = o.dump_audio;
        std::printf("[kelvarin] saving sound to %s\n", o.dump_audio);
    }
    return 0;
}

// A start that fails after the sound dump or the disc was opened leaves a
// finished (empty) dump and closes the image; the game process's status.
int start_failed(PsxDisc* disc) {
    if (g_runner.wav) {
        devices_close_sound_dump(g_runner.wav);
        g_runner.wav = nullptr;
    }
    psx_disc_close(disc);
    return 1;
}

// The boot executable that the SYSTEM.CNF of the disc image names: 0 with its
// bytes in *bytes (null when it cannot be read), -1 after a message. The disc
// opened for it stays in *disc either way.
int read_boot_from_disc(const char* path, PsxDisc** disc, std::string& boot, char** bytes, size_t* len) {
    char err[kDiscErrorBytes] = "";
    *disc = psx_disc_open(path, err, sizeof err);
    if (!*disc) {
        std::fprintf(stderr, "[kelvarin] cannot open the disc image %s: %s\n", path, err);
        return -1;
    }
    size_t cnf_len = 0;
    char* cnf = psx_disc_read_file(*disc, "SYSTEM.CNF", &cnf_len);
    boot = cnf ? boot_exe_from_system_cnf(std::string(cnf, cnf_len)) : "";
    std::free(cnf);
    if (boot.empty()) {
        std::fprintf(stderr, "[kelvarin] %s has no SYSTEM.CNF naming a boot executable\n", path);
        return -1;
    }
    std::printf("[kelvarin] loading %s from the disc image\n", boot.c_str());
    *bytes = psx_disc_read_file(*disc, boot.c_str(), len);
    return 0;
}

// The boot executable an extracted folder's SYSTEM.CNF names, or else the path
// itself as a PS-X EXE file; null when it cannot be read.
char* read_boot_from_host(const char* path, std::string& boot, size_t* len) {
    size_t cnf_len = 0;
    char* cnf = host_file_read((std::string(path) + "/SYSTEM.CNF").c_str(), &cnf_len);
    const std::string named = cnf ? boot_exe_from_system_cnf(std::string(cnf, cnf_len)) : "";
    std::free(cnf);
    // The reading refuses "." and ".." parts, so a named file lies inside the
    // folder.
    boot = named.empty() ? std::string(path) : std::string(path) + "/" + named;
    std::printf("[kelvarin] loading %s\n", boot.c_str());
    std::printf(
        "[kelvarin] no disc image: the game's CD reads will find no disc (pass your .cue, .bin or .iso "
        "instead to play from the disc)\n");
    return host_file_read(boot.c_str(), len);
}

// Finds the boot executable of the path and loads it into a reset console
// memory and a cleared *ctx: 0, or -1 after a message. A disc image opened for
// it stays in *disc either way; boot names the executable.
int boot_executable(const char* path, CPUContext* ctx, PsxDisc** disc, std::string& boot) {
    char* bytes = nullptr;
    size_t len = 0;
    // By content, as the launcher's disc reader decides: a raw image named
    // ".mdf", or with no extension at all, is still a disc.
    if (psx_disc_is_image(path)) {
        if (read_boot_from_disc(path, disc, boot, &bytes, &len) != 0) return -1;
    } else {
        bytes = read_boot_from_host(path, boot, &len);
    }
    if (!bytes || len == 0) {
        std::free(bytes);
        std::fprintf(stderr, "[kelvarin] cannot read %s\n", boot.c_str());
        return -1;
    }
    std::memset(ctx, 0, sizeof *ctx);
    mem_reset();
    const int loaded = mem_load_exe(reinterpret_cast<const uint8_t*>(bytes), len, ctx);
    std::free(bytes);
    if (loaded != 0) {
        std::fprintf(stderr, "[kelvarin] %s is not a PS-X EXE\n", boot.c_str());
        return -1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// The wiring of the console: disc, cards, renderer, hooks, context, window.

// A card that cannot be attached shows as none, and the game starts without it.
// Saves written into the disc image would destroy it.
void attach_memcards(const RunnerOptions& o) {
    const bool disc = psx_disc_is_image(o.path) != 0;
    const char* cards[2] = {o.memcard1, o.memcard2};
    for (int slot = 0; slot < 2; ++slot) {
        const char* path = cards[slot];
        const char* shown = "none";
        if (std::strcmp(path, "none") == 0) {
            devices_attach_memcard(slot, nullptr);
        } else if (disc && psx_disc_is_part(o.path, path)) {
            std::fprintf(stderr, "[kelvarin] memory card %s is a file of the disc image; left as it is\n", path);
            devices_attach_memcard(slot, nullptr);
        } else if (devices_attach_memcard(slot, path) == 0) {
            shown = path;
        }
        std::printf("[kelvarin] memory card %d: %s\n", slot + 1, shown);
    }
}

// The named renderer ("software", "vulkan" or anything else); null after
// its message.
GpuRenderer* make_renderer(const char* name, int scale, int true_colour) {
    g_runner.hardware = 0;
    if (std::strcmp(name, "software") == 0) {
        return soft_renderer_create(gpu_vram());
    }
    if (std::strcmp(name, "vulkan") == 0) {
        GpuRenderer* r = devices_create_vulkan_renderer(scale, true_colour);
        if (r) {
            std::printf("[kelvarin] Vulkan renderer on %s at %dx\n", devices_vulkan_device_name(r), scale);
            g_runner.hardware = 1;
            return r;
        }
        std::printf("[kelvarin] Vulkan is not available on this machine (try --renderer software)\n");
        return nullptr;
    }
    std::printf("[kelvarin] renderer '%s' is not available in this build\n", name);
    return nullptr;
}

// The renderer the options name; a renderer named by "--renderer" gets no
// fallback, the default falls back to the software renderer at 1x, and is the
// software renderer where the only Vulkan device is a CPU implementation (and
// no scale was asked for). Null when none results.
GpuRenderer* choose_renderer(const RunnerOptions& o) {
    // A CPU implementation of Vulkan cannot hold 60 frames a second at 4x in a
    // window: left to choose, the player draws with the software renderer there.
    if (!o.renderer && !o.scale) {
        char device[256];
        if (devices_vulkan_device_is_cpu(device, sizeof device) == 1) {
            std::printf(
                "[kelvarin] the only Vulkan device, %s, is a CPU implementation: using the software renderer "
                "(--renderer vulkan draws with it)\n",
                device);
            return make_renderer("software", 1, 0);
        }
    }
    const long scale = scale_of(o);
    const int true_colour = o.true_colour < 0 ? (scale != 1 ? 1 : 0) : o.true_colour;
    GpuRenderer* renderer = make_renderer(o.renderer ? o.renderer : "vulkan", static_cast<int>(scale), true_colour);
    if (renderer) return renderer;
    if (o.renderer) return nullptr;
    std::printf("[kelvarin] using the software renderer\n");
    return make_renderer("software", 1, 0);
}

// Precise vertices need a hardware renderer; left automatic they come on with
// one that draws above 1x.
PreciseLookupFunc choose_precise_lookup(const RunnerOptions& o) {
    if (o.precise_vertices == 1) {
        if (g_runner.hardware) return rt_precise_lookup;
        std::printf("[kelvarin] precise vertices need a hardware renderer; drawing on whole pixels\n");
        return nullptr;
    }
    return o.precise_vertices < 0 && g_runner.hardware && scale_of(o) != 1 ? rt_precise_lookup : nullptr;
}

// Renderer, precise vertices, widescreen, cpu speed, context and frame hook:
// 0, or -1 when no renderer could be made.
int wire_console(const RunnerOptions& o, CPUContext* ctx) {
    GpuRenderer* renderer = choose_renderer(o);
    if (!renderer) return -1;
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
    g_runner.dump_dir = o.dump;
    g_runner.dump_every = o.dump_every;
    g_runner.frame_limit = o.frames;
    g_runner.have_input = o.input;
    rt_frame_hook = frame_hook;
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
// and the screenshot frame_hook_stop writes (from video memory when there is no window).
void prepare_window(const RunnerOptions& o) {
    g_runner.screenshot = o.screenshot;
    if (o.headless) return;
    window_set_widescreen(o.widescreen);
    g_runner.window_wanted = 1;
    g_runner.fullscreen = o.fullscreen;
    g_runner.linear = std::strcmp(o.filter, "bilinear") == 0;
    g_runner.frame_limit_wanted = o.frame_limit;
    g_runner.scale_wanted = scale_of(o);
}

}  // namespace

int kelvarin_main(int argc, char** argv) {
    g_runner = RunnerState{};
    RunnerOptions o;
    if (const int status = runner_options_read(argc, argv, &o)) return status;
    // Before SDL starts: the launcher's end (or Ctrl-C) ends the game as a
    // closed window does, and a game that never reaches its next frame still
    // ends, with its cards synced first.
    platform_catch_end_signals(2, devices_sync_memcards_at_once);
    if (open_dumps(o) != 0) return 1;
    if (devices_configure_console_from_environment() != 0) return 1;

    // The context lives as long as the game: once the entry function is called,
    // this function never returns.
    CPUContext ctx;
    PsxDisc* disc = nullptr;
    std::string boot;
    if (boot_executable(o.path, &ctx, &disc, boot) != 0) return start_failed(disc);
    devices_insert_disc(disc);
    attach_memcards(o);
    if (wire_console(o, &ctx) != 0) return start_failed(disc);
    const RecompFunc entry = find_entry(ctx, boot.c_str());
    if (!entry) return start_failed(disc);
    prepare_window(o);

    entry(&ctx);
    std::printf("[kelvarin] game code returned (v0 = %08X)\n", ctx.r[kRegV0]);
    frame_hook_stop();
}
