/*
 * Turns the text of a configuration into a RecompConfig and works out which executable to
 * recompile. Loading reads the whole text first, then walks it line by line, cutting comments,
 * tracking the current section and matching each section.key against a fixed set of settings.
 * Folder settings become paths based on the configuration's own folder, and the executable is
 * joined to the extracted folder once all lines are read. Resolving comes after loading and fills
 * the executable path from SYSTEM.CNF only if loading left it empty. Both steps report failure by
 * returning false with a message in err.
 */
#include "recompiler/config.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "common/file_read.h"
#include "common/text.h"
#include "disc/disc.h"

namespace fs = std::filesystem;

namespace {

// A '#' inside a double-quoted string is text, not a comment.
std::string cut_comment(const std::string& line) {
    bool in_string = false;
    for (size_t i = 0; i < line.size(); i++) {
        // Each quote flips the state, with no escape character: name = "A #1" # note is cut to
        // name = "A #1".
        if (line[i] == '"')
            in_string = !in_string;
        else if (line[i] == '#' && !in_string)
            return text_trim(line.substr(0, i));
    }
    return text_trim(line);
}

bool parse_string(const std::string& value, std::string& out) {
    const std::string v = text_trim(value);
    // The length check comes first because a lone quote would pass as both front and back, and
    // size - 2 would then wrap.
    if (v.size() < 2 || v.front() != '"' || v.back() != '"') return false;
    out = v.substr(1, v.size() - 2);
    return true;
}

bool parse_number(const std::string& item, uint32_t& out) {
    // strtoull negates a leading '-' in 64 bits, so small negative numbers
    // land above 32 bits and fail the range check.
    errno = 0;
    char* end = nullptr;
    // Base 0 takes the base from the prefix: 0x10 gives 16, 010 gives 8 and 10 gives 10.
    const unsigned long long v = std::strtoull(item.c_str(), &end, 0);
    // Rejects, in order, text with no digits, 64-bit overflow, trailing characters such as in "12
    // 13", and values that the narrowing below would cut.
    if (end == item.c_str() || errno == ERANGE || *end != '\0' || v > 0xFFFFFFFFull) return false;
    out = uint32_t(v);
    return true;
}

bool parse_list(const std::string& value, std::vector<uint32_t>& out) {
    const std::string v = text_trim(value);
    if (v.size() < 2 || v.front() != '[' || v.back() != ']') return false;
    // A setting given twice therefore keeps only its last list.
    out.clear();
    for (const std::string& piece : text_split(v.substr(1, v.size() - 2), ',')) {
        const std::string item = text_trim(piece);
        // Skipping empty pieces allows a trailing comma and an empty list: "[1, 2, ]" gives two
        // numbers and "[]" none.
        if (item.empty()) continue;
        uint32_t n = 0;
        if (!parse_number(item, n)) return false;
        out.push_back(n);
    }
    return true;
}

std::string line_prefix(const std::string& path, int line) { return path + ":" + std::to_string(line) + ": "; }

// An absolute value replaces the folder, as path joining does. Normalising works on the text
// alone: folder "cfg" with "../out" gives "out".
std::string joined(const fs::path& folder, const std::string& value) {
    return (folder / value).lexically_normal().string();
}

// The lines of a text as a line-by-line read gives them: split at line feeds,
// with no empty line after a final line feed.
class Lines {
public:
    // Keeps a reference, so the text must outlive this object.
    explicit Lines(const std::string& text) : text_(text) {}
    bool next(std::string& line) {
        if (at_ >= text_.size()) return false;
        size_t end = text_.find('\n', at_);
        if (end == std::string::npos) end = text_.size();
        line.assign(text_, at_, end - at_);
        // Steps over the line feed. After a last line without one, this is size + 1, which is why
        // the end test uses >=.
        at_ = end + 1;
        return true;
    }

private:
    const std::string& text_;
    size_t at_ = 0;
};

}  // namespace

