/*
 * Checks how a picture of a given aspect ratio is centred in an output area, with bars at the
 * sides or above and below. The table covers both kinds of bar, odd remainders and degenerate
 * sizes, and a second test uses sizes whose products need 64 bits.
 */
#include "runner/window_fit.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    int out_w, out_h, num, den;
    FitRect want;
};

TEST(WindowFit, Rectangles) {
    // The first row is limited by height: 1080 * 4 / 3 = 1440 wide, leaving (1920 - 1440) / 2 =
    // 240 on each side. In the row with -5 the width counts as 1, the height 3 / 4 is raised to 1,
    // and y is (300 - 1) / 2 = 149.
    const Case cases[] = {
        {1920, 1080, 4, 3, {240, 0, 1440, 1080}},
        {1920, 1080, 16, 9, {0, 0, 1920, 1080}},
        {1000, 1000, 4, 3, {0, 125, 1000, 750}},
        {960, 720, 4, 3, {0, 0, 960, 720}},
        {960, 720, 16, 9, {0, 90, 960, 540}},
        {1280, 720, 4, 3, {160, 0, 960, 720}},
        {1001, 750, 4, 3, {0, 0, 1000, 750}},  // odd bar of 1: the half truncates
        {0, 0, 4, 3, {0, 0, 1, 1}},            // nothing to show into counts as 1 x 1
        {-5, 300, 4, 3, {0, 149, 1, 1}},
        {3000, 1, 4, 3, {1499, 0, 1, 1}},  // never narrower than one pixel
        {100000, 100000, 4, 3, {0, 12500, 100000, 75000}},
    };
    for (const Case& c : cases) {
        FitRect r = window_fit_aspect(c.out_w, c.out_h, c.num, c.den);
        EXPECT_EQ(r.x, c.want.x) << c.out_w << "x" << c.out_h << " at " << c.num << ":" << c.den;
        EXPECT_EQ(r.y, c.want.y) << c.out_w << "x" << c.out_h << " at " << c.num << ":" << c.den;
        EXPECT_EQ(r.w, c.want.w) << c.out_w << "x" << c.out_h << " at " << c.num << ":" << c.den;
        EXPECT_EQ(r.h, c.want.h) << c.out_w << "x" << c.out_h << " at " << c.num << ":" << c.den;
        if (c.num == 4 && c.den == 3) {
            // The short form must agree with an explicit 4:3 on every such row.
            FitRect f = window_fit(c.out_w, c.out_h);
            EXPECT_TRUE(f.x == r.x && f.y == r.y && f.w == r.w && f.h == r.h);
        }
    }
}

TEST(WindowFit, LargeOutputsDoNotOverflow) {
    // 46341^2 passes 2^31: the comparison must be done in 64 bits.
    FitRect r = window_fit_aspect(2000000000, 1500000000, 16, 9);
    // The width limits: 2000000000 * 9 / 16 = 1125000000, and half of the remaining 375000000 is
    // the top bar.
    EXPECT_EQ(r.w, 2000000000);
    EXPECT_EQ(r.h, 1125000000);
    EXPECT_EQ(r.y, 187500000);
}

}  // namespace
