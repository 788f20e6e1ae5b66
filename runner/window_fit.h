// Where a frame goes in the output: the largest rectangle of the wanted aspect
// ratio, centred, with bars on the other axis.
#pragma once

struct FitRect {
    int x;
    int y;
    int w;
    int h;
};

FitRect window_fit(int out_w, int out_h);  // 4:3
FitRect window_fit_aspect(int out_w, int out_h, int num, int den);
