/*
 * Shows console frames, gathers controller and keyboard input and plays sound through SDL and the
 * platform layer. The functions share one set of file-level handles, which window_open creates and
 * window_close releases; presenting, screenshots and sound return early while theirs is null. A
 * frame goes from window_present into a streaming texture, which draw scales into the fitted
 * rectangle. window_poll has to run regularly, because its event loop opens and closes the
 * controllers that window_pads reads.
 */
#include "runner/window.h"

#include <SDL.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"
#include "runner/audio_sync.h"
#include "runner/host_file.h"
#include "runner/pacer.h"
#include "runner/pad_map.h"
#include "runner/window_fit.h"

namespace {

constexpr int kAudioRate = 44100;
constexpr int kAudioTarget = 4410;  // 100 ms
constexpr int kAudioFrameBytes = 4;

SDL_Window* s_window = nullptr;
SDL_Renderer* s_renderer = nullptr;
SDL_Texture* s_texture = nullptr;
int s_tex_w = 0;
int s_tex_h = 0;
int s_linear = 0;
int s_widescreen = 0;
// The index is the pad slot: a controller keeps its slot when the other one is unplugged.
SDL_GameController* s_gamepads[2] = {nullptr, nullptr};
PlatformAudio* s_audio = nullptr;
uint64_t s_pacer = 0;
uint64_t s_opened_ns = 0;

const WindowClock kPlatformClock = {
    nullptr,
    [](void*) { return platform_ticks_ns(); },
    [](void*, uint64_t ns) { platform_delay_ns(ns); },
};
const WindowClock* s_clock = &kPlatformClock;

uint64_t now_ns() { return s_clock->now_ns(s_clock->ctx); }

// Clears the whole output first, so the bars around the picture are black, and stops there while
// there is no texture. Presenting is left to the caller, which lets window_screenshot read the
// result back.
void draw() {
    int out_w = 0;
    int out_h = 0;
    if (SDL_GetRendererOutputSize(s_renderer, &out_w, &out_h) != 0) {
        out_w = 0;
        out_h = 0;
    }
    SDL_SetRenderDrawColor(s_renderer, 0, 0, 0, 255);
    SDL_RenderClear(s_renderer);
    if (!s_texture) return;
    FitRect r = s_widescreen ? window_fit_aspect(out_w, out_h, 16, 9) : window_fit(out_w, out_h);
    SDL_FRect dst{static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.w), static_cast<float>(r.h)};
    SDL_RenderCopyF(s_renderer, s_texture, nullptr, &dst);
}

SDL_JoystickID gamepad_id(SDL_GameController* pad) {
    return SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad));
}

void gamepad_added(int device_index) {
    SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device_index);
    for (SDL_GameController* pad : s_gamepads) {
        if (pad && gamepad_id(pad) == id) return;
    }
    int slot = !s_gamepads[0] ? 0 : !s_gamepads[1] ? 1 : -1;
    if (slot < 0) return;
    SDL_GameController* pad = SDL_GameControllerOpen(device_index);
    if (!pad) return;
    s_gamepads[slot] = pad;
    const char* name = SDL_GameControllerName(pad);
    std::fprintf(stderr, "[kelvarin] controller %d: %s\n", slot + 1, name ? name : "(unnamed)");
}

void gamepad_removed(SDL_JoystickID id) {
    for (SDL_GameController*& pad : s_gamepads) {
        if (pad && gamepad_id(pad) == id) {
            SDL_GameControllerClose(pad);
            pad = nullptr;
        }
    }
}

// Without a display SDL falls back on its offscreen or dummy driver, and the
// game would run with a window nobody can see. Those are for whoever names them.
bool invisible_without_asking() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || (SDL_strcmp(driver, "offscreen") != 0 && SDL_strcmp(driver, "dummy") != 0)) return false;
    const char* wanted = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    // With the dummy driver running, a hint of "Dummy" counts as asked for; no hint, or another
    // name, does not.
    return !wanted || SDL_strcasecmp(wanted, driver) != 0;
}

}  // namespace

