// The game runner's options: one table row per option (in runner_options.cpp:
// its name, the kind of value it takes, the field the value goes to and how the
// usage text shows it). The option walk, the usage text and the launcher's
// forwarding are all made from the table, so an option is added in one row.
#pragma once

#include <cstddef>
#include <string>

// The options as the command line gave them. A renderer left null, a scale
// left 0 and a true colour or precise vertices left -1 are the start-up's to
// choose.
struct RunnerOptions {
    int headless = 0;
    int fullscreen = 0;
    const char* filter = "nearest";
    const char* screenshot = nullptr;
    long frames = 0;  // 0: no limit
    const char* dump = nullptr;
    long dump_every = 1;
    const char* renderer = nullptr;  // null: the Vulkan renderer, else the software one at 1x
    long scale = 0;                  // 0: 4x, or 1x with the software renderer
    int true_colour = -1;            // -1 automatic, 0 off, 1 on
    int precise_vertices = -1;       // -1 automatic, 0 off, 1 on
    const char* memcard1 = "memcard1.mcd";
    const char* memcard2 = "memcard2.mcd";
    const char* dump_audio = nullptr;
    int frame_limit = 1;
    int input = 0;  // 1 once a script was loaded, while the options were read
    int widescreen = 0;
    long cpu_speed = 4;
    const char* path = nullptr;  // the disc image, extracted folder or executable
};

enum class RunnerOptionKind {
    flag,    // no value: the int field becomes 1
    text,    // any text, kept in the text field
    choice,  // one of the words of `choices`, kept in the text field
    on_off,  // "on" or "off": 1 or 0 in the int field
    number,  // a whole decimal number from 1 to `max` in the long field
    count,   // the same without an upper bound; too many digits are said so
    script,  // an input script's file, loaded at once; the int field becomes 1
};

// Where an option's value goes: one field of RunnerOptions, of the type its
// kind keeps.
struct RunnerOptionField {
    int RunnerOptions::*flag = nullptr;
    long RunnerOptions::*number = nullptr;
    const char* RunnerOptions::*text = nullptr;
};

// One row of the table (runner_options.cpp).
struct RunnerOption {
    const char* name;
    RunnerOptionKind kind;
    RunnerOptionField field;
    const char* help = "";   // the value as the usage text shows it; "" for a flag
    bool line_ends = false;  // the usage text goes on a new line after this option
    // A bad value: the message ("%s" is the value; for a script, the loader's
    // own words) and the exit status.
    const char* bad = "";
    int bad_status = 2;
    long max = 0;              // number: the largest value
    const char* choices = "";  // choice: the accepted words, '|' between them
};

// The row named exactly name, or null.
const RunnerOption* runner_options_find(const char* name);
// True when the option takes the argument after it as its value.
bool runner_options_takes_value(const RunnerOption& option);

// The options as the usage text lists them: every row as "[name help]", lines
// after the first indented by seven blanks, the last ending in a line end.
const std::string& runner_options_usage();

// Reads the arguments after the program name into *o, in one pass that stops
// at the first error; "--" ends the options. Unlike the rest of the runner it
// answers an exit status: 0, or 2 (1 for a bad --precise-vertices value) after
// the message on standard error.
int runner_options_read(int argc, char** argv, RunnerOptions* o);
