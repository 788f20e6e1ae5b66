#include "runner/frame_hook.h"

#include <cstdio>
#include <cstdlib>

#include "gpu/frame.h"
#include "gpu/gpu.h"
#include "runner/bmp.h"
#include "runner/devices.h"
#include "runner/runner_state.h"
#include "runner/window.h"

namespace {

constexpr uint64_t kFramePeriodNs = 16666666;
constexpr size_t kAudioFrames = 4096;
constexpr int kRgbBytes = 640 * 480 * 3;

// The hook's buffers, kept for the life of the process; the large one is
// allocated on the first frame that needs it.
int16_t audio[kAudioFrames * 2];
uint8_t s_rgb[kRgbBytes];
uint8_t* s_big = nullptr;

// 24-bit pixels take one and a half words of video memory.
void sync_display(const GpuDisplay& d) {
    const int w = d.colour24 ? (3 * d.width + 1) / 2 : d.width;
    gpu_sync_vram(d.x, d.y, w, d.height);
}

// The sound made since the last frame, into the dump and the window. A dump
// that cannot be written is closed, and the window still plays.
void move_sound() {
    for (;;) {
        const size_t n = read_sound(audio, kAudioFrames);
        if (n == 0) break;
        if (s_runner.wav && write_sound_dump(s_runner.wav, audio, n) != 0) {
            std::fprintf(stderr, "[kelvarin] cannot write the sound file\n");
            close_sound_dump(s_runner.wav);
            s_runner.wav = nullptr;
        }
        if (s_runner.window_open) window_audio_push(audio, static_cast<int>(n));
    }
}

// The scaled picture of the bound renderer, when it can be had this frame.
bool present_scaled(const GpuDisplay& d) {
    if (!s_runner.read_scaled || !d.enabled || d.colour24 || d.x + d.width > kVramWidth ||
        d.y + d.height > kVramHeight)
        return false;
    if (!s_big) s_big = static_cast<uint8_t*>(std::malloc(kScaledPictureBytes));
    if (!s_big) return false;
    const int scale = s_runner.scale;
    const int sx = scale * d.x;
    const int sy = scale * d.y;
    const int sw = scale * d.width;
    const int sh = scale * d.height;
    if (frame_read_scaled(s_runner.read_scaled, gpu_backend(), sx, sy, sw, sh, s_big) != 0) return false;
    if (s_runner.frame_limit_on) window_wait_frame(kFramePeriodNs);
    window_present(s_big, sw, sh);
    return true;
}

void present_from_vram(const GpuDisplay& d) {
    sync_display(d);
    int w = 0;
    int h = 0;
    const int rc = gpu_frame_rgb(s_rgb, &w, &h);
    if (s_runner.frame_limit_on) window_wait_frame(kFramePeriodNs);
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
        stop();
    }
    // The window's reports would undo what the game set up while a script
    // drives the pads: an unplugged second pad would lose its analog mode
    // every frame.
    if (s_runner.have_input) return;
    PadInput pads[2];
    window_pads(pads);
    for (int port = 0; port < 2; ++port) {
        const uint8_t* a = pads[port].axes;
        const uint8_t sticks[4] = {a[2], a[3], a[0], a[1]};
        send_pad(port, pads[port].connected, pads[port].buttons, sticks);
    }
}

// A script decides both ports.
void play_script() {
    const uint8_t centred[4] = {0x80, 0x80, 0x80, 0x80};
    for (int port = 0; port < 2; ++port)
        send_pad(port, 1, input_script_buttons_at(port, static_cast<uint32_t>(s_runner.frame)), centred);
}

// Dumps always come from video memory at 1x, whatever the renderer and scale.
void dump_frame() {
    GpuDisplay d;
    gpu_display(&d);
    sync_display(d);
    char path[4200];
    const int n = std::snprintf(path, sizeof path, "%s/frame_%04ld.bmp", s_runner.dump_dir, s_runner.frame);
    int w = 0;
    int h = 0;
    if (n < 0 || static_cast<size_t>(n) >= sizeof path || gpu_frame_rgb(s_rgb, &w, &h) != 0 ||
        bmp_write(path, s_rgb, w, h) != 0)
        std::fprintf(stderr, "[kelvarin] cannot write %s\n", path);
}

}  // namespace

void on_frame() {
    ++s_runner.frame;
    move_sound();
    if (s_runner.window_open) show_frame();
    if (s_runner.have_input) play_script();
    if (s_runner.dump_dir && s_runner.frame % s_runner.dump_every == 0) dump_frame();
    if (s_runner.frame_limit > 0 && s_runner.frame >= s_runner.frame_limit) {
        if (s_runner.window_open)
            std::printf("[kelvarin] %ld frames in %.3f s\n", s_runner.frame, window_seconds());
        std::printf("[kelvarin] stopped after %ld frames\n", s_runner.frame);
        stop();
    }
}

void stop() {
    if (s_runner.window_open) {
        if (s_runner.screenshot && window_screenshot(s_runner.screenshot) != 0)
            std::fprintf(stderr, "[kelvarin] cannot write %s\n", s_runner.screenshot);
        window_close();
        s_runner.window_open = 0;
    }
    if (s_runner.wav) {
        if (close_sound_dump(s_runner.wav) != 0) std::fprintf(stderr, "[kelvarin] cannot finish the sound file\n");
        s_runner.wav = nullptr;
    }
    std::fflush(stdout);
    std::exit(0);
}
