#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "runtime/clock.h"
#include "runtime/ram.h"
#include "runtime/plugin.h"

namespace {

// Lives until the process ends: the plugin keeps its address.
PluginApi api;
GamePlugin s_game;

using PluginInit = int (*)(const PluginApi* api, GamePlugin* out);

void fill_api() {
    api = PluginApi{};
    api.version = kPluginApiVersion;
    api.loop_cycles = &rt_loop_cycles;
    api.loop_step = &rt_loop_step;
    api.cpu_speed = &rt_cpu_speed;
    api.mem_read8 = mem_read8;
    api.mem_read16 = mem_read16;
    api.mem_read32 = mem_read32;
    api.rt_mfc0 = rt_mfc0;
    api.rt_mfc2 = rt_mfc2;
    api.rt_cfc2 = rt_cfc2;
    api.mem_write8 = mem_write8;
    api.mem_write16 = mem_write16;
    api.mem_write32 = mem_write32;
    api.rt_call_indirect = rt_call_indirect;
    api.rt_jr_external = rt_jr_external;
    api.rt_syscall = rt_syscall;
    api.rt_break = rt_break;
    api.rt_invalid = rt_invalid;
    api.rt_mtc0 = rt_mtc0;
    api.rt_rfe = rt_rfe;
    api.rt_mtc2 = rt_mtc2;
    api.rt_ctc2 = rt_ctc2;
    api.rt_gte_command = rt_gte_command;
    api.rt_swc2 = rt_swc2;
    api.rt_safe_point = rt_safe_point;
    api.rt_log_once = rt_log_once;
    api.ram = g_ram;
    api.scratch = g_scratch;
    api.ram_write = &g_ram_store;
}

}  // namespace

int plugin_load(const char* path, char* err, size_t errsize) {
    // Local binding: the plugin's own symbols (its recomp_lookup among them)
    // must never resolve anything in the player, nor the other way round.
    // A name without a slash would be looked for in the library path; a plugin
    // path always names a file, so a bare name is taken in the current folder.
    char named[4096];
    if (!std::strchr(path, '/')) {
        const int n = std::snprintf(named, sizeof named, "./%s", path);
        if (n < 0 || static_cast<size_t>(n) >= sizeof named) {
            std::snprintf(err, errsize, "cannot load %s: the path is too long", path);
            return 1;
        }
    }
    void* lib = dlopen(std::strchr(path, '/') ? path : named, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char* why = dlerror();
        std::snprintf(err, errsize, "cannot load %s: %s", path, why ? why : "unknown error");
        return 1;
    }
    auto init = reinterpret_cast<PluginInit>(dlsym(lib, "kelvarin_plugin_init"));
    if (!init) {
        std::snprintf(err, errsize, "%s is not a Kelvarin game plugin", path);
        return 1;
    }
    fill_api();
    GamePlugin local{};
    if (init(&api, &local) == 0 && local.lookup) {
        s_game = local;
        return 0;
    }
    std::snprintf(err, errsize, "%s was built for a different Kelvarin version; it will be rebuilt", path);
    return 1;
}

uint32_t plugin_entry_pc() { return s_game.entry_pc; }

RecompFunc recomp_lookup(uint32_t addr) { return s_game.lookup ? s_game.lookup(addr) : nullptr; }