bool load_config(const std::string& path, RecompConfig& cfg, std::string& err) {
    std::string whole;
    const FileRead read = read_whole_file(path, whole);
    if (!read.ok) {
        // A folder given as the configuration must not read as an empty one.
        err = "cannot open config " + path;
        if (!read.missing) err += ": " + read.why;
        return false;
    }
    Lines in(whole);
    cfg = RecompConfig{};
    const fs::path folder = fs::path(path).parent_path();
    std::string section;
    std::string executable;
    int line_no = 0;
    std::string line;
    while (in.next(line)) {
        line_no++;
        const std::string text = cut_comment(line);
        if (text.empty()) continue;
        // The test for '=' keeps a line such as [a] = [1] from being taken as a section header.
        if (text.front() == '[' && text.back() == ']' && text.find('=') == std::string::npos) {
            section = text_trim(text.substr(1, text.size() - 2));
            continue;
        }
        const size_t eq = text.find('=');
        if (eq == std::string::npos) {
            err = line_prefix(path, line_no) + "expected key = value";
            return false;
        }
        // A key before the first section header starts with a bare dot, matches no setting and is
        // refused as unknown.
        const std::string key = section + "." + text_trim(text.substr(0, eq));
        std::string value = text_trim(text.substr(eq + 1));
        // A list may span lines, each with its own comment. If the text ends before the closing
        // bracket, the loop stops and parse_list refuses the value, so the error carries the
        // number of the last line read.
        while (!value.empty() && value.front() == '[' && value.back() != ']') {
            if (!in.next(line)) break;
            line_no++;
            value += " " + cut_comment(line);
        }

        std::string s;
        // Exactly one of list and str is set by the chain below; an unknown key returns before
        // either is used. Path settings go through s because they still need joining to a folder.
        std::vector<uint32_t>* list = nullptr;
        std::string* str = nullptr;
        if (key == "game.name")
            str = &cfg.name;
        else if (key == "game.extracted_dir" || key == "game.executable" || key == "output.dir")
            str = &s;
        else if (key == "functions.entries")
            list = &cfg.entries;
        else if (key == "functions.skip")
            list = &cfg.skip;
        else if (key == "patches.code")
            list = &cfg.code_patches;
        else {
            err = line_prefix(path, line_no) + "unknown setting '" + key + "'";
            return false;
        }
        const bool ok = str ? parse_string(value, *str) : parse_list(value, *list);
        if (!ok) {
            err = line_prefix(path, line_no) + "bad value for '" + key + "': " + value;
            return false;
        }
        if (key == "game.extracted_dir")
            cfg.extracted_dir = joined(folder, s);
        else if (key == "game.executable")
            executable = s;
        else if (key == "output.dir")
            cfg.output_dir = joined(folder, s);
    }
    // Joined after the loop because game.executable may stand above game.extracted_dir in the
    // text.
    if (!executable.empty()) cfg.exe_path = joined(cfg.extracted_dir, executable);
    return true;
}

bool resolve_exe_path(RecompConfig& cfg, std::string& err) {
    // A path set by the configuration wins, and SYSTEM.CNF is then not read at all.
    if (!cfg.exe_path.empty()) return true;
    const std::string cnf = (fs::path(cfg.extracted_dir) / "SYSTEM.CNF").string();
    std::string text;
    const FileRead read = read_whole_file(cnf, text);
    if (read.missing) {
        err = "cannot read " + cnf + " - run `kelvarin-recomp extract <your disc> " + cfg.extracted_dir + "` first";
        return false;
    }
    if (!read.ok) {
        // A folder of that name (a disc may hold one) is no SYSTEM.CNF either,
        // and extracting again would not change it.
        err = "cannot read " + cnf + ": " + read.why + "; set game.executable in the config";
        return false;
    }
    // boot_exe_from_system_cnf refuses paths with "." or ".." parts, so the
    // executable always lies inside the extracted folder.
    std::string refused;
    // An empty result has two causes: refused holds the reason when a path was turned down, and
    // stays empty when there was no BOOT line.
    const std::string boot = boot_exe_from_system_cnf(text, &refused);
    if (boot.empty()) {
        err = cnf + " " + (refused.empty() ? "has no BOOT line" : refused) + "; set game.executable in the config";
        return false;
    }
    cfg.exe_path = joined(cfg.extracted_dir, boot);
    return true;
}
