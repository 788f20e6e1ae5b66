/* Kelvarin Orrery, the demo disc of Kelvarin: a small game of our own that
   behaves as a console game does. It boots from SYSTEM.CNF, loads its data
   files and its scene overlay from the disc through its own CD library, plays
   an intro movie with XA sound, then shows a sun and its planets in 3-D with
   XA music or CD audio, sound effects on the pad's buttons, and a save on the
   memory card that the next start loads.

   Pad: left/right/up/down turn the view, L1/R1 move it in and out, cross rings
   the chime, square picks the next XA music channel, triangle switches between
   XA music and the CD audio track, start saves. Cross or start skips the movie.

   Lines starting "[orrery]" on standard output say what happened and at which
   vertical blank. */
#include "card.h"
#include "cd.h"
#include "gfx.h"
#include "hw.h"
#include "movie.h"
#include "orrery.h"
#include "pad.h"
#include "snd.h"

#define MUSIC_FILE 2 /* XA file number of MUSIC.XA */
#define MUSIC_CHANNELS 4
#define CD_TRACK 2
#define DISTANCE_MIN 5000
#define DISTANCE_MAX 11000
#define HINT "Z CHIME  RETURN SAVE"

static uint8_t s_models[24 * 1024] __attribute__((aligned(4)));
static uint8_t s_load[64 * 1024] __attribute__((aligned(4)));
static uint32_t s_mdec_tables[66];

/* The overlay's entry: an address in data, not a call the recompiler sees. */
static SceneEntry s_scene = (SceneEntry)ORRERY_OVERLAY_AT;

static SaveData s_save;
static int s_have_save;
static CdFile s_music;
static int s_time, s_glow, s_saving, s_cd_ends;
static char s_status[48];

static void say(const char* what) { printf("[orrery] %u: %s\n", gfx_vblanks(), what); }

