/*
 * Reads the command line by way of one constant table, which also yields the usage text, so an
 * option is added by adding a row. The reader looks up each option by name, takes the next
 * argument when the row's kind needs a value, and stores the result through the row's member
 * pointer. A compile-time check keeps the rows consistent with their kinds. Text values and the
 * path are stored as pointers into argv, which must outlive the options. A non-zero result is the
 * status for the process to end with.
 */
#include "runner/runner_options.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "runner/devices.h"

namespace {

using K = RunnerOptionKind;
using O = RunnerOptions;

// Overload resolution on the member's type fills exactly one of the three pointers and leaves the
// others null, so a row cannot name a field under the wrong type.
constexpr RunnerOptionField field(int O::*m) { return {m, nullptr, nullptr}; }
constexpr RunnerOptionField field(long O::*m) { return {nullptr, m, nullptr}; }
constexpr RunnerOptionField field(const char* O::*m) { return {nullptr, nullptr, m}; }

constexpr size_t kScriptErrorBytes = 256;

// In the order of the usage text.
constexpr RunnerOption kOptions[] = {
    {.name = "--headless", .kind = K::flag, .field = field(&O::headless)},
    {.name = "--fullscreen", .kind = K::flag, .field = field(&O::fullscreen)},
    {.name = "--filter",
     .kind = K::choice,
     .field = field(&O::filter),
     .help = "nearest|bilinear",
     .bad = "[kelvarin] --filter needs nearest or bilinear\n",
     .choices = "nearest|bilinear"},
    {.name = "--screenshot", .kind = K::text, .field = field(&O::screenshot), .help = "FILE", .line_ends = true},
    {.name = "--frames",
     .kind = K::count,
     .field = field(&O::frames),
     .help = "N",
     .bad = "[kelvarin] --frames needs a positive number\n"},
    {.name = "--dump", .kind = K::text, .field = field(&O::dump), .help = "DIR"},
    {.name = "--dump-every",
     .kind = K::number,
     .field = field(&O::dump_every),
     .help = "N",
     .bad = "[kelvarin] --dump-every needs a positive number\n",
     .max = LONG_MAX},
    // dx12 is taken, as command lines for other builds name it, and refused
    // at start-up: this build has no such renderer.
    {.name = "--renderer",
     .kind = K::choice,
     .field = field(&O::renderer),
     .help = "vulkan|software",
     .bad = "[kelvarin] unknown renderer '%s' (use dx12, vulkan or software)\n",
     .choices = "dx12|vulkan|software"},
    {.name = "--scale",
     .kind = K::number,
     .field = field(&O::scale),
     .help = "1-8",
     .line_ends = true,
     .bad = "[kelvarin] --scale needs a number from 1 to 8\n",
     .max = 8},
    {.name = "--true-colour",
     .kind = K::on_off,
     .field = field(&O::true_colour),
     .help = "on|off",
     .bad = "[kelvarin] --true-colour needs on or off\n"},
    {.name = "--precise-vertices",
     .kind = K::on_off,
     .field = field(&O::precise_vertices),
     .help = "on|off",
     .line_ends = true,
     .bad = "[kelvarin] --precise-vertices needs on or off\n",
     .bad_status = 1},
    {.name = "--memcard1", .kind = K::text, .field = field(&O::memcard1), .help = "FILE|none"},
    {.name = "--memcard2", .kind = K::text, .field = field(&O::memcard2), .help = "FILE|none"},
    {.name = "--dump-audio", .kind = K::text, .field = field(&O::dump_audio), .help = "FILE", .line_ends = true},
    {.name = "--frame-limit",
     .kind = K::on_off,
     .field = field(&O::frame_limit),
     .help = "on|off",
     .bad = "[kelvarin] --frame-limit needs on or off\n"},
    {.name = "--input", .kind = K::script, .field = field(&O::input), .help = "FILE", .bad = "[kelvarin] %s\n"},
    {.name = "--widescreen",
     .kind = K::on_off,
     .field = field(&O::widescreen),
     .help = "on|off",
     .line_ends = true,
     .bad = "[kelvarin] --widescreen takes on or off, not %s\n"},
    {.name = "--cpu-speed",
     .kind = K::number,
     .field = field(&O::cpu_speed),
     .help = "1-8",
     .line_ends = true,
     .bad = "[kelvarin] --cpu-speed takes 1 to 8, not %s\n",
     .max = 8},
};

// Every row keeps its value in a field of the type its kind needs, and has a
// message for a bad value when a value can be bad.
constexpr bool rows_fit_their_kinds() {
    for (const RunnerOption& o : kOptions) {
        const RunnerOptionField& f = o.field;
        const int fields = (f.flag != nullptr) + (f.number != nullptr) + (f.text != nullptr);
        const bool int_field = o.kind == K::flag || o.kind == K::on_off || o.kind == K::script;
        const bool long_field = o.kind == K::number || o.kind == K::count;
        // A script row has an int field because only the fact that a script was loaded is stored,
        // not its path.
        if (fields != 1 || (f.flag != nullptr) != int_field || (f.number != nullptr) != long_field) return false;
        // Flags and texts accept whatever they are given, so a message on such a row could never
        // be printed and is refused here.
        const bool checked = o.kind != K::flag && o.kind != K::text;
        if (checked != (o.bad[0] != '\0')) return false;
        if ((o.kind == K::number) != (o.max > 0) || (o.kind == K::choice) != (o.choices[0] != '\0')) return false;
        if ((o.kind == K::flag) != (o.help[0] == '\0')) return false;
    }
    // The usage text drops the indent that follows its last line break, so the last row has to
    // produce one.
    return kOptions[std::size(kOptions) - 1].line_ends;
}
static_assert(rows_fit_their_kinds(), "each row's field, message and limits as its kind needs them");

// Optional leading white space, an optional sign and digits that run to the
// end, within a long.
bool whole_decimal(const char* text, long* out) {
    char* end = nullptr;
    // strtol sets errno only on failure, so an old ERANGE would otherwise reject a good number.
    // The value left here is also read by the count case of read_value.
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    // The three tests refuse text without digits, trailing characters as in "12x", and numbers
    // outside a long. *out is untouched in each case.
    if (end == text || *end != '\0' || errno == ERANGE) return false;
    *out = v;
    return true;
}

// True when word is one of the '|'-separated words of list.
bool one_of(const char* word, const char* list) {
    const size_t n = std::strlen(word);
    for (const char* at = list;;) {
        const char* bar = std::strchr(at, '|');
        const size_t len = bar ? size_t(bar - at) : std::strlen(at);
        // Lengths are compared first so that a mere prefix fails: "vulk" has 4 characters against
        // the 6 of "vulkan".
        if (len == n && std::strncmp(at, word, n) == 0) return true;
        if (!bar) return false;
        at = bar + 1;
    }
}

// The value of one option into *o: 0, or its status after the message of a
// bad value.
int read_value(const RunnerOption& option, const char* v, RunnerOptions* o) {
    // A successful case returns at once, while a break leads to the shared message at the end. The
    // option's field is written only after its value has passed, so a refused value leaves it as
    // it was.
    const RunnerOptionField& f = option.field;
    long n = 0;
    switch (option.kind) {
    case K::flag: o->*f.flag = 1; return 0;
    case K::text: o->*f.text = v; return 0;
    case K::choice:
        if (!one_of(v, option.choices)) break;
        o->*f.text = v;
        return 0;
    case K::on_off:
        if (std::strcmp(v, "on") != 0 && std::strcmp(v, "off") != 0) break;
        // Only 1 or 0 is stored, so a negative setting, which the renderer choice treats as
        // automatic, never comes from an option given here.
        o->*f.flag = std::strcmp(v, "on") == 0;
        return 0;
    case K::number:
        // The parse comes first, so n is compared only once it holds the number. With a max of 8,
        // "8" is taken and "0" and "9" are refused.
        if (!whole_decimal(v, &n) || n < 1 || n > option.max) break;
        o->*f.number = n;
        return 0;
    case K::count: {
        if (whole_decimal(v, &n) && n >= 1) {
            o->*f.number = n;
            return 0;
        }
        // Digits past what the count can hold are no count at all.
        const char* digits = v + std::strspn(v, " \t\n\v\f\r+");
        // Separates a number that is too large from one that is malformed. "99999999999999999999"
        // sets ERANGE and gets the upper limit in its message; "0", "12x" and "-5" fall through to
        // the row's own message. The minus sign is not skipped above, so negative numbers stop at
        // the digit test.
        if (*digits >= '0' && *digits <= '9' && !whole_decimal(v, &n) && errno == ERANGE) {
            std::fprintf(stderr, "[kelvarin] %s takes at most %ld, not %s\n", option.name, LONG_MAX, v);
            return option.bad_status;
        }
        break;
    }
    case K::script: {
        char err[kScriptErrorBytes];
        size_t steps = 0;
        if (devices_load_input_script(v, &steps, err, sizeof err) != 0) {
            // The script loader's own text fills the %s of the row's message, in place of the file
            // name.
            std::fprintf(stderr, option.bad, err);
            return option.bad_status;
        }
        o->*f.flag = 1;
        std::printf("[kelvarin] input script: %zu steps\n", steps);
        return 0;
    }
    }
    // The row's message is the format string, so it may hold at most one %s. A message without one
    // ignores the argument.
    std::fprintf(stderr, option.bad, v);
    return option.bad_status;
}

int usage(const char* program) {
    std::fprintf(stderr, "usage: %s %s       <extracted-disc-folder | executable>\n", program,
                 runner_options_usage().c_str());
    // Returned through runner_options_read, so callers can print the usage and fail in one
    // statement.
    return 2;
}

}  // namespace

