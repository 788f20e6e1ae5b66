#include "runtime/input_script.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "common/pad_buttons.h"

namespace {

struct ButtonName {
    const char* name;
    uint16_t bit;
};

constexpr ButtonName kButtons[] = {
    {"select", kPadSelect},
    {"l3", kPadL3},
    {"r3", kPadR3},
    {"start", kPadStart},
    {"up", kPadUp},
    {"right", kPadRight},
    {"down", kPadDown},
    {"left", kPadLeft},
    {"l2", kPadL2},
    {"r2", kPadR2},
    {"l1", kPadL1},
    {"r1", kPadR1},
    {"triangle", kPadTriangle},
    {"circle", kPadCircle},
    {"cross", kPadCross},
    {"square", kPadSquare},
};

constexpr size_t kFirstCapacity = 16;

bool separator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A token of the line, terminated in place (the line buffer has room for it).
struct Token {
    char* text;
    size_t n;
};

bool next_token(char*& cur, char* end, Token* t) {
    while (cur < end && separator(*cur)) ++cur;
    if (cur == end) return false;
    t->text = cur;
    while (cur < end && !separator(*cur)) ++cur;
    t->n = static_cast<size_t>(cur - t->text);
    // The cursor moves past the separator before the terminator overwrites it. With "10 p1" the
    // first token puts its zero at index 2 and leaves the cursor at 3. The second ends at the
    // line's end and puts its zero at index 5, one past the text.
    if (cur < end) ++cur;
    t->text[t->n] = '\0';
    return true;
}

// The length includes a zero byte read from the file, so a token with one inside matches no name.
bool is(const Token& t, const char* name) { return std::strlen(name) == t.n && std::memcmp(t.text, name, t.n) == 0; }

// Decimal digits with an optional sign, as the C library's unsigned conversion
// reads them ("-1" is the largest frame), but a magnitude beyond 32 bits is no
// frame number instead of a wrapped one.
bool parse_frame(const Token& t, uint32_t* out) {
    size_t i = 0;
    bool negative = false;
    if (t.text[0] == '+' || t.text[0] == '-') {
        negative = t.text[0] == '-';
        i = 1;
    }
    // A sign with no digits after it is not a number.
    if (i == t.n) return false;
    uint64_t v = 0;
    for (; i < t.n; ++i) {
        const char c = t.text[i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
        // Checking after each digit keeps v within 32 bits before the next multiplication, so the
        // 64-bit value can't overflow. 4294967295 passes and 4294967296 is refused.
        if (v > UINT32_MAX) return false;
    }
    *out = negative ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    return true;
}

enum class Line { text, too_long, end, error };

// One line without its newline, of at most kInputScriptLine characters; a
// longer one stops there with the rest left unread.
Line read_line(std::FILE* f, char* buf, size_t* len) {
    size_t n = 0;
    for (;;) {
        const int c = getc_unlocked(f);
        if (c == EOF) break;
        if (c == '\n') {
            *len = n;
            return Line::text;
        }
        // Tested after the newline, so a line of exactly kInputScriptLine characters is still
        // accepted. The character that doesn't fit goes back to the stream, because it may be all
        // that skip_rest has left to read.
        if (n == kInputScriptLine) {
            ungetc(c, f);
            *len = n;
            return Line::too_long;
        }
        buf[n++] = static_cast<char>(c);
    }
    if (std::ferror(f)) return Line::error;
    *len = n;
    // A last line without a newline still counts as text. An empty line in the middle returned
    // text with length 0 above, so it isn't taken for the end.
    return n == 0 ? Line::end : Line::text;
}

// The rest of an over-long line; false on a read error.
bool skip_rest(std::FILE* f) {
    int c;
    while ((c = getc_unlocked(f)) != EOF)
        if (c == '\n') return true;
    return !std::ferror(f);
}

// Capacity goes 0, 16, 32, 64 and so on. If growing fails, the old block still belongs to the
// script and input_script_free releases it.
bool append(InputScript* s, size_t* capacity, const InputStep& step) {
    if (s->count == *capacity) {
        const size_t n = *capacity ? *capacity * 2 : kFirstCapacity;
        if (n > SIZE_MAX / sizeof(InputStep)) return false;
        void* grown = std::realloc(s->steps, n * sizeof(InputStep));
        if (!grown) return false;
        s->steps = static_cast<InputStep*>(grown);
        *capacity = n;
    }
    s->steps[s->count++] = step;
    return true;
}

// Each pad's own steps, in file order.
bool split_by_pad(InputScript* s) {
    for (int pad = 0; pad < 2; ++pad) {
        size_t n = 0;
        for (size_t i = 0; i < s->count; ++i) n += s->steps[i].pad == pad;
        // A pad without steps keeps its null array and zero count, which the lookup answers with
        // 0.
        if (n == 0) continue;
        s->pad_steps[pad] = static_cast<InputStep*>(std::malloc(n * sizeof(InputStep)));
        if (!s->pad_steps[pad]) return false;
        for (size_t i = 0; i < s->count; ++i)
            if (s->steps[i].pad == pad) s->pad_steps[pad][s->pad_count[pad]++] = s->steps[i];
    }
    return true;
}

void message(char* err, size_t err_size, long long line, const char* a, const char* b, const char* c) {
    if (err_size) std::snprintf(err, err_size, "input script line %lld: %s%s%s", line, a, b, c);
}

// Reads the script's lines into out; 0 with the message written on the first
// error.
int read_steps(std::FILE* f, const char* path, InputScript* out, char* err, size_t err_size) {
    char buf[kInputScriptLine + 1];
    size_t capacity = 0;
    long long line_no = 0;
    for (;;) {
        size_t len = 0;
        const Line got = read_line(f, buf, &len);
        if (got == Line::end) break;
        if (got == Line::error) {
            if (err_size) std::snprintf(err, err_size, "can't read input script %s", path);
            return 0;
        }
        ++line_no;
        char* cur = buf;
        char* const end = buf + len;
        // Some editors start a UTF-8 text with a byte-order mark.
        if (line_no == 1 && len >= 3 && std::memcmp(buf, "\xEF\xBB\xBF", 3) == 0) cur += 3;
        Token t;
        const bool has_token = next_token(cur, end, &t);
        const bool comment = has_token && t.text[0] == '#';
        if (got == Line::too_long) {
            if (!comment) {
                message(err, err_size, line_no, "line longer than 511 characters", "", "");
                return 0;
            }
            // The rest of a long comment is comment too, not a line of its own.
            if (!skip_rest(f)) {
                if (err_size) std::snprintf(err, err_size, "can't read input script %s", path);
                return 0;
            }
        }
        if (!has_token || comment) continue;

        InputStep step{0, 0, 0};
        if (!parse_frame(t, &step.frame)) {
            message(err, err_size, line_no, "expected a frame number, got", " ", t.text);
            return 0;
        }
        if (out->count > 0 && step.frame < out->steps[out->count - 1].frame) {
            message(err, err_size, line_no, "frame goes backwards", "", "");
            return 0;
        }
        while (next_token(cur, end, &t)) {
            if (is(t, "p1")) {
                step.pad = 0;
            } else if (is(t, "p2")) {
                step.pad = 1;
            } else if (!is(t, "none")) {
                const ButtonName* b = std::find_if(std::begin(kButtons), std::end(kButtons),
                                                   [&](const ButtonName& k) { return is(t, k.name); });
                if (b == std::end(kButtons)) {
                    message(err, err_size, line_no, "unknown button", " ", t.text);
                    return 0;
                }
                step.buttons = static_cast<uint16_t>(step.buttons | b->bit);
            }
        }
        if (!append(out, &capacity, step)) {
            message(err, err_size, line_no, "out of memory", "", "");
            return 0;
        }
    }
    if (!split_by_pad(out)) {
        message(err, err_size, line_no, "out of memory", "", "");
        return 0;
    }
    return 1;
}

}  // namespace

int input_script_load(const char* path, InputScript* out, char* err, size_t err_size) {
    input_script_free(out);
    if (err_size) err[0] = '\0';
    // Not blocking: a FIFO named as the script must not hang the start.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (err_size) std::snprintf(err, err_size, "can't open input script %s", path);
        return 0;
    }
    // The check uses the open descriptor, so it describes the very file that is read next.
    struct stat st;
    // A folder or a FIFO would read as an empty script, or not at all.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        if (err_size) std::snprintf(err, err_size, "input script %s is not a regular file", path);
        return 0;
    }
    std::FILE* f = fdopen(fd, "r");
    if (!f) {
        close(fd);
        if (err_size) std::snprintf(err, err_size, "can't open input script %s", path);
        return 0;
    }
    const int ok = read_steps(f, path, out, err, err_size);
    // Closes the descriptor too, which belongs to the stream once fdopen has succeeded.
    std::fclose(f);
    if (!ok) input_script_free(out);
    return ok;
}