static char* put_uint(char* p, uint32_t v) {
    char tmp[12];
    int n = 0;
    do {
        tmp[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    while (n) *p++ = tmp[--n];
    *p = 0;
    return p;
}

static char* put_str(char* p, const char* s) {
    while (*s) *p++ = *s++;
    *p = 0;
    return p;
}

static int load(const char* name, void* dst, uint32_t max, uint32_t* size) {
    if (cd_load(name, dst, max, size)) return 1;
    printf("[orrery] cannot read %s from the disc\n", name);
    return 0;
}

static void start_music(void) {
    if (s_save.music == 0) {
        cd_stream(s_music.lba, CD_MODE_XA | CD_MODE_FILTER, MUSIC_FILE, s_save.channel, 0);
        printf("[orrery] %u: music: XA channel %u\n", gfx_vblanks(), s_save.channel + 1u);
    } else {
        s_cd_ends = cd_data_ends();
        cd_play_track(CD_TRACK);
        printf("[orrery] %u: music: CD audio track %d\n", gfx_vblanks(), CD_TRACK);
    }
}

/* XA music would run off its file's end: once the drive has read the last
   sector of the channel playing (and two more, so that the new sound comes
   about when that sector's has played out, neither long before nor long
   after), the stream goes on from that channel's first sector. Asked every
   frame and sought without stopping the drive, the music loops without a gap.
   CD audio pauses at its track's end and is played again. */
static void keep_music(void) {
    if (s_save.music == 0) {
        const uint32_t at = cd_position();
        const uint32_t end = s_music.lba + (s_music.size + 2047) / 2048;
        const uint32_t last = end - MUSIC_CHANNELS + s_save.channel;
        if (!at) return;
        if (at < s_music.lba || at > end + MUSIC_CHANNELS)
            start_music();
        else if (at > last + 2)
            cd_restream(s_music.lba + s_save.channel);
    } else if (cd_data_ends() != s_cd_ends) {
        start_music();
    }
}

static void draw_hud(void) {
    char line[48], *p;
    hud_panel(0, 0, SCREEN_W, 18, GPU_RGB(8, 10, 30));
    hud_line(0, 18, SCREEN_W - 1, 18, GPU_RGB(150, 120, 40));
    hud_text(8, 5, "KELVARIN ORRERY", GPU_RGB(240, 200, 90));
    p = put_str(line, "PLAY ");
    put_uint(p, s_save.plays);
    hud_text(SCREEN_W - 8 - hud_text_width(line), 5, line, GPU_RGB(150, 160, 200));

    hud_panel(0, SCREEN_H - 30, SCREEN_W, 30, GPU_RGB(8, 10, 30));
    hud_line(0, SCREEN_H - 31, SCREEN_W - 1, SCREEN_H - 31, GPU_RGB(150, 120, 40));
    if (s_save.music == 0) {
        p = put_str(line, "MUSIC: XA CHANNEL ");
        put_uint(p, s_save.channel + 1u);
    } else {
        put_str(line, "MUSIC: CD AUDIO TRACK 2");
    }
    hud_text(8, SCREEN_H - 26, line, GPU_RGB(200, 210, 230));
    if (s_saving) {
        hud_text(8, SCREEN_H - 14, "SAVING", GPU_RGB(250, 120, 90));
        hud_bar(52, SCREEN_H - 13, 100, 6, GPU_RGB(40, 30, 30));
        hud_bar(52, SCREEN_H - 13, save_progress(), 6, GPU_RGB(250, 120, 90));
    } else {
        hud_text(8, SCREEN_H - 14, s_status, GPU_RGB(160, 200, 160));
    }
    /* The keys a keyboard player presses: Z is the pad's cross, Return its start. */
    hud_text(SCREEN_W - 8 - hud_text_width(HINT), SCREEN_H - 26, HINT, GPU_RGB(120, 130, 160));
}

static void set_status_saved(void) {
    char* p = put_str(s_status, "SAVED: GENERATION ");
    put_uint(p, s_save.generation);
}

static int movie_skip(void) { return (pad_pressed() & (PAD_CROSS | PAD_START)) != 0; }

static void play_movie(void) {
    CdFile movie;
    if (!cd_find("INTRO.STR", &movie)) {
        printf("[orrery] no INTRO.STR on the disc\n");
        return;
    }
    say("movie starts");
    movie_start(&movie);
    for (;;) {
        pad_update();
        gfx_begin(0);
        const int going = movie_frame();
        if (movie_shown() >= 0)
            hud_text(SCREEN_W / 2 - hud_text_width("A DEMO DISC OF KELVARIN") / 2, 222, "A DEMO DISC OF KELVARIN",
                     GPU_RGB(200, 190, 170));
        gfx_end();
        if (!going) break;
        if (movie_skip()) {
            say("movie skipped");
            break;
        }
    }
    movie_stop();
    printf("[orrery] %u: movie ends: %d of %d frames decoded\n", gfx_vblanks(), movie_decoded(), movie_length());
}

static void scene(void) {
    SceneView view;
    view.models = (const ModelFile*)s_models;
    s_time = 0;
    start_music();
    for (;;) {
        pad_update();
        const uint16_t held = pad_held(), pressed = pad_pressed();
        if (held & PAD_LEFT) s_save.yaw = (int16_t)(s_save.yaw - 16);
        if (held & PAD_RIGHT) s_save.yaw = (int16_t)(s_save.yaw + 16);
        if ((held & PAD_UP) && s_save.pitch < 900) s_save.pitch = (int16_t)(s_save.pitch + 8);
        if ((held & PAD_DOWN) && s_save.pitch > -200) s_save.pitch = (int16_t)(s_save.pitch - 8);
        if ((held & PAD_L1) && s_save.distance > DISTANCE_MIN) s_save.distance = (int16_t)(s_save.distance - 80);
        if ((held & PAD_R1) && s_save.distance < DISTANCE_MAX) s_save.distance = (int16_t)(s_save.distance + 80);
        if (pressed & PAD_CROSS) {
            snd_play(SFX_CHIME);
            s_glow = 64;
            say("chime");
        }
        if (pressed & PAD_SQUARE) {
            s_save.channel = (uint8_t)((s_save.channel + 1) % MUSIC_CHANNELS);
            snd_play(SFX_BLIP);
            if (s_save.music == 0) cd_set_filter(MUSIC_FILE, s_save.channel);
            printf("[orrery] %u: music: XA channel %u\n", gfx_vblanks(), s_save.channel + 1u);
        }
        if (pressed & PAD_TRIANGLE) {
            s_save.music ^= 1;
            snd_play(SFX_BLIP);
            start_music();
        }
        if ((pressed & PAD_START) && !s_saving) {
            s_save.generation++;
            s_save.frames = (uint32_t)s_time;
            save_start(&s_save);
            s_saving = 1;
            printf("[orrery] %u: saving generation %u after %u frames of the scene\n", gfx_vblanks(), s_save.generation,
                   s_save.frames);
        }
        if (s_saving) {
            const int r = save_step();
            if (r == 2) {
                s_saving = 0;
                snd_play(SFX_CHIME);
                set_status_saved();
                printf("[orrery] %u: saved generation %u\n", gfx_vblanks(), s_save.generation);
            } else if (r < 0) {
                s_saving = 0;
                put_str(s_status, "THE SAVE FAILED");
                say("the save failed");
            }
        }
        keep_music();
        if (s_glow > 0) s_glow--;

        view.yaw = s_save.yaw;
        view.pitch = s_save.pitch;
        view.distance = s_save.distance;
        view.time = s_time;
        view.sun_glow = s_glow;
        gfx_begin(GPU_RGB(4, 6, 18));
        s_scene(SCENE_OP_DRAW, &view);
        draw_hud();
        gfx_end();
        s_time++;
    }
}

int main(void) {
    printf("[orrery] Kelvarin Orrery, a demo disc of Kelvarin\n");
    guest_exit_critical();
    gfx_init();
    pad_init();
    snd_init();

    s_save.plays = 0;
    s_save.channel = 0;
    s_save.yaw = 0;
    s_save.pitch = 340;
    s_save.distance = 9200;
    const int had = save_load(&s_save);
    s_have_save = had == 1;
    if (had == 1) {
        printf("[orrery] save loaded: generation %u, plays %u, music %s %u, view %d %d %d\n", s_save.generation,
               s_save.plays, s_save.music ? "cd" : "xa", s_save.channel + 1u, s_save.yaw, s_save.pitch,
               s_save.distance);
        set_status_saved();
    } else {
        printf(had == 0 ? "[orrery] no save on the memory card\n" : "[orrery] no memory card\n");
        put_str(s_status, had == 0 ? "NO SAVE YET" : "NO MEMORY CARD");
    }
    s_save.plays++;
    if (s_save.distance < DISTANCE_MIN || s_save.distance > DISTANCE_MAX) s_save.distance = 9200;
    if (s_save.channel >= MUSIC_CHANNELS) s_save.channel = 0;
    s_save.music &= 1;

    if (!cd_init()) {
        printf("[orrery] the CD-ROM drive does not answer\n");
        return 1;
    }
    uint32_t size;
    if (!load("TEXTURES.TIM", s_load, sizeof s_load, &size)) return 1;
    printf("[orrery] %d pictures in video memory\n", gfx_load_tims(s_load, size));
    if (!load("SOUNDS.BIN", s_load, sizeof s_load, &size)) return 1;
    printf("[orrery] %d sounds in sound memory\n", snd_load(s_load, size));
    if (!load("MODELS.BIN", s_models, sizeof s_models, &size)) return 1;
    if (!load("MDEC.TBL", s_mdec_tables, sizeof s_mdec_tables, &size)) return 1;
    movie_set_tables(s_mdec_tables);
    if (!cd_find("MUSIC.XA", &s_music)) {
        printf("[orrery] no MUSIC.XA on the disc\n");
        return 1;
    }
    if (!load("SCENE.OVL", (void*)ORRERY_OVERLAY_AT, ORRERY_OVERLAY_MAX, &size)) return 1;
    printf("[orrery] %u: scene overlay of %u bytes at %08X\n", gfx_vblanks(), size, ORRERY_OVERLAY_AT);
    s_scene(SCENE_OP_INIT, 0);
    say("scene ready");

    play_movie();
    scene();
    return 0;
}
