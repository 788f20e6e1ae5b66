#include "runner/main_game.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gpu/soft_renderer.h"
#include "runner/bmp.h"
#include "runner/frame_hook.h"
#include "runner/window.h"
#include "runtime/gte.h"
#include "runtime/memory.h"
#include "runtime/plugin.h"
#include "runtime/precise.h"
#include "runtime/timing.h"

// An open sound dump; the WAV writer owns its layout.
struct WavWriter;

namespace {

// ---------------------------------------------------------------------------
// Devices that join the game runner here. Each function is the one place where
// the runner reaches that device; a device this build does not have answers as
// a console without it would: no drive, no card in the slot, no script, no
// sound, nothing on the controller port, no Vulkan.

// The CD-ROM drive: the disc (or null) goes in after the console reset.
void insert_disc(PsxDisc* disc) { (void)disc; }

// The memory-card port: 0 when the card of slot 0 or 1 is in (path null takes
// it out). Without the port no card can be attached.
int attach_memcard(int slot, const char* path) {
    (void)slot;
    (void)path;
    return -1;
}

// Input scripts: 1 with the step count when the script at path was loaded and
// replaces the one before; 0 with the reason in err.
int load_input_script(const char* path, size_t* steps, char* err, size_t err_size) {
    *steps = 0;
    std::snprintf(err, err_size, "%s: input scripts are not supported by this build", path);
    return 0;
}

// The buttons the loaded script holds for a port at a frame.
uint16_t input_script_buttons_at(int port, uint32_t frame) {
    (void)port;
    (void)frame;
    return 0;
}

// The sound processor's output ring: up to max stereo frames moved out.
size_t read_sound(int16_t* frames, size_t max) {
    (void)frames;
    (void)max;
    return 0;
}

// The WAV dump: 44100 Hz stereo.
WavWriter* open_sound_dump(const char* path) {
    (void)path;
    return nullptr;
}

int write_sound_dump(WavWriter* wav, const int16_t* frames, size_t count) {
    (void)wav;
    (void)frames;
    (void)count;
    return -1;
}

int close_sound_dump(WavWriter* wav) {
    (void)wav;
    return -1;
}

// One controller port's report for this frame; sticks in the port's order:
// right x, right y, left x, left y.
void send_pad(int port, int connected, uint16_t buttons, const uint8_t sticks[4]) {
    (void)port;
    (void)connected;
    (void)buttons;
    (void)sticks;
}

// The Vulkan renderer. Until it is part of the build, asking for it falls back
// to the software renderer even when it was named on the command line.
constexpr bool kVulkanInBuild = false;

GpuRenderer* create_vulkan_renderer(int scale, int true_colour) {
    (void)scale;
    (void)true_colour;
    return nullptr;
}

const char* vulkan_device_name(GpuRenderer* renderer) {
    (void)renderer;
    return "";
}

// The renderer's scaled read-back, for the frame hook.
constexpr ScaledReadFunc kVulkanReadScaled = nullptr;

// ---------------------------------------------------------------------------

const char* const kUsage =
    "usage: %s [--headless] [--fullscreen] [--filter nearest|bilinear] [--screenshot FILE]\n"
    "       [--frames N] [--dump DIR] [--dump-every N] [--renderer dx12|vulkan|software] [--scale 1-8]\n"
    "       [--true-colour on|off] [--precise-vertices on|off]\n"
    "       [--memcard1 FILE|none] [--memcard2 FILE|none] [--dump-audio FILE]\n"
    "       [--frame-limit on|off] [--input FILE] [--widescreen on|off]\n"
    "       [--cpu-speed 1-8]\n"
    "       <extracted-disc-folder | executable>\n";

const char* const exts[4] = {".cue", ".bin", ".iso", ".img"};

constexpr size_t kPathBytes = 4096;
constexpr size_t kDiscErrorBytes = 512;
constexpr size_t kScriptErrorBytes = 256;
constexpr uint64_t kFramePeriodNs = 16666666;
constexpr size_t kAudioFrames = 4096;
constexpr int kRgbBytes = 640 * 480 * 3;

// State shared by start-up, the frame hook and stop.
const char* s_dump_dir = nullptr;
long s_dump_every = 1;
long s_frame_limit = 0;
long s_frame = 0;
int s_have_input = 0;
WavWriter* s_wav = nullptr;
int s_hardware = 0;
const char* s_renderer_name = "software";
int s_window_open = 0;
int s_frame_limit_on = 1;
const char* s_screenshot = nullptr;
int s_scale = 1;
ScaledReadFunc s_read_scaled = nullptr;

// The frame hook's buffers.
int16_t audio[kAudioFrames * 2];
uint8_t s_rgb[kRgbBytes];
uint8_t* s_big = nullptr;
uint8_t* s_chunk = nullptr;

int usage(const char* program) {
    std::fprintf(stderr, kUsage, program);
    return 2;
}

// Optional leading white space, an optional sign and digits that run to the end.
bool whole_decimal(const char* text, long* out) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0') return false;
    *out = v;
    return true;
}

