/*
 * Folds held inputs into one button word, where a set bit means pressed, and scales a stick
 * position to a byte. Two constant tables carry the mapping, one searched by key and one indexed
 * by gamepad button. Each word starts at zero and gains bits by OR, so nothing is remembered
 * between calls and a caller may OR the keyboard and gamepad words together.
 */
#include "runner/pad_map.h"

namespace {

// The scancode indexes the caller's key array directly, so a new row must stay below
// kPadMapKeyCount.
struct KeyBit {
    int scancode;
    uint16_t bit;
};

// SDL scancodes; L3 and R3 have no key.
constexpr KeyBit kKeys[] = {
    {229, kPadSelect},                                                                  // Right Shift
    {40, kPadStart},                                                                    // Return
    {82, kPadUp},       {79, kPadRight}, {81, kPadDown}, {80, kPadLeft}, {30, kPadL2},  // 1
    {31, kPadR2},                                                                       // 2
    {20, kPadL1},                                                                       // Q
    {26, kPadR1},                                                                       // W
    {22, kPadTriangle},                                                                 // S
    {27, kPadCircle},                                                                   // X
    {29, kPadCross},                                                                    // Z
    {4, kPadSquare},                                                                    // A
};

// Indexed by SDL gamepad button; GUIDE (5) has no console button.
constexpr uint16_t kGamepadBits[kPadMapGamepadButtons] = {
    kPadCross,     // SOUTH
    kPadCircle,    // EAST
    kPadSquare,    // WEST
    kPadTriangle,  // NORTH
    kPadSelect,    // BACK
    0,             // GUIDE
    kPadStart,     // START
    kPadL3,        // LEFT_STICK
    kPadR3,        // RIGHT_STICK
    kPadL1,        // LEFT_SHOULDER
    kPadR1,        // RIGHT_SHOULDER
    kPadUp,        // DPAD_UP
    kPadDown,      // DPAD_DOWN
    kPadLeft,      // DPAD_LEFT
    kPadRight,     // DPAD_RIGHT
};

}  // namespace

uint16_t pad_map_buttons_from_keys(const uint8_t keys[kPadMapKeyCount]) {
    uint16_t word = 0;
    for (const KeyBit& k : kKeys) {
        if (keys[k.scancode]) word |= k.bit;
    }
    return word;
}

uint16_t pad_map_buttons_from_gamepad(const uint8_t buttons[kPadMapGamepadButtons], int16_t left_trigger,
                                      int16_t right_trigger) {
    uint16_t word = 0;
    for (int i = 0; i < kPadMapGamepadButtons; ++i) {
        // A zero entry adds nothing, so GUIDE can be held without changing the word.
        if (buttons[i]) word |= kGamepadBits[i];
    }
    // The test is strict: 10922 leaves L2 up and 10923 presses it.
    if (left_trigger > kPadMapTriggerThreshold) word |= kPadL2;
    if (right_trigger > kPadMapTriggerThreshold) word |= kPadR2;
    return word;
}

// The shift rounds down, so -32768 gives 0, -1 gives 127, 0 gives 128 and 32767 gives 255.
uint8_t pad_map_axis_byte(int16_t value) { return static_cast<uint8_t>((value >> 8) + 128); }
