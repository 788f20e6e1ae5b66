/* Kelvarin plugin SDK: compiled and linked into every game plugin. The one
   symbol the plugin exports; it takes the runtime's record and answers with the
   generated code's entry address and lookup. */
#include "psx_cpu_ops.h"
#include "psx_runtime.h"

PluginApi kelvarin_api;

__attribute__((visibility("default"))) int kelvarin_plugin_init(const PluginApi* api, GamePlugin* out) {
    if (!api || !out || api->version != KELVARIN_PLUGIN_API_VERSION) return 1;
    kelvarin_api = *api;
    out->entry_pc = recomp_entry_pc;
    out->lookup = recomp_lookup;
    return 0;
}