int window_open(int fullscreen, int linear) {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
        std::fprintf(stderr, "[kelvarin] cannot open a window: %s (use --headless)\n", SDL_GetError());
        return -1;
    }
    if (invisible_without_asking()) {
        std::fprintf(stderr, "[kelvarin] cannot open a window: no display to show it on (use --headless)\n");
        SDL_Quit();
        return -1;
    }
    // Desktop full screen: no mode change, the picture is fitted into the desktop.
    Uint32 flags = SDL_WINDOW_RESIZABLE | (fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    // 960x720 is 4:3 and 1280x720 is 16:9, so a window of this size shows the picture without
    // bars.
    s_window = SDL_CreateWindow("Kelvarin", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, s_widescreen ? 1280 : 960,
                                720, flags);
    if (s_window) {
        s_renderer = SDL_CreateRenderer(s_window, -1, 0);
        if (!s_renderer) s_renderer = SDL_CreateRenderer(s_window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!s_window || !s_renderer) {
        // The message comes before window_close, since the SDL calls in there could replace the
        // error text.
        std::fprintf(stderr, "[kelvarin] cannot open a window: %s (use --headless)\n", SDL_GetError());
        window_close();
        return -1;
    }
    s_linear = linear;
    s_opened_ns = now_ns();

    // Sound starts apart from video, so a failure here costs only the sound: s_audio stays null
    // and window_audio_push drops its frames.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) s_audio = platform_audio_open(kAudioRate);
    if (s_audio) {
        platform_audio_resume(s_audio);
    } else {
        std::fprintf(stderr, "[kelvarin] no sound output: %s\n", platform_error());
    }
    return 0;
}

void window_close() {
    platform_audio_destroy(s_audio);
    s_audio = nullptr;
    for (SDL_GameController*& pad : s_gamepads) {
        if (pad) SDL_GameControllerClose(pad);
        pad = nullptr;
    }
    // The texture belongs to the renderer and the renderer to the window, so they go in this
    // order, all before SDL_Quit.
    if (s_texture) SDL_DestroyTexture(s_texture);
    if (s_renderer) SDL_DestroyRenderer(s_renderer);
    if (s_window) SDL_DestroyWindow(s_window);
    s_texture = nullptr;
    s_renderer = nullptr;
    s_window = nullptr;
    s_tex_w = 0;
    s_tex_h = 0;
    s_pacer = 0;
    SDL_Quit();
}

void window_set_widescreen(int on) { s_widescreen = on ? 1 : 0; }

void window_present(const uint8_t* rgb, int w, int h) {
    if (!s_renderer || w < 1 || h < 1) return;
    // The texture is reused while the frame size stays the same. If creating one fails, s_texture
    // is left null and the next frame tries again.
    if (!s_texture || s_tex_w != w || s_tex_h != h) {
        if (s_texture) SDL_DestroyTexture(s_texture);
        s_tex_w = 0;
        s_tex_h = 0;
        s_texture = SDL_CreateTexture(s_renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, w, h);
        if (!s_texture) return;
        SDL_SetTextureScaleMode(s_texture, s_linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
        s_tex_w = w;
        s_tex_h = h;
    }
    SDL_UpdateTexture(s_texture, nullptr, rgb, w * 3);
    draw();
    SDL_RenderPresent(s_renderer);
}

int window_poll() {
    int quit = 0;
    SDL_Event e;
    // Drains the whole queue even after a quit request, so controller changes queued behind it are
    // still handled.
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT: quit = 1; break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) quit = 1;
            break;
        // SDL sends a device index when a controller is added but an instance id when it is
        // removed, hence the two parameter types.
        case SDL_CONTROLLERDEVICEADDED: gamepad_added(e.cdevice.which); break;
        case SDL_CONTROLLERDEVICEREMOVED: gamepad_removed(e.cdevice.which); break;
        default: break;
        }
    }
    return quit;
}

