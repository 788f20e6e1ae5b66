#include "recompiler/analysis.h"

#include <algorithm>

#include "recompiler/mips.h"

namespace {

constexpr uint32_t kJrRa = 0x03E00008;    // jr ra
constexpr uint32_t kSaveRa = 0xAC9F0000;  // sw ra, 0(a0)
constexpr uint32_t kSaveSp = 0xAC9D0004;  // sw sp, 4(a0)
constexpr size_t kTrialLimit = 0x4000;     // addresses one trial trace may visit

}  // namespace

Discovery::Discovery(const PsxExe& e) : exe(&e) {
    // Only whole words that both the header and the bytes hold are text: a record
    // whose fields disagree never lets a read leave its bytes.
    uint64_t size = std::min<uint64_t>(e.text_size, e.text.size()) & ~uint64_t(3);
    text_end_ = std::min<uint64_t>(uint64_t(e.text_addr) + size, uint64_t(1) << 32);
    if (e.text_addr & 3) text_end_ = e.text_addr;  // no word addresses at all
    const size_t words = text_end_ > e.text_addr ? size_t((text_end_ - e.text_addr) / 4) : 0;
    covered.assign(words, false);
    start_bits_.assign(words, false);
    visit_mark_.assign(words, 0);
    trial_memo_.assign(words, 0);
}

bool Discovery::add_function(uint32_t address) {
    if ((address & 3) || !in_text(address) || is_start(address)) return false;
    functions.insert(address);
    start_bits_[index(address)] = true;
    queue.push_back(address);
    return true;
}

void Discovery::new_walk() {
    if (++walk_ == 0) {
        std::fill(visit_mark_.begin(), visit_mark_.end(), 0);
        walk_ = 1;
    }
}

bool Discovery::visit(uint32_t address) {
    uint32_t& mark = visit_mark_[index(address)];
    if (mark == walk_) return false;
    mark = walk_;
    return true;
}

uint32_t Discovery::trace(uint32_t start) {
    if ((start & 3) || !in_text(start)) return start + 4;
    new_walk();
    std::vector<uint32_t> paths = {start};
    uint32_t maxpc = start;
    while (!paths.empty()) {
        uint32_t a = paths.back();
        paths.pop_back();
        for (;;) {
            if (!in_text(a) || !visit(a)) break;
            maxpc = std::max(maxpc, a);
            const Insn in = decode(exe->word_at(a), a);
            if (in.op == Op::invalid) break;
            if (!has_delay_slot(in.op)) {
                a += 4;
                continue;
            }
            const uint32_t slot = a + 4;
            if (in_text(slot)) {
                visit(slot);
                maxpc = std::max(maxpc, slot);
            }
            bool ends = false;
            switch (in.op) {
            case Op::jal: case Op::bltzal: case Op::bgezal:
                add_function(in.target);
                break;
            case Op::bltz: case Op::bgez: case Op::beq: case Op::bne: case Op::blez: case Op::bgtz:
                // The fall-through is walked even after an always-taken branch.
                if (in.target >= start) paths.push_back(in.target);
                break;
            case Op::j:
                if (in.target > start && !(in_text(in.target) && is_start(in.target))) {
                    if (in_text(in.target)) paths.push_back(in.target);
                } else {
                    add_function(in.target);  // a tail call
                }
                ends = true;
                break;
            case Op::jr:
                // jr through another register is a switch: its cases follow in the text.
                ends = in.rs == 31;
                break;
            default:  // jalr
                break;
            }
            if (ends) break;
            a += 8;
        }
    }
    for (uint32_t a = start;; a += 4) {
        covered[index(a)] = true;
        if (a >= maxpc) break;
    }
    return maxpc + 4;
}

bool Discovery::trial_trace(uint32_t v) {
    // A trial depends on nothing but the text, and a table of pointers may name
    // the same candidate thousands of times.
    uint8_t& memo = trial_memo_[index(v)];
    if (memo == 0) memo = walk_trial(v) ? 2 : 1;
    return memo == 2;
}

bool Discovery::walk_trial(uint32_t v) {
    new_walk();
    size_t visited = 0;
    bool returns = false;
    std::vector<uint32_t> paths = {v};
    while (!paths.empty()) {
        uint32_t a = paths.back();
        paths.pop_back();
        for (;;) {
            if (!in_text(a)) return false;
            if (!visit(a)) break;
            if (++visited > kTrialLimit) return false;
            const Insn in = decode(exe->word_at(a), a);
            if (in.op == Op::invalid) return false;
            if (!has_delay_slot(in.op)) {
                a += 4;
                continue;
            }
            const uint32_t slot = a + 4;
            if (!in_text(slot) || decode(exe->word_at(slot), slot).op == Op::invalid) return false;
            if (is_branch(in.op) && in.target >= v) paths.push_back(in.target);
            if (in.op == Op::j) break;  // proves nothing either way
            if (in.op == Op::jr && in.rs == 31) {
                returns = true;
                break;
            }
            a += 8;
        }
    }
    return returns;
}

