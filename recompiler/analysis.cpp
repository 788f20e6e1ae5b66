#include "recompiler/analysis.h"

#include <algorithm>

#include "recompiler/mips.h"

namespace {

constexpr uint32_t kJrRa = 0x03E00008;    // jr ra
constexpr uint32_t kSaveRa = 0xAC9F0000;  // sw ra, 0(a0)
constexpr uint32_t kSaveSp = 0xAC9D0004;  // sw sp, 4(a0)
constexpr size_t kTrialLimit = 0x4000;    // addresses one trial trace may visit
constexpr uint32_t kMaxPadding = 3;       // zero words between a return's delay slot and the next function
constexpr uint32_t kPairWindow = 8;       // words after a lui that may add the low half of its address
constexpr uint32_t kTableWindow = 64;     // words before a register jump that may build its table address
constexpr uint32_t kMaxTableEntries = 4096;

// What a trial trace found, as its memo keeps it.
constexpr uint8_t kUntried = 0, kFailed = 1, kProved = 2, kUnproved = 3;

// The register an instruction writes, or -1.
int written_register(const Insn& in) {
    switch (in.op) {
    case Op::sll:
    case Op::srl:
    case Op::sra:
    case Op::sllv:
    case Op::srlv:
    case Op::srav:
    case Op::mfhi:
    case Op::mflo:
    case Op::add:
    case Op::addu:
    case Op::sub:
    case Op::subu:
    case Op::and_:
    case Op::or_:
    case Op::xor_:
    case Op::nor:
    case Op::slt:
    case Op::sltu:
    case Op::jalr: return in.rd;
    case Op::addi:
    case Op::addiu:
    case Op::slti:
    case Op::sltiu:
    case Op::andi:
    case Op::ori:
    case Op::xori:
    case Op::lui:
    case Op::lb:
    case Op::lh:
    case Op::lwl:
    case Op::lw:
    case Op::lbu:
    case Op::lhu:
    case Op::lwr:
    case Op::mfc0:
    case Op::mfc2:
    case Op::cfc2: return in.rt;
    case Op::jal:
    case Op::bltzal:
    case Op::bgezal: return 31;
    default: return -1;
    }
}

// After one of these the next words are reached only from elsewhere.
bool leaves_path(const Insn& in) {
    return is_jump(in.op) || in.op == Op::bltzal || in.op == Op::bgezal ||
           (in.op == Op::beq && in.rs == 0 && in.rt == 0);
}

// The case addresses of a compiled switch: the jump register loaded from a
// table whose address (lui with addiu, ori or the load's offset) and length (a
// bound check with sltiu, or a mask with andi, on the index scaled by 4) the
// straight-line code just before the jump spells out. gcc lays case blocks
// after the function's own return, where no walk of the text reaches them.
// Anything else is no table, and nothing is added.
class JumpTable {
public:
    JumpTable(const PsxExe& exe, uint64_t text_end, uint32_t start, uint32_t jump) : exe_(exe), text_end_(text_end) {
        lo_ = std::max<int64_t>({int64_t(start), int64_t(exe.text_addr), int64_t(jump) - 4 * kTableWindow});
        for (int64_t a = int64_t(jump) - 4; a >= lo_; a -= 4) {
            if (leaves_path(at(a))) {
                // The jump itself sits in a delay slot, or the block begins after that jump's slot.
                lo_ = a + 4 == jump ? jump : a + 8;
                break;
            }
        }
    }

    bool targets(unsigned reg, uint32_t jump, std::vector<uint32_t>& out) const {
        int64_t p1;
        if (!writer(reg, jump, p1)) return false;
        const Insn load = at(p1);
        if (load.op != Op::lw) return false;
        int64_t p2;
        if (!writer(load.rs, p1, p2)) return false;
        const Insn sum = at(p2);
        if (sum.op != Op::addu) return false;
        uint32_t base = 0;
        unsigned index = 0;
        if (constant(sum.rs, p2, base, 0))
            index = sum.rt;
        else if (constant(sum.rt, p2, base, 0))
            index = sum.rs;
        else
            return false;
        uint32_t count = 0;
        if (!entries(index, p2, count)) return false;
        const uint64_t table = uint64_t(uint32_t(base + uint32_t(load.simm)));
        if ((table & 3) || !in_text(table) || !in_text(table + 4 * uint64_t(count) - 4)) return false;
        std::vector<uint32_t> cases;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t v = exe_.word_at(uint32_t(table + 4 * i));
            if ((v & 3) || !in_text(v)) return false;
            cases.push_back(v);
        }
        out.insert(out.end(), cases.begin(), cases.end());
        return true;
    }

private:
    Insn at(int64_t a) const { return decode(exe_.word_at(uint32_t(a)), uint32_t(a)); }
    bool in_text(uint64_t a) const { return a >= exe_.text_addr && a < text_end_; }

