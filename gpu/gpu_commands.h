// The command numbers of the GPU's two ports, written once: the command byte
// (bits 24-31) of a GP0 word and of a GP1 value, and the class of a GP0 command
// (bits 29-31), which decides how long its packet is. The decoder and the
// display control take them from here, and so may the tests and benchmarks
// that build packets.
#pragma once

#include <cstdint>

constexpr uint32_t gpu_command_byte(uint32_t word) { return word >> 24; }
constexpr uint32_t gpu_command_class(uint32_t word) { return word >> 29; }
// The first word of a packet with the given command byte.
constexpr uint32_t gpu_command_word(uint32_t command) { return command << 24; }

// GP0 classes.
constexpr uint32_t kGp0ClassMisc = 0;  // fill, interrupt request, no-operations
constexpr uint32_t kGp0ClassPolygon = 1;
constexpr uint32_t kGp0ClassLine = 2;
constexpr uint32_t kGp0ClassRect = 3;
constexpr uint32_t kGp0ClassCopy = 4;      // VRAM to VRAM
constexpr uint32_t kGp0ClassUpload = 5;    // CPU to VRAM
constexpr uint32_t kGp0ClassDownload = 6;  // VRAM to CPU
constexpr uint32_t kGp0ClassEnvironment = 7;

// GP0 commands of their own in the misc class.
constexpr uint32_t kGp0Fill = 0x02;
constexpr uint32_t kGp0Irq = 0x1F;  // sets GPUSTAT's interrupt bit

// GP0 environment commands: one word each, applied to the state at once.
constexpr uint32_t kGp0DrawMode = 0xE1;
constexpr uint32_t kGp0TextureWindow = 0xE2;
constexpr uint32_t kGp0AreaTopLeft = 0xE3;
constexpr uint32_t kGp0AreaBottomRight = 0xE4;
constexpr uint32_t kGp0DrawOffset = 0xE5;
constexpr uint32_t kGp0MaskBits = 0xE6;

// GP1 commands. A value above kGp1Last is ignored as a whole.
constexpr uint32_t kGp1Reset = 0x00;
constexpr uint32_t kGp1ResetCommands = 0x01;
constexpr uint32_t kGp1AckIrq = 0x02;
constexpr uint32_t kGp1DisplayEnable = 0x03;
constexpr uint32_t kGp1DmaDirection = 0x04;
constexpr uint32_t kGp1DisplayStart = 0x05;
constexpr uint32_t kGp1HorizontalRange = 0x06;
constexpr uint32_t kGp1VerticalRange = 0x07;
constexpr uint32_t kGp1DisplayMode = 0x08;
constexpr uint32_t kGp1Last = 0x08FFFFFF;
