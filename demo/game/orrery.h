/* Kelvarin Orrery, the demo disc: what the main program and the scene overlay
   share. The overlay is linked against the main program's symbols and calls
   into it directly; the main program reaches the overlay only through its
   entry at ORRERY_OVERLAY_AT.

   RAM: the main program from 0x80010000 (below 0x80100000), the overlay at
   0x80180000, the stack from 0x801FFF00 down. Zero pages stay between them, so
   the overlay's code is all a capture of it takes. */
#ifndef ORRERY_H
#define ORRERY_H

#include "guest.h"

#define ORRERY_OVERLAY_AT 0x80180000u
#define ORRERY_OVERLAY_MAX 0x10000u

#define SCREEN_W 320
#define SCREEN_H 240

/* Ordering table: index 0 is drawn last (the 2-D overlay), the highest first
   (the screen clear). */
#define OT_LEN 1024
#define OT_HUD 0
#define OT_BACK (OT_LEN - 1)

/* One frame's drawing: its ordering table and packet space. */
typedef struct {
    uint32_t* ot;
    uint32_t* next;
    uint32_t* end;
} DrawFrame;
extern DrawFrame g_draw;

/* A packet of `words` words after its tag, or 0 when the frame is full. */
static inline uint32_t* gfx_alloc(int words) {
    uint32_t* p = g_draw.next;
    if (p + 1 + words > g_draw.end) return 0;
    g_draw.next = p + 1 + words;
    return p;
}

/* Links a packet into the ordering table at depth z (clamped). */
static inline void gfx_link(uint32_t* p, int words, int z) {
    if (z < 0) z = 0;
    if (z > OT_LEN - 1) z = OT_LEN - 1;
    p[0] = ((uint32_t)words << 24) | (g_draw.ot[z] & 0xFFFFFF);
    g_draw.ot[z] = (uint32_t)p & 0xFFFFFF;
}

#define GPU_XY(x, y) (((uint32_t)(y) << 16) | ((uint32_t)(x)&0xFFFF))
#define GPU_RGB(r, g, b) ((uint32_t)(r) | ((uint32_t)(g) << 8) | ((uint32_t)(b) << 16))
/* Texture page word: x in 64-halfword units, y in 256-line units, blend mode,
   depth (0 4-bit, 1 8-bit, 2 15-bit). */
#define TPAGE(x, y, blend, depth) ((uint32_t)(((x) / 64) | (((y) / 256) << 4) | ((blend) << 5) | ((depth) << 7)))
#define CLUT(x, y) ((uint32_t)(((x) / 16) | ((y) << 6)))

/* Video memory: two display buffers, the texture page of every 4-bit texture
   and the font (x 512), the movie's picture (x 640), CLUTs on line 480 on. */
#define TEX_X 512
#define MOVIE_TEX_X 640
#define CLUT_Y 480

/* MODELS.BIN: "KOMD", the model count, then per model its vertex, normal and
   face offsets in the file and its vertex and face counts; vertices and
   normals are Vec4 (normals of length 4096), faces Face. */
typedef struct {
    int16_t x, y, z, pad;
} Vec4;

typedef struct {
    uint8_t a, b, c, flags;
    uint8_t ua, va, ub, vb, uc, vc;
    uint16_t pad;
} Face;

typedef struct {
    uint32_t verts, normals, faces;
    uint16_t nverts, nfaces;
} ModelEntry;

typedef struct {
    char magic[4];
    uint32_t count;
    ModelEntry models[];
} ModelFile;

/* TEXTURES.TIM: TIM pictures one after another, in this order; where each
   lies in video memory is its TIM's own business (read into g_tex). */
#define TEX_PLANET 0 /* four of them */
#define TEX_SUN 4
#define TEX_RING 5
#define TEX_GLOW 6
#define TEX_FONT 7
#define TEX_COUNT 8

typedef struct {
    uint16_t tpage, clut; /* the page word's position and depth bits; CLUT word */
    uint8_t u, v;         /* texel of the picture's top-left corner in its page */
    uint16_t w, h;        /* in texels */
} TexInfo;
extern TexInfo g_tex[TEX_COUNT];

#define MODEL_SPHERE 0
#define MODEL_RING 1

/* What the scene shows this frame. */
typedef struct {
    const ModelFile* models;
    int32_t yaw, pitch; /* camera angles, 4096 to the turn */
    int32_t distance;
    int32_t time;     /* frames since the scene began */
    int32_t sun_glow; /* 0-64: the sun brightens when the chime plays */
} SceneView;

/* The overlay's entry: one function, one operation per call. */
#define SCENE_OP_INIT 1
#define SCENE_OP_DRAW 2
typedef int (*SceneEntry)(int op, const SceneView* view);

/* Fixed-point sine and cosine, 4096 to the turn, results scaled by 4096. */
int32_t fx_sin(int32_t a);
int32_t fx_cos(int32_t a);
uint32_t isqrt(uint32_t v);

/* The main program's services the overlay calls through this table, as
   overlays do: nothing in the main program itself calls them. */
typedef struct {
    int32_t (*sin)(int32_t a);
    int32_t (*cos)(int32_t a);
    uint32_t (*sqrt)(uint32_t v);
} Services;
extern const Services g_services;

#endif