// 1 for "on", 0 for "off", -1 for anything else.
int on_off(const char* text) {
    if (std::strcmp(text, "on") == 0) return 1;
    if (std::strcmp(text, "off") == 0) return 0;
    return -1;
}

// The last '.' of the path starts one of the disc-image extensions, in any case.
bool is_disc_image(const char* path) {
    const char* dot = std::strrchr(path, '.');
    if (!dot) return false;
    for (const char* ext : exts) {
        size_t i = 0;
        while (dot[i] && ext[i] && (dot[i] | 0x20) == ext[i]) ++i;
        if (dot[i] == '\0' && ext[i] == '\0') return true;
    }
    return false;
}

// 24-bit pixels take one and a half words of video memory.
void sync_display(const GpuDisplay& d) {
    const int w = d.colour24 ? (3 * d.width + 1) / 2 : d.width;
    gpu_sync_vram(d.x, d.y, w, d.height);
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

// The scaled picture of the bound renderer, when it can be had this frame.
bool present_scaled(const GpuDisplay& d) {
    if (!s_read_scaled || !d.enabled || d.colour24 || d.x + d.width > kVramWidth || d.y + d.height > kVramHeight)
        return false;
    if (!s_big) s_big = static_cast<uint8_t*>(std::malloc(kScaledPictureBytes));
    if (!s_chunk) s_chunk = static_cast<uint8_t*>(std::malloc(kScaledBandBytes));
    if (!s_big || !s_chunk) return false;
    const int sw = s_scale * d.width;
    const int sh = s_scale * d.height;
    if (frame_read_scaled(s_read_scaled, gpu_backend(), s_scale * d.x, s_scale * d.y, sw, sh, s_chunk, s_big) != 0)
        return false;
    if (s_frame_limit_on) window_wait_frame(kFramePeriodNs);
    window_present(s_big, sw, sh);
    return true;
}

void present_from_vram(const GpuDisplay& d) {
    sync_display(d);
    int w = 0;
    int h = 0;
    const int rc = gpu_frame_rgb(s_rgb, &w, &h);
    if (s_frame_limit_on) window_wait_frame(kFramePeriodNs);
    if (rc == 0) window_present(s_rgb, w, h);
}

// A start that fails after the sound dump or the disc was opened leaves a
// finished (empty) dump and closes the image.
int start_failed(PsxDisc* disc) {
    if (s_wav) {
        close_sound_dump(s_wav);
        s_wav = nullptr;
    }
    psx_disc_close(disc);
    return 1;
}

void dump_frame() {
    GpuDisplay d;
    gpu_display(&d);
    sync_display(d);
    char path[4200];
    const int n = std::snprintf(path, sizeof path, "%s/frame_%04ld.bmp", s_dump_dir, s_frame);
    int w = 0;
    int h = 0;
    if (n < 0 || static_cast<size_t>(n) >= sizeof path || gpu_frame_rgb(s_rgb, &w, &h) != 0 ||
        bmp_write(path, s_rgb, w, h) != 0)
        std::fprintf(stderr, "[kelvarin] cannot write %s\n", path);
}

}  // namespace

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
    uint8_t raw[2352];
    size_t done = 0;
    for (uint32_t sector = lba; done < size; ++sector) {
        if (!psx_disc_read_raw(disc, sector, raw)) {
            std::free(buf);
            return nullptr;
        }
        // Mode 2 sectors carry an 8-byte subheader before their user data.
        const size_t user = raw[15] == 2 ? 24 : 16;
        const size_t n = size - done < 2048 ? size - done : 2048;
        std::memcpy(buf + done, raw + user, n);
        done += n;
    }
    buf[size] = '\0';
    if (len) *len = size;
    return buf;
}