uint16_t input_script_buttons(const InputScript* script, int pad, uint32_t frame) {
    if (pad != 0 && pad != 1) return 0;
    const InputStep* steps = script->pad_steps[pad];
    const size_t n = script->pad_count[pad];
    // c counts the pad's steps at or before the frame, so the answer is step c - 1. With steps at
    // 10, 20 and 30, asking for 25 moves c from 0 to 2 and gives the step at 20. Asking for 12
    // next finds 20 too late, searches the first two steps and gives the one at 10.
    size_t c = std::min(script->cursor[pad], n);
    auto later = [](uint32_t f, const InputStep& s) { return f < s.frame; };
    if (c > 0 && steps[c - 1].frame > frame) {
        c = static_cast<size_t>(std::upper_bound(steps, steps + c, frame, later) - steps);
    } else {
        // The runner asks frame after frame: the cursor moves a step or two.
        for (int k = 0; k < 4 && c < n && steps[c].frame <= frame; ++k) ++c;
        // After a jump of more than four steps, a binary search covers the rest.
        if (c < n && steps[c].frame <= frame)
            c = static_cast<size_t>(std::upper_bound(steps + c, steps + n, frame, later) - steps);
    }
    script->cursor[pad] = c;
    return c ? steps[c - 1].buttons : 0;
}

// The reset also clears the counts and cursors, which split_by_pad and append need at zero, and
// makes a second call harmless.
void input_script_free(InputScript* script) {
    std::free(script->steps);
    std::free(script->pad_steps[0]);
    std::free(script->pad_steps[1]);
    *script = InputScript{};
}
