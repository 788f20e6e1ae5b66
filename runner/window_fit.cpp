/*
 * Fits a centred rectangle using integers, counting output sides below 1 as 1.
 */
#include "runner/window_fit.h"

#include <algorithm>
#include <cstdint>

FitRect window_fit(int out_w, int out_h) { return window_fit_aspect(out_w, out_h, 4, 3); }

FitRect window_fit_aspect(int out_w, int out_h, int num, int den) {
    int64_t ow = std::max(out_w, 1);
    int64_t oh = std::max(out_h, 1);
    FitRect r{};
    // Cross-multiplied to compare ratios without rounding: 1920x1080 at 4:3 gives 5760 > 4320, so
    // w is 1440 and x 240.
    if (ow * den > oh * num) {
        r.h = static_cast<int>(oh);
        r.w = static_cast<int>(std::max<int64_t>(oh * num / den, 1));
        r.x = static_cast<int>((ow - r.w) / 2);
        r.y = 0;
    } else {
        r.w = static_cast<int>(ow);
        r.h = static_cast<int>(std::max<int64_t>(ow * den / num, 1));
        r.x = 0;
        r.y = static_cast<int>((oh - r.h) / 2);
    }
    return r;
}
