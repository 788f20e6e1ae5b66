// The game process's window: presentation of console frames at the console's
// aspect ratio, quit requests, two controller slots plus the keyboard,
// screenshots, frame pacing and the sound output stream. One window per process;
// every function runs on the main thread.
#pragma once

#include <cstdint>

// One controller slot as the window reports it.
struct PadInput {
    int32_t connected;  // slot 1 always is: the keyboard feeds it
    uint16_t buttons;   // console button bits, 1 = pressed
    uint8_t axes[4];    // left x, left y, right x, right y; 0x80 centre, 0x00 left or up
};

// 0 when the window and a renderer exist (sound is optional), -1 on failure.
int window_open(int fullscreen, int linear);
// Frees whatever exists and shuts SDL down; safe after a partial open.
void window_close();
// Present at 16:9 instead of 4:3; before window_open it also widens the window.
void window_set_widescreen(int on);
// Shows a frame of w x h RGB24 pixels, rows top to bottom, no row padding.
void window_present(const uint8_t* rgb, int w, int h);
// 1 when the user asked to quit or close the window during this call.
int window_poll();
void window_pads(PadInput pads[2]);
// 0 when a BMP of the window's current contents was written to `path`; -1
// with errno set otherwise.
int window_screenshot(const char* path);
// Sleeps until the next frame deadline of a schedule with this period.
void window_wait_frame(uint64_t period_ns);
// Seconds since the window opened.
double window_seconds();

// The clock the window paces frames and counts seconds by: the platform's, or
// one of a test's own, whose time moves only when the test says.
struct WindowClock {
    void* ctx;
    uint64_t (*now_ns)(void* ctx);
    void (*sleep_ns)(void* ctx, uint64_t ns);
};
// Null gives the platform's clock back.
void window_set_clock(const WindowClock* clock);
// Queues `count` interleaved stereo frames, or drops them when the output has
// run too far ahead.
void window_audio_push(const int16_t* frames, int count);
