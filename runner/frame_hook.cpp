#include "runner/frame_hook.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gpu/frame.h"
#include "gpu/gpu.h"
#include "platform/platform.h"
#include "runner/devices.h"
#include "runner/host_file.h"
#include "runner/runner_state.h"
#include "runner/window.h"

namespace {

constexpr uint64_t kFramePeriodNs = 16666666;
constexpr size_t kAudioFrames = 4096;
constexpr int kRgbBytes = 640 * 480 * 3;
// The latest vertical blank at which the window opens (two seconds).
constexpr long kLatestWindowFrame = 120;

// The hook's buffers, kept for the life of the process.
int16_t audio[kAudioFrames * 2];
uint8_t s_rgb[kRgbBytes];

// 24-bit pixels take one and a half words of video memory.
void sync_display(const GpuDisplay& d) {
    const int w = d.colour24 ? (3 * d.width + 1) / 2 : d.width;
    gpu_sync_vram(d.x, d.y, w, d.height);
}

// The sound made since the last frame, into the dump and the window; true when
// any of it was not silence. A dump that cannot be written ends the run: a
// recording cut short must not pass for a whole one.
bool move_sound() {
    bool heard = false;
    for (;;) {
        const size_t n = devices_read_sound(audio, kAudioFrames);
        if (n == 0) break;
        for (size_t i = 0; i < n * 2 && !heard; ++i) heard = audio[i] != 0;
        if (g_runner.wav && devices_write_sound_dump(g_runner.wav, audio, n) != 0) {
            const int e = errno;
            std::fprintf(stderr, "[kelvarin] cannot write the sound file %s: %s\n", g_runner.wav_path,
                         std::strerror(e));
            devices_close_sound_dump(g_runner.wav);
            g_runner.wav = nullptr;
            frame_hook_stop_failed();
        }
        if (g_runner.window_open) window_audio_push(audio, static_cast<int>(n));
    }
    return heard;
}

// The scaled picture of the bound renderer, when it can be had this frame.
bool present_scaled(const GpuDisplay& d) {
    if (!g_runner.read_scaled || !d.enabled || d.colour24 || d.x + d.width > kVramWidth || d.y + d.height > kVramHeight)
        return false;
    const int scale = g_runner.scale;
    const int sx = scale * d.x;
    const int sy = scale * d.y;
    const int sw = scale * d.width;
    const int sh = scale * d.height;
    const uint8_t* picture = scaled_read(g_runner.read_scaled, gpu_backend(), sx, sy, sw, sh);
    if (!picture) return false;
    if (g_runner.frame_limit_on) window_wait_frame(kFramePeriodNs);
    window_present(picture, sw, sh);
    return true;
}

void present_from_vram(const GpuDisplay& d) {
    sync_display(d);
    int w = 0;
    int h = 0;
    const int rc = gpu_frame_rgb(s_rgb, &w, &h);
    if (g_runner.frame_limit_on) window_wait_frame(kFramePeriodNs);
    if (rc == 0) window_present(s_rgb, w, h);
}

// The picture, the window's events and, unless a script drives them, its two
// controller slots.
void show_frame() {
    GpuDisplay d;
    gpu_display(&d);
    if (!present_scaled(d)) present_from_vram(d);
    if (window_poll()) {
        std::printf("[kelvarin] window closed\n");
        frame_hook_stop();
    }
    // The window's reports would undo what the game set up while a script
    // drives the pads: an unplugged second pad would lose its analog mode
    // every frame.
    if (g_runner.have_input) return;
    PadInput pads[2];
    window_pads(pads);
    for (int port = 0; port < 2; ++port) {
        const uint8_t* a = pads[port].axes;
        const uint8_t sticks[4] = {a[2], a[3], a[0], a[1]};
        devices_send_pad(port, pads[port].connected, pads[port].buttons, sticks);
    }
}

// A script decides both ports.
void play_script() {
    const uint8_t centred[4] = {0x80, 0x80, 0x80, 0x80};
    for (int port = 0; port < 2; ++port)
        devices_send_pad(port, 1, devices_script_buttons(port, static_cast<uint32_t>(g_runner.frame)), centred);
}

// The display area as it is in video memory, at 1x, as a BMP file: 0, or -1
// with errno set (a file cut short is removed).
int write_display_picture(const char* path) {
    GpuDisplay d;
    gpu_display(&d);
    sync_display(d);
    int w = 0;
    int h = 0;
    gpu_frame_rgb(s_rgb, &w, &h);
    return host_file_write_bmp(path, s_rgb, w, h);
}

// Dumps always come from video memory at 1x, whatever the renderer and scale.
// One that cannot be written ends the run.
void dump_frame() {
    char path[4200];
    const int n = std::snprintf(path, sizeof path, "%s/frame_%04ld.bmp", g_runner.dump_dir, g_runner.frame);
    int e = ENAMETOOLONG;
    if (n >= 0 && static_cast<size_t>(n) < sizeof path) {
        if (write_display_picture(path) == 0) return;
        e = errno;
    }
    std::fprintf(stderr, "[kelvarin] cannot write %s: %s\n", path, std::strerror(e));
    frame_hook_stop_failed();
}

// True when the display is on and shows a pixel that is not black.
bool shows_something() {
    GpuDisplay d;
    gpu_display(&d);
    if (!d.enabled) return false;
    sync_display(d);
    int w = 0;
    int h = 0;
    gpu_frame_rgb(s_rgb, &w, &h);
    const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 3;
    for (size_t i = 0; i < bytes; ++i)
        if (s_rgb[i]) return true;
    return false;
}

// The window, once the game shows or plays something: a game that captures
// code during its black first frames and is started again shows no window that
// closes at once. A game that stays black and silent gets it after two seconds
// of its time all the same. One that does not open ends the run (the window
// module says why).
void open_window_when_due(bool heard) {
    if (!g_runner.window_wanted) return;
    if (!heard && g_runner.frame < kLatestWindowFrame && !shows_something()) {
        // Meanwhile the ports read as the window's would with nothing pressed:
        // the keyboard's pad in port 1, none in port 2.
        if (!g_runner.have_input) {
            const uint8_t centred[4] = {0x80, 0x80, 0x80, 0x80};
            devices_send_pad(0, 1, 0, centred);
            devices_send_pad(1, 0, 0, centred);
        }
        return;
    }
    g_runner.window_wanted = 0;
    if (window_open(g_runner.fullscreen, g_runner.linear) != 0) frame_hook_stop_failed();
    std::printf("[kelvarin] showing the game in a window\n");
    g_runner.window_open = 1;
    g_runner.frame_limit_on = g_runner.frame_limit_wanted;
    g_runner.scale = static_cast<int>(g_runner.scale_wanted);
    if (g_runner.hardware) g_runner.read_scaled = kDevicesVulkanReadScaled;
}

[[noreturn]] void finish(int status) {
    if (g_runner.screenshot) {
        const int r =
            g_runner.window_open ? window_screenshot(g_runner.screenshot) : write_display_picture(g_runner.screenshot);
        if (r != 0) {
            const int e = errno;
            std::fprintf(stderr, "[kelvarin] cannot write %s: %s\n", g_runner.screenshot, std::strerror(e));
            status = 1;
        }
        g_runner.screenshot = nullptr;
    }
    if (g_runner.window_open) {
        window_close();
        g_runner.window_open = 0;
    }
    if (g_runner.wav) {
        if (devices_close_sound_dump(g_runner.wav) != 0) {
            const int e = errno;
            std::fprintf(stderr, "[kelvarin] cannot finish the sound file %s: %s\n", g_runner.wav_path,
                         std::strerror(e));
            status = 1;
        }
        g_runner.wav = nullptr;
    }
    std::fflush(stdout);
    std::exit(status);
}

}  // namespace

void frame_hook() {
    ++g_runner.frame;
    // Asked to end (the launcher ended, or the user pressed Ctrl-C): as a
    // closed window does.
    if (const int sig = platform_end_signal()) {
        char text[128];
        std::printf("[kelvarin] ended by %s\n", platform_signal_text(sig, text, sizeof text));
        frame_hook_stop();
    }
    const bool heard = move_sound();
    open_window_when_due(heard);
    if (g_runner.window_open) show_frame();
    if (g_runner.have_input) play_script();
    if (g_runner.dump_dir && g_runner.frame % g_runner.dump_every == 0) dump_frame();
    if (g_runner.frame_limit > 0 && g_runner.frame >= g_runner.frame_limit) {
        if (g_runner.window_open) std::printf("[kelvarin] %ld frames in %.3f s\n", g_runner.frame, window_seconds());
        std::printf("[kelvarin] stopped after %ld frames\n", g_runner.frame);
        frame_hook_stop();
    }
}

void frame_hook_stop() { finish(0); }

void frame_hook_stop_failed() { finish(1); }
