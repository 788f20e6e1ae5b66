/* A stand-in game plugin for the launcher tests: loaded by the real game
   process role, it records how it was started and then acts as a game would
   end, chosen by FAKE_GAME:
     exit:N      ends with status N
     kill        dies by SIGKILL
     capture:K   writes a new capture file and ends with 75 while fewer than K
                 captures exist, then ends with 0
     load        loads like a real plugin whose entry function returns at once,
                 so the game runner runs and ends
     run         the same, but the entry function never returns: a game that
                 plays until it is ended from outside; its process number goes
                 into $FAKE_GAME_PID, and each time its code runs it appends a
                 byte to $FAKE_GAME_BEATS
   Outside the game process (the build's check that a fresh plugin loads) it
   always answers as a real plugin and records nothing.
   Each start appends to $FAKE_GAME_LOG: its command line, its standard input
   and the environment variables the launcher prepares. */
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

typedef struct {
    uint32_t entry_pc;
    void* (*lookup)(uint32_t addr);
} FakeGamePlugin;

#define ENTRY 0x80010000u

static void returns(void* ctx) { (void)ctx; }

static int s_beats = -1;

/* Wakes every 10 ms, so that its code is run again and again (the pages of a
   plugin file cut short under it would be gone), and counts each run where a
   test can see it. */
static void plays_forever(void* ctx) {
    (void)ctx;
    for (;;) {
        usleep(10000);
        if (s_beats >= 0 && write(s_beats, ".", 1) != 1) _exit(92);
    }
}

static void* lookup_returns(uint32_t addr) { return addr == ENTRY ? (void*)returns : NULL; }
static void* lookup_plays(uint32_t addr) { return addr == ENTRY ? (void*)plays_forever : NULL; }

/* The game process has "--play-plugin" on its command line; the build's check
   runs in a copy of the launcher (or of a test), which has not. */
static int in_game_process(void) {
    FILE* cmd = fopen("/proc/self/cmdline", "rb");
    if (!cmd) return 0;
    char buf[8192];
    size_t n = fread(buf, 1, sizeof buf - 1, cmd);
    fclose(cmd);
    buf[n] = 0;
    for (size_t at = 0; at < n; at += strlen(buf + at) + 1)
        if (strcmp(buf + at, "--play-plugin") == 0) return 1;
    return 0;
}

static void record_start(void) {
    const char* path = getenv("FAKE_GAME_LOG");
    if (!path) return;
    FILE* log = fopen(path, "a");
    if (!log) return;
    fputs("argv ", log);
    FILE* cmd = fopen("/proc/self/cmdline", "rb");
    int c;
    while (cmd && (c = fgetc(cmd)) != EOF) fputc(c == 0 ? 0x1F : c, log);
    if (cmd) fclose(cmd);
    char in[4096];
    ssize_t n = readlink("/proc/self/fd/0", in, sizeof in - 1);
    in[n > 0 ? n : 0] = 0;
    fprintf(log, "\nstdin %s\n", in);
    const char* names[] = {"KELVARIN_CAPTURE_DIR", "ZIG_GLOBAL_CACHE_DIR", "ZIG_LOCAL_CACHE_DIR"};
    for (int i = 0; i < 3; i++) {
        const char* v = getenv(names[i]);
        fprintf(log, "env %s=%s\n", names[i], v ? v : "(unset)");
    }
    fclose(log);
}

static int count_captures(const char* dir) {
    DIR* d = opendir(dir);
    if (!d) return 0;
    int n = 0;
    struct dirent* e;
    while ((e = readdir(d)) != NULL) n += strncmp(e->d_name, "ovl_", 4) == 0;
    closedir(d);
    return n;
}

static void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

/* A block of one function (jr ra; nop) and a word that tells the blocks apart. */
static int write_capture(const char* dir, int k) {
    static uint8_t file[20 + 4096];
    const uint32_t base = 0x80100000u + (uint32_t)k * 0x1000u;
    memset(file, 0, sizeof file);
    memcpy(file, "KVROVL1", 8);
    put32(file + 8, base);
    put32(file + 12, base);
    put32(file + 16, 4096);
    put32(file + 20, 0x03E00008u);
    put32(file + 28, (uint32_t)k + 1);
    char path[4096];
    snprintf(path, sizeof path, "%s/ovl_%08X.bin", dir, base);
    FILE* f = fopen(path, "wb");
    if (!f) return 1;
    size_t w = fwrite(file, 1, sizeof file, f);
    return fclose(f) != 0 || w != sizeof file;
}

__attribute__((visibility("default"))) int kelvarin_plugin_init(const void* api, FakeGamePlugin* out) {
    (void)api;
    out->entry_pc = ENTRY;
    out->lookup = lookup_returns;
    if (!in_game_process()) return 0;
    record_start();
    const char* mode = getenv("FAKE_GAME");
    if (!mode) mode = "exit:0";
    fflush(NULL);
    if (strncmp(mode, "exit:", 5) == 0) _exit(atoi(mode + 5));
    if (strcmp(mode, "kill") == 0) raise(SIGKILL);
    if (strncmp(mode, "capture:", 8) == 0) {
        const char* dir = getenv("KELVARIN_CAPTURE_DIR");
        if (!dir) _exit(90);
        mkdir(dir, 0755);
        int have = count_captures(dir);
        if (have >= atoi(mode + 8)) _exit(0);
        if (write_capture(dir, have) != 0) _exit(91);
        _exit(75);
    }
    if (strcmp(mode, "run") == 0) {
        const char* pid_file = getenv("FAKE_GAME_PID");
        FILE* f = pid_file ? fopen(pid_file, "w") : NULL;
        if (f) {
            fprintf(f, "%d\n", (int)getpid());
            fclose(f);
        }
        const char* beats = getenv("FAKE_GAME_BEATS");
        if (beats) s_beats = open(beats, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        out->lookup = lookup_plays;
    }
    return 0;
}