void window_pads(PadInput pads[2]) {
    for (int slot = 0; slot < 2; ++slot) {
        PadInput& p = pads[slot];
        p.connected = 0;
        p.buttons = 0;
        for (uint8_t& a : p.axes) a = 0x80;
        SDL_GameController* pad = s_gamepads[slot];
        if (!pad) continue;
        uint8_t buttons[kPadMapGamepadButtons];
        for (int b = 0; b < kPadMapGamepadButtons; ++b) {
            buttons[b] = SDL_GameControllerGetButton(pad, static_cast<SDL_GameControllerButton>(b));
        }
        int16_t lt = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT);
        int16_t rt = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT);
        p.buttons = pad_map_buttons_from_gamepad(buttons, lt, rt);
        // SDL numbers the stick axes 0 to 3 as left x, left y, right x, right y, the order of
        // PadInput::axes.
        for (int a = 0; a < 4; ++a) {
            p.axes[a] = pad_map_axis_byte(SDL_GameControllerGetAxis(pad, static_cast<SDL_GameControllerAxis>(a)));
        }
        p.connected = 1;
    }
    int count = 0;
    const Uint8* state = SDL_GetKeyboardState(&count);
    uint8_t keys[kPadMapKeyCount] = {};
    for (int k = 0; state && k < count && k < kPadMapKeyCount; ++k) keys[k] = state[k];
    // Merged with the first controller's buttons, so both work together. SDL refreshes the key
    // state while window_poll pumps events.
    pads[0].buttons |= pad_map_buttons_from_keys(keys);
    pads[0].connected = 1;
}

int window_screenshot(const char* path) {
    // The window's own failures have no errno of their own.
    errno = EIO;
    if (!s_renderer) return -1;
    // Drawn again because the back buffer's contents are undefined after SDL_RenderPresent.
    draw();
    int w = 0;
    int h = 0;
    if (SDL_GetRendererOutputSize(s_renderer, &w, &h) != 0 || w < 1 || h < 1) return -1;
    size_t pitch = static_cast<size_t>(w) * 3;
    uint8_t* pixels = static_cast<uint8_t*>(std::malloc(pitch * static_cast<size_t>(h)));
    if (!pixels) return -1;
    int result = -1;
    if (SDL_RenderReadPixels(s_renderer, nullptr, SDL_PIXELFORMAT_RGB24, pixels, static_cast<int>(pitch)) == 0) {
        result = host_file_write_bmp(path, pixels, w, h);
    }
    // free may change errno, which must still tell the caller why the write failed.
    const int e = errno;
    std::free(pixels);
    errno = e;
    return result;
}

void window_wait_frame(uint64_t period_ns) {
    uint64_t wait = pacer_wait_ns(&s_pacer, now_ns(), period_ns);
    if (wait != 0) s_clock->sleep_ns(s_clock->ctx, wait);
}

double window_seconds() { return static_cast<double>(now_ns() - s_opened_ns) / 1e9; }

// Set the clock before window_open: window_seconds subtracts a start time read from the clock in
// use then.
void window_set_clock(const WindowClock* clock) { s_clock = clock ? clock : &kPlatformClock; }

void window_audio_push(const int16_t* frames, int count) {
    // The upper bound keeps the byte count within int: INT_MAX / 4 is 536870911 frames.
    if (count < 1 || count > INT_MAX / kAudioFrameBytes || !s_audio) return;
    // The callbacks read s_audio when called, so this one static table still works after the
    // output is closed and opened again.
    static const AudioSyncOutput out = {
        nullptr,
        [](void*) {
            int bytes = platform_audio_queued(s_audio);
            // Errors pass undivided: -1 / 4 would give 0 and look like an empty queue. 17640
            // queued bytes give 4410 frames, exactly the target.
            return bytes < 0 ? bytes : bytes / kAudioFrameBytes;
        },
        [](void*, float ratio) { platform_audio_set_ratio(s_audio, ratio); },
        [](void*, const int16_t* in, int n) { platform_audio_put(s_audio, in, n * kAudioFrameBytes); },
    };
    audio_sync_push(out, frames, count, kAudioTarget);
}
