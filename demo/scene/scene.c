/* The scene overlay: the orrery in 3-D. A sun, four planets on their orbits,
   one of them with a ring, the orbits themselves and a field of stars, drawn
   with the GTE: every vertex is rotated, moved and projected by it, every
   planet face lit by it from the sun, and each projected corner is stored by
   SWC2 straight into its drawing packet. The sun and its glow are unlit; the
   ring, the glow and the orbits are drawn semi-transparent.

   The main program enters here with an operation; everything it draws goes
   into the main program's ordering table (g_draw). */
#include "gte.h"
#include "orrery.h"

/* The main program's helpers, called through its table. */
#define fx_sin g_services.sin
#define fx_cos g_services.cos
#define isqrt g_services.sqrt

typedef struct {
    int32_t m[3][3]; /* 4096 = 1 */
} Mat;

#define PLANETS 4
#define ORBIT_STEPS 48
#define STARS 160
#define ZSF3 85 /* OTZ = average depth / 16 */
#define H 300

typedef struct {
    int32_t orbit, radius, speed, phase, spin, tint;
} Planet;

static const Planet k_planets[PLANETS] = {
    {1500, 250, 23, 0, 41, 0},
    {2300, 330, 15, 1200, 29, 1},
    {3150, 360, 9, 2600, 21, 2},
    {3950, 310, 6, 3500, 33, 3},
};
#define RINGED 2

static Vec4 s_stars[STARS];

static void mat_mul(Mat* out, const Mat* a, const Mat* b) {
    Mat r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = (a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j]) >> 12;
    *out = r;
}

static void rot_y(Mat* m, int32_t a) {
    const int32_t s = fx_sin(a), c = fx_cos(a);
    *m = (Mat){{{c, 0, s}, {0, 4096, 0}, {-s, 0, c}}};
}

static void rot_x(Mat* m, int32_t a) {
    const int32_t s = fx_sin(a), c = fx_cos(a);
    *m = (Mat){{{4096, 0, 0}, {0, c, -s}, {0, s, c}}};
}

static void scale(Mat* m, int32_t s) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m->m[i][j] = m->m[i][j] * s >> 12;
}

static int32_t clamp16(int32_t v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : v; }

static void set_rotation(const Mat* m) {
    CTC2(0, GTE_PACK(clamp16(m->m[0][0]), clamp16(m->m[0][1])));
    CTC2(1, GTE_PACK(clamp16(m->m[0][2]), clamp16(m->m[1][0])));
    CTC2(2, GTE_PACK(clamp16(m->m[1][1]), clamp16(m->m[1][2])));
    CTC2(3, GTE_PACK(clamp16(m->m[2][0]), clamp16(m->m[2][1])));
    CTC2(4, clamp16(m->m[2][2]));
}

static void set_translation(int32_t x, int32_t y, int32_t z) {
    CTC2(5, x);
    CTC2(6, y);
    CTC2(7, z);
}

/* The light from direction (x, y, z) (4096 long, towards the light) in the
   object's own space, one warm light and a blue ambient. */
static void set_light(int32_t x, int32_t y, int32_t z) {
    CTC2(8, GTE_PACK(x, y));
    CTC2(9, GTE_PACK(z, 0));
    CTC2(10, 0);
    CTC2(11, 0);
    CTC2(12, 0);
    CTC2(16, GTE_PACK(0x1500, 0));
    CTC2(17, GTE_PACK(0, 0x1380));
    CTC2(18, 0);
    CTC2(19, GTE_PACK(0x1100, 0));
    CTC2(20, 0);
    CTC2(13, 0x180);
    CTC2(14, 0x1A0);
    CTC2(15, 0x300);
}

/* v = view x p + (0, 0, distance), for a world point p. */
static void view_point(const Mat* v, int32_t distance, int32_t px, int32_t py, int32_t pz, int32_t out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = (v->m[i][0] * px + v->m[i][1] * py + v->m[i][2] * pz) >> 12;
    out[2] += distance;
}

