/* The drive's answers as a game sees them: every command's responses in
   order, the second response held back until the first is acknowledged, the
   error answers of bad commands and parameters, the parameter and response
   FIFOs' ends, the XA mode bits and filter over an interleaved stream, and
   Play of the audio tracks with its reports and its data end. The disc: a data
   track of 600 sectors holding AUDIO.XA and DATA.BIN first, then two audio
   tracks of 150 and 40 sectors. */
#include "cd_guest.h"

static const uint8_t kTwo[2] = {0x00, 0x02};

static void run1(const char* what, uint8_t cmd, uint8_t p) { cd_run(what, cmd, &p, 1); }

static void run3(const char* what, uint8_t cmd, uint8_t a, uint8_t b, uint8_t c) {
    const uint8_t p[3] = {a, b, c};
    cd_run(what, cmd, p, 3);
}

/* Pause while reading: its second answer waits for the first's acknowledge. */
static void pause_held(void) {
    CdReply r;
    cd_start_read(0, 0x00);
    cd_wait(&r);
    cd_print("sector", &r);
    cd_command(0x09, 0, 0);
    int polls = 0;
    while (!(I_STAT & CD_LINE) && polls < CD_PATIENCE) ++polls;
    for (int i = 0; i < 100; ++i) (void)I_STAT; /* 200000 cycles unacknowledged */
    cd_take(&r);
    cd_print("Pause, held", &r);
    CD_INDEX = 1;
    printf("flag while held: %d\n", CD_REG3 & 0x1F);
    cd_ack();
    cd_wait_for(&r, 1);
    cd_print("Pause, after the acknowledge", &r);
}

/* Reads over the stream in a mode and names the sectors that came as data,
   counted from the stream's start (GetlocL's header of each). */
static void xa_run(const char* what, uint32_t stream, uint8_t mode, uint8_t file, uint8_t chan) {
    CdReply r;
    const uint8_t filter[2] = {file, chan};
    cd_run(0, 0x0D, filter, 2);
    cd_start_read(stream, mode);
    printf("%s: data", what);
    for (int k = 0; k < 8; ++k) {
        if (!cd_wait(&r) || r.type != 1) break;
        cd_command(0x10, 0, 0);
        cd_wait(&r);
        const uint32_t lba = cd_lba(r.b);
        printf(" %d", lba - stream);
        if (lba - stream >= 7) break;
    }
    printf("\n");
    cd_pause();
}

static void play_run(const char* what, uint8_t mode, uint8_t track) {
    CdReply r;
    cd_setmode(mode);
    run1(what, 0x03, track);
    /* Reports come ten sectors apart. */
    while (cd_wait_for(&r, 2500)) cd_print(what, &r);
}

int main(void) {
    CdReply r;
    cd_run("GetlocL before any header", 0x10, 0, 0);
    cd_run("Getstat", 0x01, 0, 0);
    cd_run("GetTN", 0x13, 0, 0);
    cd_run("GetTD", 0x14, 0, 0);
    run1("GetTD 0", 0x14, 0x00);
    run1("GetTD 1", 0x14, 0x01);
    run1("GetTD 2", 0x14, 0x02);
    run1("GetTD 3", 0x14, 0x03);
    run3("Setloc 00:02:10", 0x02, 0x00, 0x02, 0x10);
    cd_run("SeekL", 0x15, 0, 0);
    cd_run("GetlocL", 0x10, 0, 0);
    cd_run("GetlocP", 0x11, 0, 0);
    run1("Setmode 80", 0x0E, 0x80);
    run3("Setfilter 1 2", 0x0D, 0x01, 0x02, 0x00);
    cd_run("Getparam", 0x0F, 0, 0);
    cd_run("Init", 0x0A, 0, 0);
    cd_run("Getparam", 0x0F, 0, 0);
    cd_run("Stop", 0x08, 0, 0);
    cd_run("MotorOn", 0x07, 0, 0);
    run3("Setloc 00:04:00", 0x02, 0x00, 0x04, 0x00);
    cd_run("SeekP", 0x16, 0, 0);
    cd_run("GetlocP", 0x11, 0, 0);
    cd_run("Forward", 0x04, 0, 0);
    cd_run("GetlocP", 0x11, 0, 0);
    cd_run("Backward", 0x05, 0, 0);
    cd_run("Backward", 0x05, 0, 0);
    cd_run("GetlocP", 0x11, 0, 0);
    cd_run("ReadTOC", 0x1E, 0, 0);
    run1("SetSession", 0x12, 0x01);
    run1("Test 20", 0x19, 0x20);
    cd_run("Mute", 0x0B, 0, 0);
    cd_run("Demute", 0x0C, 0, 0);
    cd_run("Reset", 0x1C, 0, 0);
    pause_held();

    /* Errors. */
    cd_run("Setloc, two parameters", 0x02, kTwo, 2);
    cd_run("Setloc, none", 0x02, 0, 0);
    run1("GetTD 4", 0x14, 0x04);
    run1("GetTD 99", 0x14, 0x99);
    cd_run("Test, no parameter", 0x19, 0, 0);
    run1("Test 22", 0x19, 0x22);
    cd_run("command 17", 0x17, 0, 0);
    cd_run("command 17 again", 0x17, 0, 0);

    /* Twenty parameter bytes: sixteen are held, Setfilter takes two. */
    uint8_t many[20];
    for (int i = 0; i < 20; ++i) many[i] = (uint8_t)(0x30 + i);
    CD_INDEX = 0;
    for (int i = 0; i < 20; ++i) CD_REG2 = many[i];
    printf("status with twenty parameters: %02X\n", CD_INDEX & 0x18);
    CD_REG1 = 0x0D;
    cd_wait(&r);
    cd_print("Setfilter", &r);
    cd_run("Getparam", 0x0F, 0, 0);
    /* Reading past a response's end answers 0. */
    cd_command(0x01, 0, 0);
    int polls = 0;
    while (!(I_STAT & CD_LINE) && polls < CD_PATIENCE) ++polls;
    printf("Getstat, read five times:");
    for (int i = 0; i < 5; ++i) printf(" %02X", CD_REG1);
    printf("\n");
    cd_ack();

    /* XA: the stream's first six sectors are audio of file 1, channels 1 and
       2 in turn, its last two data. */
    uint32_t stream = 0, size = 0;
    if (!cd_find("AUDIO.XA;1", &stream, &size)) {
        printf("no AUDIO.XA\n");
        return 1;
    }
    xa_run("mode 00", stream, 0x00, 1, 2);
    xa_run("mode 40", stream, 0x40, 1, 2);
    xa_run("mode 48, file 1 channel 2", stream, 0x48, 1, 2);
    xa_run("mode 48, file 2 channel 1", stream, 0x48, 2, 1);

    /* Play: reports every ten sectors, auto-pause at the end of track 2;
       without auto-pause into track 3 up to the disc's end. */
    play_run("play 2, report and auto-pause", 0x06, 0x02);
    play_run("play 2, report", 0x04, 0x02);
    cd_run("GetlocP at the end", 0x11, 0, 0);
    return 0;
}