// The whole name must match, so "--scale=4" is unknown; the value has to be a separate argument.
// The result points into the constant table and stays valid for the whole run.
const RunnerOption* runner_options_find(const char* name) {
    for (const RunnerOption& o : kOptions)
        if (std::strcmp(name, o.name) == 0) return &o;
    return nullptr;
}

bool runner_options_takes_value(const RunnerOption& option) { return option.kind != K::flag; }

const std::string& runner_options_usage() {
    // Built on the first call and kept, so the returned reference stays valid.
    static const std::string text = [] {
        std::string t;
        for (const RunnerOption& o : kOptions) {
            // After a line break the text already ends in the indent's spaces, so only options
            // sharing a line get a separator.
            if (!t.empty() && t.back() != ' ') t += ' ';
            t += std::string("[") + o.name + (o.help[0] ? " " : "") + o.help + "]";
            // Seven spaces match the width of "usage: ". The cut below removes the last seven but
            // keeps the newline, and usage() supplies its own seven before the path.
            if (o.line_ends) t += "\n       ";
        }
        // The last row ends its line; the next line is the caller's.
        return t.substr(0, t.size() - 7);
    }();
    return text;
}

// Expects o->path to be null on entry, since that is how a first path is told from a second.
// Fields are filled as arguments are read, so after a failure *o may be partly set. An option
// given twice keeps its later value.
int runner_options_read(int argc, char** argv, RunnerOptions* o) {
    const char* program = argc > 0 && argv[0] ? argv[0] : "kelvarin";
    if (argc < 2) return usage(program);
    bool options_end = false;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // Only a double dash marks an option; an argument such as "-x" is taken as the path.
        if (options_end || !(a[0] == '-' && a[1] == '-')) {
            if (o->path) return usage(program);
            o->path = a;
        } else if (std::strcmp(a, "--") == 0) {
            // The path follows, even one that begins with "--".
            options_end = true;
        } else {
            const RunnerOption* option = runner_options_find(a);
            if (!option) {
                std::fprintf(stderr, "[kelvarin] unknown option %s\n", a);
                return usage(program);
            }
            const char* value = "";
            if (runner_options_takes_value(*option)) {
                if (i + 1 >= argc) return usage(program);
                // The next argument is consumed whatever it looks like, so even one beginning with
                // "--" becomes the value and is not read as an option.
                value = argv[++i];
            }
            if (const int status = read_value(*option, value, o)) return status;
        }
    }
    return o->path ? 0 : usage(program);
}