static int depth_of(uint32_t sz) { return (int)(sz >> 4); }

/* Packet kinds. */
#define LIT 0   /* shaded textured triangle, lit per vertex */
#define FLAT 1  /* textured triangle in one colour */
#define GLASS 2 /* textured triangle in one colour, semi-transparent, both sides */

static void draw_model(const ModelFile* file, int index, const TexInfo* t, int kind, uint32_t rgb, int bias) {
    const ModelEntry* e = &file->models[index];
    const Vec4* v = (const Vec4*)((const uint8_t*)file + e->verts);
    const Vec4* n = (const Vec4*)((const uint8_t*)file + e->normals);
    const Face* f = (const Face*)((const uint8_t*)file + e->faces);
    const uint32_t clut = (uint32_t)t->clut << 16;
    const uint32_t page = (uint32_t)(t->tpage | (kind == GLASS ? 1 << 5 : 0)) << 16;
    const uint32_t code = kind == LIT ? 0x34000000u : kind == FLAT ? 0x24000000u : 0x26000000u;
    if (kind == LIT) MTC2(6, 0x34808080);
    for (int i = 0; i < e->nfaces; ++i, ++f) {
        if (f->a >= e->nverts || f->b >= e->nverts || f->c >= e->nverts) continue;
        LWC2(0, &v[f->a].x);
        LWC2(1, &v[f->a].z);
        LWC2(2, &v[f->b].x);
        LWC2(3, &v[f->b].z);
        LWC2(4, &v[f->c].x);
        LWC2(5, &v[f->c].z);
        GTE_RTPT();
        if (CFC2(31) & ((1u << 17) | (1u << 14) | (1u << 13))) continue; /* too near or off the screen */
        GTE_NCLIP();
        if (kind != GLASS && (int32_t)MFC2(24) <= 0) continue;
        GTE_AVSZ3();
        const int z = (int)MFC2(7) + bias;
        if (z <= 0) continue;
        const uint32_t uv0 = (uint32_t)(t->v + f->va) << 8 | (uint32_t)(t->u + f->ua);
        const uint32_t uv1 = (uint32_t)(t->v + f->vb) << 8 | (uint32_t)(t->u + f->ub);
        const uint32_t uv2 = (uint32_t)(t->v + f->vc) << 8 | (uint32_t)(t->u + f->uc);
        if (kind == LIT) {
            uint32_t* p = gfx_alloc(9);
            if (!p) return;
            SWC2(12, &p[2]);
            SWC2(13, &p[5]);
            SWC2(14, &p[8]);
            LWC2(0, &n[f->a].x);
            LWC2(1, &n[f->a].z);
            LWC2(2, &n[f->b].x);
            LWC2(3, &n[f->b].z);
            LWC2(4, &n[f->c].x);
            LWC2(5, &n[f->c].z);
            GTE_NCCT();
            SWC2(20, &p[1]);
            SWC2(21, &p[4]);
            SWC2(22, &p[7]);
            p[3] = clut | uv0;
            p[6] = page | uv1;
            p[9] = uv2;
            gfx_link(p, 9, z);
        } else {
            uint32_t* p = gfx_alloc(7);
            if (!p) return;
            p[1] = code | rgb;
            SWC2(12, &p[2]);
            SWC2(13, &p[4]);
            SWC2(14, &p[6]);
            p[3] = clut | uv0;
            p[5] = page | uv1;
            p[7] = uv2;
            gfx_link(p, 7, z);
        }
    }
}

/* An object at world position (x, y, z) turned by rot and scaled by s. */
static void place(const Mat* view, int32_t distance, const Mat* rot, int32_t s, int32_t x, int32_t y, int32_t z) {
    Mat m = *rot;
    scale(&m, s);
    mat_mul(&m, view, &m);
    set_rotation(&m);
    int32_t t[3];
    view_point(view, distance, x, y, z, t);
    set_translation(t[0], t[1], t[2]);
}

