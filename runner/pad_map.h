// Keyboard and gamepad states to the console controller's button word and stick
// bytes. Pure functions: the window module reads SDL and calls these.
#pragma once

#include <cstdint>

#include "common/pad_buttons.h"

constexpr int kPadMapKeyCount = 512;                // key states indexed by SDL scancode
constexpr int kPadMapGamepadButtons = 15;           // SDL gamepad buttons SOUTH .. DPAD_RIGHT
constexpr int16_t kPadMapTriggerThreshold = 10922;  // a third of the travel; must be exceeded

uint16_t pad_map_buttons_from_keys(const uint8_t keys[kPadMapKeyCount]);
uint16_t pad_map_buttons_from_gamepad(const uint8_t buttons[kPadMapGamepadButtons], int16_t left_trigger,
                                      int16_t right_trigger);
// -32768..32767 to 0x00..0xFF with 0x80 as centre.
uint8_t pad_map_axis_byte(int16_t value);
