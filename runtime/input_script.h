// Input scripts: text files that hold the controllers' buttons by frame number,
// so that a game runs without a person. One step per line:
//
//   <frame> [p1|p2] [none|<button>...]    # a line whose first token is '#...' is skipped
//
// A step holds its pad's buttons from its frame until that pad's next step.
// Frames never go backwards; names are the lower-case buttons of
// common/pad_buttons.h ("cross", "start", "l1", ...).
#pragma once

#include <cstddef>
#include <cstdint>

struct InputStep {
    uint32_t frame;    // first frame at which the buttons hold
    int32_t pad;       // 0 or 1
    uint16_t buttons;  // 1 = pressed
};

// Empty when zero-initialised. The steps are in file order; each pad also has
// its own steps, which the lookup walks with a cursor, so that a frame asked
// after the one before costs a step or two however long the script is.
struct InputScript {
    InputStep* steps = nullptr;
    size_t count = 0;
    InputStep* pad_steps[2] = {};
    size_t pad_count[2] = {};
    mutable size_t cursor[2] = {};  // per pad: its steps at or before the last frame asked
};

// 1 with the steps in out; 0 with the reason in err (a yes or no, not the
// runtime's 0/-1) (err_size bytes with the
// terminator) and out empty. out must be empty or a loaded script: whatever it
// held is freed first.
int input_script_load(const char* path, InputScript* out, char* err, size_t err_size);
// The buttons of the pad's last step at or before the frame; 0 when none.
uint16_t input_script_buttons(const InputScript* script, int pad, uint32_t frame);
// Frees the steps; the script is empty again.
void input_script_free(InputScript* script);

// The longest line a script may hold; longer comment lines are skipped whole.
constexpr size_t kInputScriptLine = 511;
