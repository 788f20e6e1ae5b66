// Function discovery: where the functions of a MIPS text start and end.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "recompiler/exe.h"

struct Function {
    uint32_t start;
    uint32_t end;  // exclusive
};

// Sorted by start, distinct starts. A function stops at the next start unless
// one of its loops runs across that start or the start is the delay slot of
// one of its branches or calls: then its range passes it (the later start has
// its function all the same), as a continuation's range may.
std::vector<Function> discover_functions(const PsxExe& exe, const std::vector<uint32_t>& seeds);

// The state of one discover_functions call; nothing outlives it.
struct Discovery {
    const PsxExe* exe = nullptr;
    std::set<uint32_t> functions;
    std::set<uint32_t> continuations;
    std::vector<uint32_t> queue;  // a stack: appended and taken at the back
    std::map<uint32_t, uint32_t> ends;
    std::vector<bool> covered;  // one flag per text word
    // One flag per text word: some trace walked it (as an instruction or a
    // delay slot). The scans for unreached code look only past these, so a
    // function a walk merely jumped over is still looked at.
    std::vector<bool> visited;

    explicit Discovery(const PsxExe& e);

    // Walks one function from a word-aligned start in the text; returns its exclusive end.
    uint32_t trace(uint32_t start);
    std::vector<Function> result() const;
    // The exclusive end of the function at a traced start: its trace's end,
    // lowered to the first later start that the function may stop at (one
    // that none of its loops runs across and that is not the delay slot of
    // one of its branches or calls).
    uint32_t function_end(uint32_t start) const;

    // Adds a start to `functions` and `queue` when it is word-aligned, in the text and new.
    bool add_function(uint32_t address);
    // Looks like a complete function from v: every path stays in valid code
    // and one returns; with tail_calls, a j to a known start ends a path as
    // well as a return does.
    bool trial_trace(uint32_t v, bool tail_calls = false);
    void run(const std::vector<uint32_t>& seeds);
    // Adds every target of a branch or j of a function that lies outside the
    // function's range (once its end is known): the generated code calls it as
    // a function. True when one was new.
    bool add_escaped_targets();

private:
    bool in_text(uint64_t address) const { return address >= exe->text_addr && address < text_end_; }
    size_t index(uint32_t address) const { return (address - exe->text_addr) / 4; }
    uint32_t word_addr(size_t i) const { return exe->text_addr + uint32_t(i) * 4; }
    bool is_start(uint32_t address) const { return start_bits_[index(address)]; }
    bool neighbour_test(uint32_t address) const;
    bool after_return(uint32_t address) const;
    uint8_t walk_trial(uint32_t v, bool tail_calls);
    bool visit(uint32_t address);  // false when already visited in this walk
    void new_walk();
    // A word the scans for unreached code may take for a start.
    bool unreached(size_t i) const { return !visited[i] && !start_bits_[i] && !unknown_cases_[i] && !cases_[i]; }
    bool add_candidate(uint32_t v);
    bool add_built_addresses();

    uint64_t text_end_ = 0;             // exclusive, never wraps
    std::vector<bool> start_bits_;      // mirrors `functions`, one flag per word
    std::vector<uint32_t> visit_mark_;  // a word is visited in the current walk when it holds walk_
    uint32_t walk_ = 0;
    std::vector<uint8_t> trial_memo_;  // per word: not tried, failed or proved
    // The same for trials where a j to a known start ends a path: those
    // depend on `functions` too, so a trial that found no proof but a j to an
    // address that is no start holds only while the number of starts stays
    // at its stamp.
    std::vector<uint8_t> tail_memo_;
    std::vector<uint32_t> tail_stamp_;
    // Case blocks of the switch tables read from the code, and every word of a
    // traced range whose walk met a jump through a register with no readable
    // table: any of those may be a case, so no scan takes one for a start.
    std::vector<bool> cases_;
    std::vector<bool> unknown_cases_;

    // What one trace met that the function's range and escapes depend on.
    struct Walk {
        // Every branch and j (its address, its target), followed or not.
        std::vector<std::pair<uint32_t, uint32_t>> jumps;
        // Delay slots after which a path went on (branches, calls, switches).
        std::vector<uint32_t> slots;
    };
    std::map<uint32_t, Walk> walks_;
    bool may_stop_at(const Walk& w, uint32_t start, uint32_t next) const;
};
