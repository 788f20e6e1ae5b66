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

std::vector<Function> discover_functions(const PsxExe& exe, const std::vector<uint32_t>& seeds);

// The state of one discover_functions call; nothing outlives it.
struct Discovery {
    const PsxExe* exe = nullptr;
    std::set<uint32_t> functions;
    std::set<uint32_t> continuations;
    std::vector<uint32_t> queue;  // a stack: appended and taken at the back
    std::map<uint32_t, uint32_t> ends;
    std::vector<bool> covered;  // one flag per text word

    explicit Discovery(const PsxExe& e);

    // Walks one function from a word-aligned start in the text; returns its exclusive end.
    uint32_t trace(uint32_t start);
    std::vector<Function> result() const;

    // Adds a start to `functions` and `queue` when it is word-aligned, in the text and new.
    bool add_function(uint32_t address);
    // Looks like a complete function from v: every path stays in valid code and one returns.
    bool trial_trace(uint32_t v);
    void run(const std::vector<uint32_t>& seeds);
    // Adds every target of a jump that the trace followed within its function
    // but that lies outside the function's range once it is clipped at the
    // next start; true when one was new.
    bool add_escaped_targets();

private:
    bool in_text(uint64_t address) const {
        return address >= exe->text_addr && address < text_end_;
    }
    size_t index(uint32_t address) const { return (address - exe->text_addr) / 4; }
    bool is_start(uint32_t address) const { return start_bits_[index(address)]; }
    bool neighbour_test(uint32_t address) const;
    bool walk_trial(uint32_t v);
    bool visit(uint32_t address);  // false when already visited in this walk
    void new_walk();

    uint64_t text_end_ = 0;             // exclusive, never wraps
    std::vector<bool> start_bits_;      // mirrors `functions`, one flag per word
    std::vector<uint32_t> visit_mark_;  // a word is visited in the current walk when it holds walk_
    uint32_t walk_ = 0;
    std::vector<uint8_t> trial_memo_;   // per word: 0 not tried, 1 failed, 2 succeeded
    // Per traced start: the branches and jumps its trace followed as part of
    // the function (the jump's address, its target).
    std::map<uint32_t, std::vector<std::pair<uint32_t, uint32_t>>> followed_;
};
