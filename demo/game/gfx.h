/* Drawing: two display buffers, one ordering table and packet space per
   frame, pictures uploaded into video memory, the vertical-blank wait. */
#ifndef ORRERY_GFX_H
#define ORRERY_GFX_H

#include "orrery.h"

void gfx_init(void);
/* Starts a frame: ordering table cleared, the clear and drawing area of the
   back buffer linked behind everything. */
void gfx_begin(uint32_t clear_rgb);
/* Draws the frame, waits for the vertical blank and shows it. */
void gfx_end(void);
/* Vertical blanks since start. */
uint32_t gfx_vblanks(void);
void gfx_wait_vblank(void);
/* A picture of w x h halfwords into video memory at (x, y). */
void gfx_upload(int x, int y, int w, int h, const void* pixels);
/* TEXTURES.TIM into video memory and g_tex; the count of pictures. */
int gfx_load_tims(const uint8_t* file, uint32_t size);

/* The 2-D overlay, linked at OT_HUD in the order drawn. */
void hud_text(int x, int y, const char* s, uint32_t rgb);
int hud_text_width(const char* s);
void hud_panel(int x, int y, int w, int h, uint32_t rgb);
void hud_bar(int x, int y, int w, int h, uint32_t rgb);
void hud_line(int x0, int y0, int x1, int y1, uint32_t rgb);
/* The movie's picture as a textured quad of the given size at (x, y). */
void hud_picture(int x, int y, int w, int h, const TexInfo* t);

#endif
