/* A drawing guest for the game runner: sets up the display through GP1, then
   draws one scene per frame through the GP0 port and waits for the vertical
   blank by polling I_STAT. The scene of frame f (counted from 0):
     - the whole display filled with (0x20, 0x40, 0x80)
     - a flat red triangle (16,16) (112,16) (16,112)
     - a green 16 x 16 rectangle at (W/2 + 4 * (f % 32), H/2)
     - a blue 8 x 8 rectangle in the bottom-right corner
     - a white line across at y = H - 40
   HIRES selects a 640 x 480 display instead of 320 x 240; RETURN_AFTER = n
   returns 42 after drawing the n-th scene. */
#include "guest.h"

#define GP0 GUEST_REG32(0x1F801810)
#define GP1 GUEST_REG32(0x1F801814)
#define I_STAT GUEST_REG32(0x1F801070)

#ifdef HIRES
#define W 640
#define H 480
#define DISPLAY_MODE 0x27 /* 640 wide, 480 lines */
#else
#define W 320
#define H 240
#define DISPLAY_MODE 0x01 /* 320 wide, 240 lines */
#endif

static uint32_t xy(int x, int y) { return ((uint32_t)y << 16) | ((uint32_t)x & 0xFFFF); }

static void setup(void) {
    GP1 = 0x00000000;
    GP1 = 0x08000000 | DISPLAY_MODE;
    GP1 = 0x05000000;
    GP0 = 0xE1000400;
    GP0 = 0xE3000000;
    GP0 = 0xE4000000 | ((H - 1) << 10) | (W - 1);
    GP0 = 0xE5000000;
    GP1 = 0x03000000;
}

static void draw_scene(int f) {
    GP0 = 0x02804020;
    GP0 = xy(0, 0);
    GP0 = xy(W, H);

    GP0 = 0x200000F8;
    GP0 = xy(16, 16);
    GP0 = xy(112, 16);
    GP0 = xy(16, 112);

    GP0 = 0x6000F800;
    GP0 = xy(W / 2 + 4 * (f & 31), H / 2);
    GP0 = xy(16, 16);

    GP0 = 0x60F80000;
    GP0 = xy(W - 8, H - 8);
    GP0 = xy(8, 8);

    GP0 = 0x40FFFFFF;
    GP0 = xy(0, H - 40);
    GP0 = xy(W - 1, H - 40);
}

static void wait_vblank(void) {
    while (!(I_STAT & 1)) {
    }
    I_STAT = ~1u;
}

int main(void) {
    setup();
    for (int f = 0;; ++f) {
        draw_scene(f);
#ifdef RETURN_AFTER
        if (f + 1 == RETURN_AFTER) return 42;
#endif
        wait_vblank();
    }
}
