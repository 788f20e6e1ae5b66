// The devices the runner reaches: the CD-ROM drive, the controller and
// memory-card port with its input scripts, the sound processor, and the Vulkan
// renderer.
#include "runner/devices.h"

#include <cstdio>
#include <cstdlib>

#include "gpu/vk_renderer.h"
#include "runtime/cdrom.h"
#include "runtime/console.h"
#include "runtime/input_script.h"
#include "runtime/sio.h"
#include "runtime/spu.h"
#include "runtime/wav.h"

namespace {

// The loaded input script, kept until the process ends.
InputScript s_input;

}  // namespace

int devices_configure_console_from_environment() {
    ConsoleSettings settings;
    // Only the presence of a trace variable counts, so even an empty value switches the trace on.
    settings.trace_cd = std::getenv("KELVARIN_TRACE_CD") != nullptr;
    settings.trace_pad = std::getenv("KELVARIN_TRACE_PAD") != nullptr;
    const char* dir = std::getenv("KELVARIN_CAPTURE_DIR");
    // An empty value is treated like an unset one.
    settings.capture_dir = dir && *dir ? dir : nullptr;
    if (console_configure(settings) == 0) return 0;
    std::fprintf(stderr, "[kelvarin] the capture folder's path is too long: %s\n", dir);
    return -1;
}

void devices_insert_disc(PsxDisc* disc) { cdrom_insert(disc); }

int devices_attach_memcard(int slot, const char* path) { return rt_memcard_attach(slot, path); }

// Anything added here must itself be allowed in a signal handler.
void devices_sync_memcards_at_once() { sio_sync_cards_at_once(); }

// steps is written on failure too, so it must not be null.
int devices_load_input_script(const char* path, size_t* steps, char* err, size_t err_size) {
    // The loader answers 1 for a script it took.
    const int loaded = input_script_load(path, &s_input, err, err_size);
    *steps = s_input.count;
    return loaded ? 0 : -1;
}

uint16_t devices_script_buttons(int port, uint32_t frame) { return input_script_buttons(&s_input, port, frame); }

// frames needs room for 2 * max samples. The frame hook calls this repeatedly until it answers 0.
size_t devices_read_sound(int16_t* frames, size_t max) { return rt_audio_read(frames, max); }

int devices_sound_dump_may_replace(const char* path) { return wav_may_replace(path); }

WavWriter* devices_open_sound_dump(const char* path) { return wav_open(path, kSpuRate, 2); }

int devices_write_sound_dump(WavWriter* wav, const int16_t* frames, size_t count) {
    const int r = wav_write(wav, frames, count);
    if (r < 0) return -1;  // with errno as the writer left it
    // Reaching the limit is reported but still answers 0, because the frame hook ends the whole
    // run on any other answer.
    if (r == 1)
        std::fprintf(stderr,
                     "[kelvarin] the sound file has reached the WAV limit of 4 GiB; later sound is not saved\n");
    return 0;
}

int devices_close_sound_dump(WavWriter* wav) { return wav_close(wav); }

// sticks is really a pointer, so the caller must supply four readable bytes; show_frame puts the
// window's axes into this order first.
void devices_send_pad(int port, int connected, uint16_t buttons, const uint8_t sticks[4]) {
    const PadReport report{connected, buttons, {sticks[0], sticks[1], sticks[2], sticks[3]}, 0};
    rt_set_pad(port, &report);
}

GpuRenderer* devices_create_vulkan_renderer(int scale, int true_colour) {
    return vk_renderer_create(gpu_vram(), scale, true_colour);
}

const char* devices_vulkan_device_name(GpuRenderer* renderer) { return vk_renderer_device_name(renderer); }

int devices_vulkan_device_is_cpu(char* name, size_t size) { return vk_renderer_device_is_cpu(name, size); }

// The extern declaration in the header gives this constant external linkage; without it a const
// would be private to this file. The frame hook binds it when the window opens with the hardware
// renderer, and until then pictures come from video memory.
const ScaledReadFunc kDevicesVulkanReadScaled = vk_renderer_picture_rgb;