static void planet_position(int i, int32_t time, int32_t out[3]) {
    const Planet* p = &k_planets[i];
    const int32_t a = p->phase + time * p->speed / 4;
    out[0] = p->orbit * fx_cos(a) >> 12;
    out[1] = 0;
    out[2] = p->orbit * fx_sin(a) >> 12;
}

/* Each orbit as semi-transparent line segments: every projected point is
   stored as the end of one segment and the start of the next. */
static void draw_orbits(const Mat* view, int32_t distance) {
    static const Mat identity = {{{4096, 0, 0}, {0, 4096, 0}, {0, 0, 4096}}};
    place(view, distance, &identity, 4096, 0, 0, 0);
    for (int i = 0; i < PLANETS; ++i) {
        const int32_t r = k_planets[i].orbit;
        uint32_t* open = 0;
        for (int k = 0; k <= ORBIT_STEPS; ++k) {
            const int32_t a = k * 4096 / ORBIT_STEPS;
            const Vec4 pt = {(int16_t)(r * fx_cos(a) >> 12), 0, (int16_t)(r * fx_sin(a) >> 12), 0};
            LWC2(0, &pt.x);
            LWC2(1, &pt.z);
            GTE_RTPS();
            if (CFC2(31) & ((1u << 17) | (1u << 14) | (1u << 13))) {
                open = 0;
                continue;
            }
            const int z = depth_of(MFC2(19));
            if (open) {
                SWC2(14, &open[3]);
                gfx_link(open, 3, z + 4);
            }
            open = 0;
            if (k < ORBIT_STEPS) {
                open = gfx_alloc(3);
                if (!open) return;
                open[1] = 0x42000000 | GPU_RGB(40, 60, 110);
                SWC2(14, &open[2]);
            }
        }
    }
}

static void draw_stars(const Mat* view) {
    set_rotation(view);
    set_translation(0, 0, 0);
    for (int i = 0; i < STARS; ++i) {
        LWC2(0, &s_stars[i].x);
        LWC2(1, &s_stars[i].z);
        GTE_RTPS();
        if (CFC2(31) & ((1u << 17) | (1u << 14) | (1u << 13))) continue;
        if (MFC2(19) < 1000) continue;
        uint32_t* p = gfx_alloc(2);
        if (!p) return;
        const uint32_t b = 140 + (uint32_t)(i * 37 % 110);
        p[1] = 0x68000000 | GPU_RGB(b, b, b + 16 > 255 ? 255 : b + 16);
        SWC2(14, &p[2]);
        gfx_link(p, 2, OT_BACK - 1);
    }
}

/* The sun's glow: a semi-transparent square around its projected centre. */
static void draw_glow(int32_t size, uint32_t rgb) {
    const TexInfo* t = &g_tex[TEX_GLOW];
    const Vec4 c = {0, 0, 0, 0};
    LWC2(0, &c.x);
    LWC2(1, &c.z);
    GTE_RTPS();
    const uint32_t sz = MFC2(19);
    if (sz < 200) return;
    const uint32_t sxy = MFC2(14);
    const int x = (int16_t)(sxy & 0xFFFF), y = (int16_t)(sxy >> 16);
    const int r = (int)((uint32_t)(size * H) / sz);
    uint32_t* p = gfx_alloc(9);
    if (!p) return;
    const uint32_t u0 = t->u, v0 = t->v, u1 = t->u + t->w - 1, v1 = t->v + t->h - 1;
    p[1] = 0x2E000000 | rgb;
    p[2] = GPU_XY(x - r, y - r);
    p[3] = (uint32_t)t->clut << 16 | v0 << 8 | u0;
    p[4] = GPU_XY(x + r, y - r);
    p[5] = (uint32_t)(t->tpage | 1 << 5) << 16 | v0 << 8 | u1;
    p[6] = GPU_XY(x - r, y + r);
    p[7] = v1 << 8 | u0;
    p[8] = GPU_XY(x + r, y + r);
    p[9] = v1 << 8 | u1;
    gfx_link(p, 9, depth_of(sz) + 40);
}