    // The last word before `before` in the block that writes reg.
    bool writer(unsigned reg, int64_t before, int64_t& found) const {
        if (reg == 0) return false;
        for (int64_t a = before - 4; a >= lo_; a -= 4) {
            if (written_register(at(a)) == int(reg)) {
                found = a;
                return true;
            }
        }
        return false;
    }

    bool constant(unsigned reg, int64_t before, uint32_t& value, int depth) const {
        if (reg == 0) {
            value = 0;
            return true;
        }
        int64_t p;
        if (depth > 4 || !writer(reg, before, p)) return false;
        const Insn in = at(p);
        uint32_t v = 0;
        switch (in.op) {
        case Op::lui: value = in.uimm << 16; return true;
        case Op::addiu:
            if (!constant(in.rs, p, v, depth + 1)) return false;
            value = v + uint32_t(in.simm);
            return true;
        case Op::ori:
            if (!constant(in.rs, p, v, depth + 1)) return false;
            value = v | in.uimm;
            return true;
        default: return false;
        }
    }

    // The number of entries: index must be some x shifted left by 2, with x
    // checked by sltiu or masked by andi before that.
    bool entries(unsigned index, int64_t before, uint32_t& count) const {
        int64_t p;
        if (!writer(index, before, p)) return false;
        const Insn scale = at(p);
        if (scale.op != Op::sll || scale.shamt != 2) return false;
        const unsigned x = scale.rt;
        for (int64_t a = p - 4; a >= lo_; a -= 4) {
            const Insn in = at(a);
            if (written_register(in) == int(x)) {
                // Only a mask of low bits bounds the index to a table's length.
                if (in.op != Op::andi || (in.uimm & (in.uimm + 1)) != 0) return false;
                count = in.uimm + 1;
                return count <= kMaxTableEntries;
            }
            if (in.op == Op::sltiu && in.rs == x) {
                count = uint32_t(in.simm);
                return count > 0 && count <= kMaxTableEntries;
            }
        }
        return false;
    }

    const PsxExe& exe_;
    uint64_t text_end_;
    int64_t lo_;  // the first word of the straight-line block that ends in the jump
};

}  // namespace

Discovery::Discovery(const PsxExe& e) : exe(&e) {
    // Only whole words that both the header and the bytes hold are text: a record
    // whose fields disagree never lets a read leave its bytes.
    uint64_t size = std::min<uint64_t>(e.text_size, e.text.size()) & ~uint64_t(3);
    text_end_ = std::min<uint64_t>(uint64_t(e.text_addr) + size, uint64_t(1) << 32);
    if (e.text_addr & 3) text_end_ = e.text_addr;  // no word addresses at all
    const size_t words = text_end_ > e.text_addr ? size_t((text_end_ - e.text_addr) / 4) : 0;
    covered.assign(words, false);
    visited.assign(words, false);
    start_bits_.assign(words, false);
    visit_mark_.assign(words, 0);
    trial_memo_.assign(words, 0);
    tail_memo_.assign(words, 0);
    tail_stamp_.assign(words, 0);
    cases_.assign(words, false);
    unknown_cases_.assign(words, false);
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
    Walk& walk = walks_[start];
    walk = Walk{};
    bool unknown_switch = false;
    std::vector<uint32_t> paths = {start};
    uint32_t maxpc = start;
    while (!paths.empty()) {
        uint32_t a = paths.back();
        paths.pop_back();
        for (;;) {
            if (!in_text(a) || !visit(a)) break;
            visited[index(a)] = true;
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
                visited[index(slot)] = true;
                maxpc = std::max(maxpc, slot);
            }
            bool ends = false;
            switch (in.op) {
            case Op::jal:
            case Op::bltzal:
            case Op::bgezal: add_function(in.target); break;
            case Op::bltz:
            case Op::bgez:
            case Op::beq:
            case Op::bne:
            case Op::blez:
            case Op::bgtz:
                // The fall-through is walked even after an always-taken branch.
                // A target before the start is not walked: the function calls it.
                if (in.target >= start) paths.push_back(in.target);
                walk.jumps.push_back({a, in.target});
                break;
            case Op::j:
                if (in.target > start && !(in_text(in.target) && is_start(in.target))) {
                    if (in_text(in.target)) paths.push_back(in.target);
                } else {
                    add_function(in.target);  // a tail call
                }
                walk.jumps.push_back({a, in.target});
                ends = true;
                break;
            case Op::jr:
                // jr through another register is a switch: its cases follow in
                // the text, and those its table names are walked as well.
                ends = in.rs == 31;
                if (!ends) {
                    std::vector<uint32_t> cases;
                    if (JumpTable(*exe, text_end_, start, a).targets(in.rs, a, cases)) {
                        for (uint32_t c : cases) {
                            if (c >= start) paths.push_back(c);
                            walk.jumps.push_back({a, c});
                        }
                    } else {
                        unknown_switch = true;
                    }
                }
                break;
            default:  // jalr
                break;
            }
            if (ends) break;
            walk.slots.push_back(slot);
            a += 8;
        }
    }
    for (uint32_t a = start;; a += 4) {
        covered[index(a)] = true;
        if (unknown_switch) unknown_cases_[index(a)] = true;
        if (a >= maxpc) break;
    }
    std::sort(walk.slots.begin(), walk.slots.end());
    return maxpc + 4;
}