char* read_all(const char* path, size_t* len) {
    // Not blocking: a FIFO or device named as the boot file must not hang the start.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat st;
    // Only a regular file has a size to trust: a folder or device reports
    // anything, and the buffer is sized from it.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        static_cast<uint64_t>(st.st_size) > kReadAllLimit) {
        close(fd);
        return nullptr;
    }
    const size_t size = static_cast<size_t>(st.st_size);
    char* buf = static_cast<char*>(std::malloc(size + 1));
    if (!buf) {
        close(fd);
        return nullptr;
    }
    size_t done = 0;
    while (done < size) {
        const ssize_t n = read(fd, buf + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    close(fd);
    if (done != size) {
        std::free(buf);
        return nullptr;
    }
    buf[size] = '\0';
    if (len) *len = size;
    return buf;
}

GpuRenderer* make_renderer(const char* name, int scale, int true_colour) {
    s_hardware = 0;
    if (std::strcmp(name, "software") == 0) {
        s_renderer_name = "software";
        return soft_renderer_create(gpu_vram());
    }
    if (std::strcmp(name, "vulkan") == 0) {
        GpuRenderer* r = create_vulkan_renderer(scale, true_colour);
        if (r) {
            std::printf("[kelvarin] Vulkan renderer on %s at %dx\n", vulkan_device_name(r), scale);
            s_hardware = 1;
            s_renderer_name = "vulkan";
            return r;
        }
        std::printf("[kelvarin] Vulkan is not available on this machine (try --renderer software)\n");
        return nullptr;
    }
    std::printf("[kelvarin] renderer '%s' is not available in this build\n", name);
    return nullptr;
}

void stop() {
    if (s_window_open) {
        if (s_screenshot && window_screenshot(s_screenshot) != 0)
            std::fprintf(stderr, "[kelvarin] cannot write %s\n", s_screenshot);
        window_close();
        s_window_open = 0;
    }
    if (s_wav) {
        if (close_sound_dump(s_wav) != 0) std::fprintf(stderr, "[kelvarin] cannot finish the sound file\n");
        s_wav = nullptr;
    }
    std::fflush(stdout);
    std::exit(0);
}

void on_frame() {
    ++s_frame;

    for (;;) {
        const size_t n = read_sound(audio, kAudioFrames);
        if (n == 0) break;
        if (s_wav && write_sound_dump(s_wav, audio, n) != 0) {
            std::fprintf(stderr, "[kelvarin] cannot write the sound file\n");
            close_sound_dump(s_wav);
            s_wav = nullptr;
        }
        if (s_window_open) window_audio_push(audio, static_cast<int>(n));
    }

    if (s_window_open) {
        GpuDisplay d;
        gpu_display(&d);
        if (!present_scaled(d)) present_from_vram(d);
        if (window_poll()) {
            std::printf("[kelvarin] window closed\n");
            stop();
        }
        PadInput pads[2];
        window_pads(pads);
        for (int port = 0; port < 2; ++port) {
            const uint8_t* a = pads[port].axes;
            const uint8_t sticks[4] = {a[2], a[3], a[0], a[1]};
            send_pad(port, pads[port].connected, pads[port].buttons, sticks);
        }
    }

    // After the window's reports: a script decides both ports.
    if (s_have_input) {
        const uint8_t centred[4] = {0x80, 0x80, 0x80, 0x80};
        for (int port = 0; port < 2; ++port)
            send_pad(port, 1, input_script_buttons_at(port, static_cast<uint32_t>(s_frame)), centred);
    }

    if (s_dump_dir && s_frame % s_dump_every == 0) dump_frame();

    if (s_frame_limit > 0 && s_frame >= s_frame_limit) {
        if (s_window_open) std::printf("[kelvarin] %ld frames in %.3f s\n", s_frame, window_seconds());
        std::printf("[kelvarin] stopped after %ld frames\n", s_frame);
        stop();
    }
}

int kelvarin_main(int argc, char** argv) {
    const char* program = argc > 0 && argv[0] ? argv[0] : "kelvarin";
    if (argc < 2) return usage(program);

    int headless = 0;
    int fullscreen = 0;
    int linear = 0;
    const char* screenshot = nullptr;
    int frame_limit = 1;
    const char* dump_audio = nullptr;
    int widescreen = 0;
    long cpu_speed = 4;
    const char* renderer_name = "vulkan";
    int renderer_given = 0;
    long scale = 4;
    const char* memcards[2] = {"memcard1.mcd", "memcard2.mcd"};
    int precise = -1;
    int true_colour = -1;
    const char* path = nullptr;

    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!(a[0] == '-' && a[1] == '-')) {
            if (path) return usage(program);
            path = a;
            continue;
        }
        if (std::strcmp(a, "--headless") == 0) {
            headless = 1;
            continue;
        }
        if (std::strcmp(a, "--fullscreen") == 0) {
            fullscreen = 1;
            continue;
        }
        static const char* const kValueOptions[] = {
            "--filter", "--screenshot", "--frames", "--dump", "--dump-every", "--renderer",
            "--scale", "--true-colour", "--precise-vertices", "--memcard1", "--memcard2", "--dump-audio",
            "--frame-limit", "--input", "--widescreen", "--cpu-speed"};
        bool known = false;
        for (const char* o : kValueOptions) known = known || std::strcmp(a, o) == 0;
        if (!known || i + 1 >= argc) return usage(program);
        const char* v = argv[++i];

        if (std::strcmp(a, "--filter") == 0) {
            if (std::strcmp(v, "nearest") == 0) {
                linear = 0;
            } else if (std::strcmp(v, "bilinear") == 0) {
                linear = 1;
            } else {
                std::fprintf(stderr, "[kelvarin] --filter needs nearest or bilinear\n");
                return 2;
            }
        } else if (std::strcmp(a, "--screenshot") == 0) {
            screenshot = v;
        } else if (std::strcmp(a, "--frames") == 0) {
            long n = 0;
            if (!whole_decimal(v, &n) || n < 1) {
                std::fprintf(stderr, "[kelvarin] --frames needs a positive number\n");
                return 2;
            }
            s_frame_limit = n;
        } else if (std::strcmp(a, "--dump") == 0) {
            s_dump_dir = v;
        } else if (std::strcmp(a, "--dump-every") == 0) {
            const long n = std::strtol(v, nullptr, 10);
            s_dump_every = n < 1 ? 1 : n;
        } else if (std::strcmp(a, "--renderer") == 0) {
            if (std::strcmp(v, "dx12") != 0 && std::strcmp(v, "vulkan") != 0 && std::strcmp(v, "software") != 0) {
                std::fprintf(stderr, "[kelvarin] unknown renderer '%s' (use dx12, vulkan or software)\n", v);
                return 2;
            }
            renderer_name = v;
            renderer_given = 1;
        } else if (std::strcmp(a, "--scale") == 0) {
            long n = 0;
            if (!whole_decimal(v, &n) || n < 1 || n > 8) {
                std::fprintf(stderr, "[kelvarin] --scale needs a number from 1 to 8\n");
                return 2;
            }
            scale = n;
        } else if (std::strcmp(a, "--true-colour") == 0) {
            true_colour = on_off(v);
            if (true_colour < 0) {
                std::fprintf(stderr, "[kelvarin] --true-colour needs on or off\n");
                return 2;
            }
        } else if (std::strcmp(a, "--precise-vertices") == 0) {
            precise = on_off(v);
            if (precise < 0) {
                std::fprintf(stderr, "[kelvarin] --precise-vertices needs on or off\n");
                return 1;
            }
        } else if (std::strcmp(a, "--memcard1") == 0) {
            memcards[0] = v;
        } else if (std::strcmp(a, "--memcard2") == 0) {
            memcards[1] = v;
        } else if (std::strcmp(a, "--dump-audio") == 0) {
            dump_audio = v;
        } else if (std::strcmp(a, "--frame-limit") == 0) {
            frame_limit = on_off(v);
            if (frame_limit < 0) {
                std::fprintf(stderr, "[kelvarin] --frame-limit needs on or off\n");
                return 2;
            }
        } else if (std::strcmp(a, "--input") == 0) {
            char err[kScriptErrorBytes];
            size_t steps = 0;
            if (!load_input_script(v, &steps, err, sizeof err)) {
                std::fprintf(stderr, "[kelvarin] %s\n", err);
                return 2;
            }
            s_have_input = 1;
            std::printf("[kelvarin] input script: %zu steps\n", steps);
        } else if (std::strcmp(a, "--widescreen") == 0) {
            widescreen = on_off(v);
            if (widescreen < 0) {
                std::fprintf(stderr, "[kelvarin] --widescreen takes on or off, not %s\n", v);
                return 2;
            }
        } else {  // --cpu-speed
            long n = 0;
            if (!whole_decimal(v, &n) || n < 1 || n > 8) {
                std::fprintf(stderr, "[kelvarin] --cpu-speed takes 1 to 8, not %s\n", v);
                return 2;
            }
            cpu_speed = n;
        }
    }
    if (!path) return usage(program);

    if (s_dump_dir && make_dirs(s_dump_dir) != 0) {
        std::fprintf(stderr, "[kelvarin] cannot create %s\n", s_dump_dir);
        return 1;
    }
    if (dump_audio) {
        s_wav = open_sound_dump(dump_audio);
        if (!s_wav) {
            std::fprintf(stderr, "[kelvarin] cannot write %s\n", dump_audio);
            return 1;
        }
        std::printf("[kelvarin] saving sound to %s\n", dump_audio);
    }

    char boot[kPathBytes];
    PsxDisc* disc = nullptr;
    char* bytes = nullptr;
    size_t len = 0;
    if (is_disc_image(path)) {
        char err[kDiscErrorBytes] = "";
        disc = psx_disc_open(path, err, sizeof err);
        if (!disc) {
            std::fprintf(stderr, "[kelvarin] cannot open the disc image %s: %s\n", path, err);
            return start_failed(disc);
        }
        char* cnf = read_disc_file(disc, "SYSTEM.CNF", nullptr);
        const int named = cnf && boot_path_from_cnf(cnf, "", boot);
        std::free(cnf);
        if (!named) {
            std::fprintf(stderr, "[kelvarin] %s has no SYSTEM.CNF naming a boot executable\n", path);
            return start_failed(disc);
        }
        std::printf("[kelvarin] loading %s from the disc image\n", boot);
        bytes = read_disc_file(disc, boot, &len);
    } else {
        char cnf_path[kPathBytes];
        char prefix[kPathBytes];
        const int n1 = std::snprintf(cnf_path, sizeof cnf_path, "%s/SYSTEM.CNF", path);
        const int n2 = std::snprintf(prefix, sizeof prefix, "%s/", path);
        char* cnf = n1 > 0 && static_cast<size_t>(n1) < sizeof cnf_path ? read_all(cnf_path, nullptr) : nullptr;
        const int named =
            cnf && n2 > 0 && static_cast<size_t>(n2) < sizeof prefix && boot_path_from_cnf(cnf, prefix, boot);
        std::free(cnf);
        if (!named) std::snprintf(boot, sizeof boot, "%s", path);
        std::printf("[kelvarin] loading %s\n", boot);
        std::printf(
            "[kelvarin] no disc image: the game's CD reads will find no disc (pass your .cue, .bin or .iso "
            "instead to play from the disc)\n");
        // A path cut short to fit the buffer would name another file.
        if (std::strlen(path) < sizeof boot || named) bytes = read_all(boot, &len);
    }
    if (!bytes || len == 0) {
        std::free(bytes);
        std::fprintf(stderr, "[kelvarin] cannot read %s\n", boot);
        return start_failed(disc);
    }

    CPUContext ctx;
    std::memset(&ctx, 0, sizeof ctx);
    mem_reset();
    const int loaded = mem_load_exe(reinterpret_cast<const uint8_t*>(bytes), len, &ctx);
    std::free(bytes);
    if (loaded != 0) {
        std::fprintf(stderr, "[kelvarin] %s is not a PS-X EXE\n", boot);
        return start_failed(disc);
    }

    insert_disc(disc);

    for (int slot = 0; slot < 2; ++slot) {
        const char* shown = "none";
        if (std::strcmp(memcards[slot], "none") == 0) {
            attach_memcard(slot, nullptr);
        } else if (attach_memcard(slot, memcards[slot]) == 0) {
            shown = memcards[slot];
        }
        std::printf("[kelvarin] memory card %d: %s\n", slot + 1, shown);
    }

    if (true_colour < 0) true_colour = scale != 1 ? 1 : 0;

    GpuRenderer* renderer = make_renderer(renderer_name, static_cast<int>(scale), true_colour);
    if (!renderer) {
        const bool vulkan_missing = !kVulkanInBuild && std::strcmp(renderer_name, "vulkan") == 0;
        if (renderer_given && !vulkan_missing) return start_failed(disc);
        std::printf("[kelvarin] using the software renderer\n");
        renderer = make_renderer("software", 1, 0);
        if (!renderer) return start_failed(disc);
    }

    gpu_init(renderer);
    rt_precise_reset();

    PreciseLookupFunc lookup = nullptr;
    if (precise == 1) {
        if (s_hardware)
            lookup = rt_precise_lookup;
        else
            std::printf("[kelvarin] precise vertices need a hardware renderer; drawing on whole pixels\n");
    } else if (precise < 0 && s_hardware && scale != 1) {
        lookup = rt_precise_lookup;
    }
    gpu_set_precise_lookup(lookup);
    std::printf("[kelvarin] precise vertices %s\n", lookup ? "on" : "off");

    gte_set_widescreen(widescreen);
    gpu_set_widescreen_2d(widescreen ? rt_vertex_from_gte : nullptr);
    std::printf("[kelvarin] widescreen %s\n", widescreen ? "on (16:9)" : "off");

    rt_set_cpu_speed(static_cast<int>(cpu_speed));
    std::printf("[kelvarin] cpu speed %ldx\n", cpu_speed);

    rt_set_context(&ctx);
    rt_frame_hook = on_frame;

    if (ctx.pc != plugin_entry_pc()) {
        std::fprintf(stderr,
                     "[kelvarin] %s starts at %08X but the code was recompiled from an executable starting at "
                     "%08X.\n           Recompile from this file.\n",
                     boot, ctx.pc, plugin_entry_pc());
        return start_failed(disc);
    }
    RecompFunc entry = recomp_lookup(plugin_entry_pc());
    if (!entry) {
        std::fprintf(stderr, "[kelvarin] no recompiled entry function\n");
        return start_failed(disc);
    }

    if (!headless) {
        window_set_widescreen(widescreen);
        if (window_open(fullscreen, linear) != 0) return start_failed(disc);
        s_window_open = 1;
        s_frame_limit_on = frame_limit;
        s_screenshot = screenshot;
        s_scale = static_cast<int>(scale);
        if (std::strcmp(s_renderer_name, "vulkan") == 0) s_read_scaled = kVulkanReadScaled;
    }

    entry(&ctx);
    std::printf("[kelvarin] game code returned (v0 = %08X)\n", ctx.r[2]);
    stop();
}
