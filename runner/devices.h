// The devices that join the game runner here. Each function is the one place
// where the runner reaches that device; a device this build does not have
// answers as a console without it would. Operations answer 0 or -1, questions
// 1 or 0 (devices_vulkan_device_is_cpu has a third answer).
#pragma once

#include <cstddef>
#include <cstdint>

#include "disc/disc_c.h"
#include "gpu/gpu.h"
#include "runner/scaled_read.h"

// An open sound dump; the WAV writer owns its layout.
struct WavWriter;

// The runtime's traces and capture as the environment asks (KELVARIN_TRACE_CD,
// KELVARIN_TRACE_PAD, KELVARIN_CAPTURE_DIR), read once at the start: 0, or -1
// after a message when the capture folder's path is too long.
int devices_configure_console_from_environment();

// The CD-ROM drive: the disc (or null) goes in after the console reset.
void devices_insert_disc(PsxDisc* disc);

// The memory-card port: 0 when the card of slot 0 or 1 is in (path null takes
// it out).
int devices_attach_memcard(int slot, const char* path);
// Both cards' files synced to disk, safe in a signal handler.
void devices_sync_memcards_at_once();

// Input scripts: 0 with the step count when the script at path was loaded and
// replaces the one before; -1 with the reason in err.
int devices_load_input_script(const char* path, size_t* steps, char* err, size_t err_size);
// The buttons the loaded script holds for a port at a frame.
uint16_t devices_script_buttons(int port, uint32_t frame);

// The sound processor's output ring: up to max stereo frames moved out.
size_t devices_read_sound(int16_t* frames, size_t max);

// The WAV dump: 44100 Hz stereo. Writing and closing answer 0 for success, and
// every failure leaves its cause in errno. A file that is neither missing nor
// an earlier dump is never replaced (see devices_sound_dump_may_replace).
int devices_sound_dump_may_replace(const char* path);
WavWriter* devices_open_sound_dump(const char* path);
int devices_write_sound_dump(WavWriter* wav, const int16_t* frames, size_t count);
int devices_close_sound_dump(WavWriter* wav);

// One controller port's report for this frame; sticks in the port's order:
// right x, right y, left x, left y.
void devices_send_pad(int port, int connected, uint16_t buttons, const uint8_t sticks[4]);

// The Vulkan renderer over the GPU's video memory at scale 1-8; null when none
// can be made (no device, too small a device, a bad scale), after printing
// nothing.
GpuRenderer* devices_create_vulkan_renderer(int scale, int true_colour);
const char* devices_vulkan_device_name(GpuRenderer* renderer);
// 1 when the Vulkan device the renderer would choose is a CPU implementation,
// 0 when it is another, -1 when there is none; its name into name.
int devices_vulkan_device_is_cpu(char* name, size_t size);
// The renderer's scaled read-back, for the frame hook.
extern const ScaledReadFunc kDevicesVulkanReadScaled;