bool Discovery::trial_trace(uint32_t v, bool tail_calls) {
    // A trial depends on nothing but the text, and a table of pointers may name
    // the same candidate thousands of times.
    const size_t i = index(v);
    if (!tail_calls) {
        uint8_t& memo = trial_memo_[i];
        if (memo == kUntried) memo = walk_trial(v, false) == kProved ? kProved : kFailed;
        return memo == kProved;
    }
    // A j to an address that later becomes a start may prove the end of a path
    // then: a trial that only lacked such a proof is tried again once there
    // are more starts.
    uint8_t& memo = tail_memo_[i];
    const uint32_t stamp = uint32_t(functions.size());
    if (memo == kUntried || (memo == kUnproved && tail_stamp_[i] != stamp)) {
        memo = walk_trial(v, true);
        tail_stamp_[i] = stamp;
    }
    return memo == kProved;
}

uint8_t Discovery::walk_trial(uint32_t v, bool tail_calls) {
    new_walk();
    size_t visited_words = 0;
    bool returns = false;
    bool open_jumps = false;
    std::vector<uint32_t> paths = {v};
    while (!paths.empty()) {
        uint32_t a = paths.back();
        paths.pop_back();
        for (;;) {
            if (!in_text(a)) return kFailed;
            if (!visit(a)) break;
            if (++visited_words > kTrialLimit) return kFailed;
            const Insn in = decode(exe->word_at(a), a);
            if (in.op == Op::invalid) return kFailed;
            if (!has_delay_slot(in.op)) {
                a += 4;
                continue;
            }
            const uint32_t slot = a + 4;
            if (!in_text(slot) || decode(exe->word_at(slot), slot).op == Op::invalid) return kFailed;
            if (is_branch(in.op) && in.target >= v) paths.push_back(in.target);
            if (in.op == Op::j) {
                // A tail call into a known function ends the path as a return
                // would (a handler that ends by jumping to a BIOS stub, say);
                // any other j proves nothing either way.
                if (tail_calls && in_text(in.target) && is_start(in.target))
                    returns = true;
                else
                    open_jumps = true;
                break;
            }
            if (in.op == Op::jr && in.rs == 31) {
                returns = true;
                break;
            }
            a += 8;
        }
    }
    if (returns) return kProved;
    return tail_calls && open_jumps ? kUnproved : kFailed;
}

// A function start usually follows padding, or the delay slot of the previous
// function's return.
bool Discovery::neighbour_test(uint32_t a) const {
    if (a == exe->text_addr) return true;
    if (exe->word_at(a - 4) == 0) return true;
    if (uint64_t(a) < uint64_t(exe->text_addr) + 8) return false;
    const uint32_t before = exe->word_at(a - 8);
    if (before == kJrRa) return true;
    // A tail call ends its function as a return does: a j to a known start.
    const Insn j = decode(before, a - 8);
    return j.op == Op::j && in_text(j.target) && is_start(j.target);
}

// The word after a return's delay slot, or after up to three zero words of
// padding that follow it (code aligned to 16 bytes).
bool Discovery::after_return(uint32_t a) const {
    for (uint32_t pad = 0; pad <= kMaxPadding; ++pad) {
        const int64_t jr = int64_t(a) - 8 - 4 * int64_t(pad);
        if (jr < int64_t(exe->text_addr)) return false;
        if (exe->word_at(uint32_t(jr)) == kJrRa) return true;
        if (exe->word_at(uint32_t(jr) + 4) != 0) return false;  // the next padding word to look past
    }
    return false;
}

// A code address read from the text or built by the code: a start when it
// is code nothing has reached that looks like a function of its own.
bool Discovery::add_candidate(uint32_t v) {
    if ((v & 3) || !in_text(v) || !unreached(index(v)) || !neighbour_test(v) || !trial_trace(v, true)) return false;
    return add_function(v);
}