// A function start usually follows padding, or the delay slot of the previous
// function's return.
bool Discovery::neighbour_test(uint32_t a) const {
    if (a == exe->text_addr) return true;
    if (exe->word_at(a - 4) == 0) return true;
    return uint64_t(a) >= uint64_t(exe->text_addr) + 8 && exe->word_at(a - 8) == kJrRa;
}

void Discovery::run(const std::vector<uint32_t>& seeds) {
    add_function(exe->entry_pc);
    for (uint32_t s : seeds) add_function(s);
    const uint32_t base = exe->text_addr;
    const size_t words = covered.size();
    auto word_addr = [&](size_t i) { return base + uint32_t(i) * 4; };

    for (;;) {
        while (!queue.empty()) {
            const uint32_t s = queue.back();
            queue.pop_back();
            ends[s] = trace(s);
        }

        // (b) Stack-frame allocations at plausible function boundaries.
        bool added = false;
        for (size_t i = 0; i < words; ++i) {
            const uint32_t a = word_addr(i);
            if (start_bits_[i] || covered[i]) continue;
            const Insn in = decode(exe->word_at(a), a);
            if (in.op == Op::addiu && in.rs == 29 && in.rt == 29 && in.simm < 0 && neighbour_test(a))
                added |= add_function(a);
        }
        if (added) continue;

        // (c) Words that point at code nothing has reached: tables of callbacks.
        for (size_t i = 0; i < words; ++i) {
            const uint32_t v = exe->word_at(word_addr(i));
            if ((v & 3) || !in_text(v)) continue;
            const size_t vi = index(v);
            if (start_bits_[vi] || covered[vi] || !neighbour_test(v) || !trial_trace(v)) continue;
            added |= add_function(v);
        }
        if (added) continue;

        // (d) Code right after a return that nothing has reached.
        if (uint64_t(base) + 8 <= 0xFFFFFFFFu) {
            for (size_t i = 2; i < words; ++i) {
                const uint32_t a = word_addr(i);
                if (start_bits_[i] || covered[i] || exe->word_at(a) == 0 || exe->word_at(a - 8) != kJrRa)
                    continue;
                if (trial_trace(a)) added |= add_function(a);
            }
            if (added) continue;
        }

        // (e) A setjmp-style function returns a second time to the address after
        // each call of it, so that address needs an entry of its own.
        std::set<uint32_t> setjmps;
        for (uint32_t s : functions) {
            if (exe->word_at(s) != kSaveRa) continue;
            for (uint32_t k = 1; k < 16; ++k) {
                const uint64_t p = uint64_t(s) + 4 * k;
                if (!in_text(p)) break;
                if (exe->word_at(uint32_t(p)) == kSaveSp) {
                    setjmps.insert(s);
                    break;
                }
            }
        }
        bool continued = false;
        if (!setjmps.empty()) {
            for (size_t i = 0; i < words; ++i) {
                const uint32_t a = word_addr(i);
                const Insn in = decode(exe->word_at(a), a);
                if (in.op != Op::jal || !setjmps.count(in.target)) continue;
                const uint64_t c = uint64_t(a) + 8;
                if (!in_text(c) || is_start(uint32_t(c)) || continuations.count(uint32_t(c))) continue;
                continuations.insert(uint32_t(c));
                ends[uint32_t(c)] = trace(uint32_t(c));
                continued = true;
            }
        }
        if (!continued && queue.empty()) break;
    }
}

std::vector<Function> Discovery::result() const {
    std::vector<Function> out;
    out.reserve(functions.size() + continuations.size());
    for (auto it = functions.begin(); it != functions.end(); ++it) {
        const uint32_t s = *it;
        auto e_it = ends.find(s);
        uint32_t e = e_it != ends.end() ? e_it->second : s + 4;
        auto next = std::next(it);
        if (next != functions.end() && e > *next) e = *next;
        out.push_back({s, std::max(s + 4, e)});
    }
    for (uint32_t c : continuations) {
        if (functions.count(c)) continue;
        out.push_back({c, std::max(c + 4, ends.at(c))});
    }
    std::sort(out.begin(), out.end(), [](const Function& a, const Function& b) { return a.start < b.start; });
    return out;
}

std::vector<Function> discover_functions(const PsxExe& exe, const std::vector<uint32_t>& seeds) {
    Discovery d(exe);
    d.run(seeds);
    return d.result();
}