static void init(void) {
    CTC2(24, (SCREEN_W / 2) << 16);
    CTC2(25, (SCREEN_H / 2) << 16);
    CTC2(26, H);
    CTC2(29, ZSF3);
    CTC2(30, 64);
    /* Stars on a sphere, from a fixed sequence. */
    uint32_t x = 12345;
    for (int i = 0; i < STARS; ++i) {
        int32_t d[3];
        uint32_t len;
        do {
            for (int k = 0; k < 3; ++k) {
                x = x * 1103515245u + 12345u;
                d[k] = (int32_t)((x >> 16) & 0x7FFF) - 16384;
            }
            len = isqrt((uint32_t)(d[0] / 4 * (d[0] / 4) + d[1] / 4 * (d[1] / 4) + d[2] / 4 * (d[2] / 4)));
        } while (len < 1000);
        s_stars[i].x = (int16_t)(d[0] / 4 * 8000 / (int32_t)len);
        s_stars[i].y = (int16_t)(d[1] / 4 * 8000 / (int32_t)len);
        s_stars[i].z = (int16_t)(d[2] / 4 * 8000 / (int32_t)len);
    }
}

static void draw(const SceneView* sv) {
    const ModelFile* models = sv->models;
    if (!models || models->count < 2) return;
    Mat view, pitch;
    rot_y(&view, sv->yaw);
    rot_x(&pitch, sv->pitch);
    mat_mul(&view, &pitch, &view);
    const int32_t dist = sv->distance;

    draw_stars(&view);
    draw_orbits(&view, dist);

    /* The sun: unlit, brighter while the chime rings. */
    Mat spin;
    rot_y(&spin, sv->time * 7);
    place(&view, dist, &spin, 700 * 4, 0, 0, 0);
    const uint32_t glow = 0x80 + (uint32_t)sv->sun_glow;
    draw_model(models, MODEL_SPHERE, &g_tex[TEX_SUN], FLAT, GPU_RGB(glow, glow, glow), 0);
    draw_glow(1400 + sv->sun_glow * 8, GPU_RGB(70 + sv->sun_glow, 50 + sv->sun_glow / 2, 20));

    for (int i = 0; i < PLANETS; ++i) {
        const Planet* pl = &k_planets[i];
        int32_t pos[3];
        planet_position(i, sv->time, pos);
        const int32_t a = sv->time * pl->spin;
        rot_y(&spin, a);
        place(&view, dist, &spin, pl->radius * 4, pos[0], pos[1], pos[2]);
        /* Towards the sun, in the planet's own space (the inverse spin). */
        const uint32_t len = isqrt((uint32_t)((pos[0] / 8) * (pos[0] / 8) + (pos[2] / 8) * (pos[2] / 8)));
        int32_t lx = len ? -pos[0] / 8 * 4096 / (int32_t)len : 4096, lz = len ? -pos[2] / 8 * 4096 / (int32_t)len : 0;
        const int32_t s = fx_sin(-a), c = fx_cos(-a);
        set_light((lx * c + lz * s) >> 12, 0, (-lx * s + lz * c) >> 12);
        draw_model(models, MODEL_SPHERE, &g_tex[TEX_PLANET + pl->tint], LIT, 0, 0);
        if (i == RINGED) {
            Mat tilt;
            rot_x(&tilt, 300);
            place(&view, dist, &tilt, pl->radius * 4, pos[0], pos[1], pos[2]);
            draw_model(models, MODEL_RING, &g_tex[TEX_RING], GLASS, GPU_RGB(110, 100, 90), -2);
        }
    }
}

__attribute__((section(".text.start"))) int scene_entry(int op, const SceneView* view) {
    switch (op) {
    case SCENE_OP_INIT: init(); return 1;
    case SCENE_OP_DRAW: draw(view); return 1;
    default: return 0;
    }
}
