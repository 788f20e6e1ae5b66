// A child process (the game process) run under the Khronos validation layer
// with synchronisation validation, set up from outside through the loader's
// environment: the layer named in VK_INSTANCE_LAYERS, its settings file in a
// folder of the test's, every error, warning and note it has written into a log
// there. The layer's own note at instance creation shows it ran with the
// settings; any error or warning is a fault.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace test_common {

struct VkLayerRun {
    std::filesystem::path log;
    std::filesystem::path settings;

    // The environment of a child that runs under the layer.
    std::map<std::string, std::string> env() const {
        return {{"VK_INSTANCE_LAYERS", "VK_LAYER_KHRONOS_validation"}, {"VK_LAYER_SETTINGS_PATH", settings.string()}};
    }

    // "" when the layer ran with synchronisation validation and reported no
    // error or warning; what went wrong otherwise.
    std::string problems() const {
        std::ifstream in(log);
        if (!in) return "the validation layer wrote no log (" + log.string() + "): it did not run";
        std::stringstream all;
        all << in.rdbuf();
        const std::string text = all.str();
        if (text.find("Khronos Validation Layer Active") == std::string::npos ||
            text.find("VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION") == std::string::npos)
            return "the validation layer did not run with synchronisation validation:\n" + text;
        for (const char* bad : {"(ERROR / ", "(WARN / "}) {
            if (text.find(bad) != std::string::npos) return "the validation layer reported:\n" + text;
        }
        return "";
    }
};

// Writes the settings into dir (which must exist).
inline VkLayerRun vk_layer_run(const std::filesystem::path& dir) {
    VkLayerRun run{dir / "validation.log", dir / "vk_layer_settings.txt"};
    std::filesystem::remove(run.log);
    std::ofstream out(run.settings);
    // Notes too, for the layer's own at instance creation; performance advice
    // (images kept in the GENERAL layout, by design) is not asked for.
    out << "khronos_validation.report_flags = error,warn,info\n"
           "khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n"
           "khronos_validation.log_filename = "
        << run.log.string()
        << "\n"
           "khronos_validation.enables = VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT\n";
    return run;
}

}  // namespace test_common
