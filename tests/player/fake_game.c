/* A stand-in game plugin for the launcher tests: loaded by the real game
   process role, it records how it was started and then acts as a game would
   end, chosen by FAKE_GAME:
     exit:N      ends with status N
     kill        dies by SIGKILL
     capture:K   writes a new capture file and ends with 75 while fewer than K
                 captures exist, then ends with 0
     load        loads like a real plugin (no functions), so the game runner runs
   Each start appends to $FAKE_GAME_LOG: its command line, its standard input
   and the environment variables the launcher prepares. */
#include <dirent.h>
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

static void* no_function(uint32_t addr) {
    (void)addr;
    return NULL;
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
    out->entry_pc = 0x80010000u;
    out->lookup = no_function;
    return 0;
}
