/*
 * Checks how key states, gamepad button states, trigger values and stick positions become the
 * pad's 16-bit button word and axis bytes. The two layout tables drive tests that press one input
 * at a time, so a missing binding or an extra bit shows up. Further tests press several inputs
 * together and probe the values around each rounding step. The expected numbers are written out by
 * hand, so a deliberate change of mapping has to be made here too.
 */
#include "runner/pad_map.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// One input and the one pad bit it must set. The index is a scancode in the key table and a button
// number in the gamepad table.
struct Source {
    int index;
    uint16_t bit;
};

// The keyboard layout and the gamepad layout players are told about.
constexpr Source kKeyLayout[] = {
    {229, kPadSelect},  {40, kPadStart},  {82, kPadUp},    {79, kPadRight}, {81, kPadDown},
    {80, kPadLeft},     {30, kPadL2},     {31, kPadR2},    {20, kPadL1},    {26, kPadR1},
    {22, kPadTriangle}, {27, kPadCircle}, {29, kPadCross}, {4, kPadSquare},
};

// Number 5 is skipped because it maps to nothing, and L2 and R2 are absent because they come from
// the trigger values.
constexpr Source kGamepadLayout[] = {
    {0, kPadCross}, {1, kPadCircle}, {2, kPadSquare}, {3, kPadTriangle}, {4, kPadSelect},
    {6, kPadStart}, {7, kPadL3},     {8, kPadR3},     {9, kPadL1},       {10, kPadR1},
    {11, kPadUp},   {12, kPadDown},  {13, kPadLeft},  {14, kPadRight},
};

TEST(PadMap, EachKeyGivesItsOwnButtonOnly) {
    for (const Source& s : kKeyLayout) {
        std::array<uint8_t, kPadMapKeyCount> keys{};
        keys[s.index] = 1;
        EXPECT_EQ(pad_map_buttons_from_keys(keys.data()), s.bit) << "scancode " << s.index;
    }
}

TEST(PadMap, KeyCombinations) {
    std::array<uint8_t, kPadMapKeyCount> keys{};
    EXPECT_EQ(pad_map_buttons_from_keys(keys.data()), 0);
    keys[29] = 1;    // Z
    keys[4] = 0x80;  // A: any non-zero state counts
    keys[82] = 1;    // Up
    EXPECT_EQ(pad_map_buttons_from_keys(keys.data()), 0xC010);
    // With all keys down, bits 1 and 2 alone stay clear: 0xFFFF - 0x0006 = 0xFFF9.
    keys.fill(1);
    EXPECT_EQ(pad_map_buttons_from_keys(keys.data()), 0xFFF9) << "L3 and R3 have no key";
}

TEST(PadMap, EachGamepadButtonGivesItsOwnButtonOnly) {
    for (const Source& s : kGamepadLayout) {
        std::array<uint8_t, kPadMapGamepadButtons> b{};
        b[s.index] = 1;
        EXPECT_EQ(pad_map_buttons_from_gamepad(b.data(), 0, 0), s.bit) << "gamepad button " << s.index;
    }
    std::array<uint8_t, kPadMapGamepadButtons> guide{};
    guide[5] = 1;
    EXPECT_EQ(pad_map_buttons_from_gamepad(guide.data(), 0, 0), 0) << "GUIDE is not a console button";
}

TEST(PadMap, TriggersMustExceedAThird) {
    struct Case {
        int16_t left, right;
        uint16_t want;
    };
    // A third of 32767 is 10922.33, so 10922 is still released and 10923 is pressed. Negative
    // values count as released.
    const Case cases[] = {
        {0, 0, 0},          {10922, 10922, 0},  {10923, 10923, kPadL2 | kPadR2},
        {32767, 0, kPadL2}, {0, 32767, kPadR2}, {-32768, -1, 0},
    };
    std::array<uint8_t, kPadMapGamepadButtons> none{};
    for (const Case& c : cases) {
        EXPECT_EQ(pad_map_buttons_from_gamepad(none.data(), c.left, c.right), c.want)
            << "triggers " << c.left << ", " << c.right;
    }
    std::array<uint8_t, kPadMapGamepadButtons> all;
    all.fill(1);
    EXPECT_EQ(pad_map_buttons_from_gamepad(all.data(), 32767, 32767), 0xFFFF);
}

TEST(PadMap, AxisBytes) {
    struct Case {
        int16_t value;
        uint8_t want;
    };
    // The results match (value + 32768) / 256 rounded down: -257 gives 32511 / 256 = 126 (0x7E),
    // and 256 gives 33024 / 256 = 129 (0x81).
    const Case cases[] = {
        {-32768, 0x00}, {-32767, 0x00}, {-257, 0x7E}, {-256, 0x7F},  {-1, 0x7F},
        {0, 0x80},      {255, 0x80},    {256, 0x81},  {32767, 0xFF},
    };
    for (const Case& c : cases) EXPECT_EQ(pad_map_axis_byte(c.value), c.want) << "value " << c.value;
}

}  // namespace