// Addresses the code builds in a register, lui then addiu or ori of it
// within a few words: callbacks are mostly passed that way, as arguments.
bool Discovery::add_built_addresses() {
    bool added = false;
    const size_t words = covered.size();
    for (size_t i = 0; i < words; ++i) {
        if (!visited[i]) continue;
        const uint32_t a = word_addr(i);
        const Insn hi = decode(exe->word_at(a), a);
        if (hi.op != Op::lui || hi.rt == 0) continue;
        for (uint32_t k = 1; k <= kPairWindow && i + k < words && visited[i + k]; ++k) {
            const uint32_t b = a + 4 * k;
            const Insn lo = decode(exe->word_at(b), b);
            if ((lo.op == Op::addiu || lo.op == Op::ori) && lo.rs == hi.rt) {
                const uint32_t v = lo.op == Op::addiu ? (hi.uimm << 16) + uint32_t(lo.simm) : (hi.uimm << 16) | lo.uimm;
                added |= add_candidate(v);
            }
            // The register holds something else from here on, or the path left.
            if (written_register(lo) == int(hi.rt) || leaves_path(decode(exe->word_at(b - 4), b - 4))) break;
        }
    }
    return added;
}

void Discovery::run(const std::vector<uint32_t>& seeds) {
    add_function(exe->entry_pc);
    for (uint32_t s : seeds) add_function(s);
    const uint32_t base = exe->text_addr;
    const size_t words = covered.size();

    // The cases of every switch table in the text belong to the function that
    // jumps through it: the scans for unreached code must not take a case
    // block after a return for a function of its own, even before the walk of
    // its function has reached it.
    for (size_t i = 0; i < words; ++i) {
        const uint32_t a = word_addr(i);
        const Insn in = decode(exe->word_at(a), a);
        if (in.op != Op::jr || in.rs == 31) continue;
        std::vector<uint32_t> targets;
        JumpTable(*exe, text_end_, base, a).targets(in.rs, a, targets);
        for (uint32_t t : targets) cases_[index(t)] = true;
    }

    for (;;) {
        while (!queue.empty()) {
            const uint32_t s = queue.back();
            queue.pop_back();
            ends[s] = trace(s);
        }

        // (b) Stack-frame allocations at plausible function boundaries. Past
        // covered words only: a function's inner frame allocation after a
        // delay slot would look like a start of its own.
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
        for (size_t i = 0; i < words; ++i) added |= add_candidate(exe->word_at(word_addr(i)));
        if (added) continue;

        // (c') Addresses of code nothing has reached that the code builds.
        if (add_built_addresses()) continue;

        // (d) Code right after a return that nothing has reached.
        if (uint64_t(base) + 8 <= 0xFFFFFFFFu) {
            for (size_t i = 2; i < words; ++i) {
                const uint32_t a = word_addr(i);
                if (!unreached(i) || exe->word_at(a) == 0 || !after_return(a)) continue;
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
        if (continued || !queue.empty()) continue;

        // (f) A branch or j whose target ends up outside its function (a
        // library function reached by j from the end of another, a branch back
        // before the start of a function entered inside a loop) is a call of
        // that target: it starts a function, or the jump would find none at
        // run time.
        if (!add_escaped_targets()) break;
    }
}

// A function that stopped at this start would leave one of its loops (a
// backward branch or j at or after it to a target before it would become a
// call per iteration), or would run the delay slot of its last branch or
// call twice on the way into the next function.
bool Discovery::may_stop_at(const Walk& w, uint32_t start, uint32_t next) const {
    for (const auto& [pc, target] : w.jumps)
        if (target >= start && target < next && pc >= next) return false;
    return !std::binary_search(w.slots.begin(), w.slots.end(), next);
}

uint32_t Discovery::function_end(uint32_t s) const {
    const auto e_it = ends.find(s);
    uint64_t e = e_it != ends.end() ? e_it->second : uint64_t(s) + 4;
    const auto w = walks_.find(s);
    for (auto it = functions.upper_bound(s); it != functions.end() && *it < e; ++it) {
        if (w == walks_.end() || may_stop_at(w->second, s, *it)) {
            e = *it;
            break;
        }
    }
    return uint32_t(std::max<uint64_t>(e, uint64_t(s) + 4));
}

bool Discovery::add_escaped_targets() {
    bool added = false;
    for (const uint32_t s : std::vector<uint32_t>(functions.begin(), functions.end())) {
        const auto w = walks_.find(s);
        if (w == walks_.end()) continue;
        const uint32_t e = function_end(s);
        for (const auto& [pc, target] : w->second.jumps) {
            if (pc >= e || (target >= s && target < e)) continue;
            // The walk never followed a branch back before its start: its
            // target is taken for code only where some walk reached it or it
            // looks like a function of its own.
            if (target < s && (!in_text(target) || (!visited[index(target)] && !trial_trace(target, true)))) continue;
            added |= add_function(target);
        }
    }
    return added;
}

std::vector<Function> Discovery::result() const {
    std::vector<Function> out;
    out.reserve(functions.size() + continuations.size());
    for (uint32_t s : functions) out.push_back({s, function_end(s)});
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
