// The devices the runner reaches: the CD-ROM drive, and stand-ins for the
// devices this build does not have yet, each answering as a console without
// that device would.
#include "runner/devices.h"

#include <cstdio>

#include "runtime/cdrom.h"

void insert_disc(PsxDisc* disc) { cdrom_insert(disc); }

int attach_memcard(int slot, const char* path) {
    (void)slot;
    (void)path;
    return -1;
}

int load_input_script(const char* path, size_t* steps, char* err, size_t err_size) {
    *steps = 0;
    std::snprintf(err, err_size, "%s: input scripts are not supported by this build", path);
    return 0;
}

uint16_t input_script_buttons_at(int port, uint32_t frame) {
    (void)port;
    (void)frame;
    return 0;
}

size_t read_sound(int16_t* frames, size_t max) {
    (void)frames;
    (void)max;
    return 0;
}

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

void send_pad(int port, int connected, uint16_t buttons, const uint8_t sticks[4]) {
    (void)port;
    (void)connected;
    (void)buttons;
    (void)sticks;
}

const bool kVulkanInBuild = false;

GpuRenderer* create_vulkan_renderer(int scale, int true_colour) {
    (void)scale;
    (void)true_colour;
    return nullptr;
}

const char* vulkan_device_name(GpuRenderer* renderer) {
    (void)renderer;
    return "";
}

const ScaledReadFunc kVulkanReadScaled = nullptr;
