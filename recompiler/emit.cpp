#include "recompiler/emit.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

std::string g_prefix = "f_";

namespace {

// Eight upper-case hex digits of v at p; the emitter formats hundreds of
// thousands of these, so no printf.
void put_hex8(char* p, uint32_t v) {
    static const char kDigits[] = "0123456789ABCDEF";
    // Fills from the right and keeps leading zeros, so 0x1F becomes 0000001F. No terminator is
    // written; callers give the length themselves.
    for (int i = 7; i >= 0; --i, v >>= 4) p[i] = kDigits[v & 15];
}

}  // namespace

std::string hex(uint32_t v) {
    char buf[11] = {'0', 'x'};
    put_hex8(buf + 2, v);
    buf[10] = 'u';
    // The 11 characters fill the buffer with no room for a terminator, hence the explicit length.
    return std::string(buf, sizeof buf);
}

namespace {

// The texts of the 32 registers and of the numbers 0 to 31 (shift amounts and
// coprocessor registers), made once.
std::vector<std::string> make_texts(const char* before, const char* after) {
    std::vector<std::string> v;
    for (int i = 0; i < 32; ++i) v.push_back(before + std::to_string(i) + after);
    return v;
}
const std::vector<std::string> kRegTexts = make_texts("ctx->r[", "]");
const std::vector<std::string> kNumberTexts = make_texts("", "");

// The mask keeps the index inside the table; reg() checks the range beforehand, so a number such
// as 33 does not turn into register 1 there.
const std::string& reg_text(unsigned n) { return kRegTexts[n & 31]; }
const std::string& number_text(unsigned n) { return kNumberTexts[n & 31]; }

// The views are used only during the call, so temporaries such as hex(...) in the list live long
// enough.
void append(std::string& out, std::initializer_list<std::string_view> parts) {
    for (std::string_view p : parts) out.append(p);
}

}  // namespace

std::string reg(int n) {
    if (n >= 0 && n < 32) return reg_text(unsigned(n));
    return "ctx->r[" + std::to_string(n) + "]";
}

std::string fn_name(uint32_t a) {
    std::string name = g_prefix;
    const size_t at = name.size();
    name.resize(at + 8);
    put_hex8(name.data() + at, a);
    return name;
}

std::string label(uint32_t a) {
    char buf[10] = {'L', '_'};
    put_hex8(buf + 2, a);
    return std::string(buf, sizeof buf);
}

namespace {

bool is_store(Op op) {
    switch (op) {
    case Op::sb:
    case Op::sh:
    case Op::swl:
    case Op::sw:
    case Op::swr:
    case Op::swc2: return true;
    default: return false;
    }
}

// Branches whose taken path stays a C goto when the target is inside the function.
bool is_local_branch(Op op) {
    switch (op) {
    case Op::bltz:
    case Op::bgez:
    case Op::beq:
    case Op::bne:
    case Op::blez:
    case Op::bgtz:
    case Op::j: return true;
    default: return false;
    }
}

}  // namespace

bool FunctionEmitter::in_text(uint64_t address) const {
    return address >= exe->text_addr && address - exe->text_addr + 4 <= exe->text.size();
}

uint32_t FunctionEmitter::word(uint64_t address) const {
    // Function ranges come from the analysis of untrusted code: never read past the text.
    return in_text(address) ? exe->word_at(uint32_t(address)) : 0;
}

// A start in functions can be called by its C name; any other target is left to rt_call_indirect
// at run time. The text has no indent or line feed because callers place it inside larger
// statements.
std::string FunctionEmitter::call(uint32_t target) const {
    if (functions->count(target)) return fn_name(target) + "(ctx);";
    return "rt_call_indirect(ctx, " + hex(target) + ");";
}

std::string FunctionEmitter::condition(const Insn& insn) const {
    switch (insn.op) {
    case Op::bltz:
    case Op::bltzal: return "(int32_t)" + reg(insn.rs) + " < 0";
    case Op::bgez:
    case Op::bgezal: return "(int32_t)" + reg(insn.rs) + " >= 0";
    case Op::beq: return reg(insn.rs) + " == " + reg(insn.rt);
    case Op::bne: return reg(insn.rs) + " != " + reg(insn.rt);
    case Op::blez: return "(int32_t)" + reg(insn.rs) + " <= 0";
    case Op::bgtz: return "(int32_t)" + reg(insn.rs) + " > 0";
    default: return "0";
    }
}

std::string FunctionEmitter::go_charged(const Insn& insn) const {
    const uint32_t t = insn.target;
    // Leaving the function is written as a call followed by a return, so the target's own return
    // leads back to this function's caller.
    if (t < start || t >= end) return "{ " + call(t) + " return; }";
    if (t > insn.pc) return "goto " + label(t) + ";";
    // A loop: console time only moves at safe points, so every taken backward
    // branch pays for the instructions of one iteration. Loops that store only
    // to the stack (or nothing) are waits and charged as such.
    const char* tick = "rt_wait_tick(";
    // The scan runs to pc + 4 because the delay slot belongs to the iteration too.
    for (uint64_t a = t; a <= uint64_t(insn.pc) + 4; a += 4) {
        const Insn in = decode(word(a), uint32_t(a));
        // Register 29 is the MIPS stack pointer. A single store through another base settles the
        // choice, so the scan can stop.
        if (is_store(in.op) && in.rs != 29) {
            tick = "rt_loop_tick(";
            break;
        }
    }
    // The 2 stands for the branch and its delay slot. A branch at 0x80010010 back to 0x80010000
    // gives 16 / 4 + 2 = 6, and a branch to itself gives 2.
    const uint32_t n = (insn.pc - t) / 4 + 2;
    return std::string("{ ") + tick + std::to_string(n) + "u); goto " + label(t) + "; }";
}

void FunctionEmitter::emit_plain(const Insn& insn, const std::string& indent) {
    // Statements are appended piece by piece: a generated tree holds millions
    // of them, and building each expression as a string first would allocate
    // for most of them.
    using Parts = std::initializer_list<std::string_view>;
    const std::string& s = reg_text(insn.rs);
    const std::string& t = reg_text(insn.rt);
    auto add = [&](Parts parts) { append(out, parts); };
    auto set = [&](int n, Parts e) {
        if (n == 0) return;
        add({indent, reg_text(unsigned(n)), " = "});
        add(e);
        out += ";\n";
    };
    auto load = [&](Parts e) {
        out += indent;
        if (insn.rt != 0)
            add({t, " = "});
        else
            out += "(void)";
        add(e);
        out += ";\n";
    };
    auto plain = [&](Parts e) {
        out += indent;
        add(e);
    };
    // The address of a load or store is s followed by this.
    char off_buf[14] = {' ', '+', ' ', '0', 'x'};
    std::string_view off;
    if (insn.simm != 0) {
        put_hex8(off_buf + 5, uint32_t(insn.simm));
        off_buf[13] = 'u';
        off = std::string_view(off_buf, sizeof off_buf);
    }
    const std::string& sh = number_text(insn.shamt);
    const std::string& cop = number_text(insn.rd);
    const std::string& ct = number_text(insn.rt);

    switch (insn.op) {
    case Op::invalid: plain({"rt_invalid(ctx, ", hex(insn.pc), ", ", hex(insn.word), ");\n"}); break;
    case Op::sll: set(insn.rd, {t, " << ", sh}); break;
    case Op::srl: set(insn.rd, {t, " >> ", sh}); break;
    case Op::sra: set(insn.rd, {"(uint32_t)((int32_t)", t, " >> ", sh, ")"}); break;
    case Op::sllv: set(insn.rd, {t, " << (", s, " & 31)"}); break;
    case Op::srlv: set(insn.rd, {t, " >> (", s, " & 31)"}); break;
    case Op::srav: set(insn.rd, {"(uint32_t)((int32_t)", t, " >> (", s, " & 31))"}); break;
    case Op::syscall: plain({"rt_syscall(ctx, ", hex(insn.pc), ");\n"}); break;
    case Op::break_: plain({"rt_break(ctx, ", hex(insn.pc), ", ", hex((insn.word >> 6) & 0xFFFFF), ");\n"}); break;
    case Op::mfhi: set(insn.rd, {"ctx->hi"}); break;
    case Op::mthi: plain({"ctx->hi = ", s, ";\n"}); break;
    case Op::mflo: set(insn.rd, {"ctx->lo"}); break;
    case Op::mtlo: plain({"ctx->lo = ", s, ";\n"}); break;
    case Op::mult: plain({"rt_mult(ctx, ", s, ", ", t, ");\n"}); break;
    case Op::multu: plain({"rt_multu(ctx, ", s, ", ", t, ");\n"}); break;
    case Op::div: plain({"rt_div(ctx, ", s, ", ", t, ");\n"}); break;
    case Op::divu: plain({"rt_divu(ctx, ", s, ", ", t, ");\n"}); break;
    // No overflow trap: games never rely on it and the host has none to give.
    case Op::add:
    case Op::addu: set(insn.rd, {s, " + ", t}); break;
    case Op::sub:
    case Op::subu: set(insn.rd, {s, " - ", t}); break;
    case Op::and_: set(insn.rd, {s, " & ", t}); break;
    case Op::or_: set(insn.rd, {s, " | ", t}); break;
    case Op::xor_: set(insn.rd, {s, " ^ ", t}); break;
    case Op::nor: set(insn.rd, {"~(", s, " | ", t, ")"}); break;
    case Op::slt: set(insn.rd, {"(int32_t)", s, " < (int32_t)", t}); break;
    case Op::sltu: set(insn.rd, {s, " < ", t}); break;
    case Op::addi:
    case Op::addiu: set(insn.rt, {s, " + ", hex(uint32_t(insn.simm))}); break;
    case Op::slti: set(insn.rt, {"(int32_t)", s, " < ", std::to_string(insn.simm)}); break;
    case Op::sltiu: set(insn.rt, {s, " < ", hex(uint32_t(insn.simm))}); break;
    case Op::andi: set(insn.rt, {s, " & ", hex(insn.uimm)}); break;
    case Op::ori: set(insn.rt, {s, " | ", hex(insn.uimm)}); break;
    case Op::xori: set(insn.rt, {s, " ^ ", hex(insn.uimm)}); break;
    case Op::lui: set(insn.rt, {hex(insn.uimm << 16)}); break;
    case Op::lb: load({"(uint32_t)(int32_t)(int8_t)mem_read8(", s, off, ")"}); break;
    case Op::lh: load({"(uint32_t)(int32_t)(int16_t)mem_read16(", s, off, ")"}); break;
    case Op::lwl: load({"rt_lwl(", t, ", ", s, off, ")"}); break;
    case Op::lw: load({"mem_read32(", s, off, ")"}); break;
    case Op::lbu: load({"mem_read8(", s, off, ")"}); break;
    case Op::lhu: load({"mem_read16(", s, off, ")"}); break;
    case Op::lwr: load({"rt_lwr(", t, ", ", s, off, ")"}); break;
    case Op::sb: plain({"mem_write8(", s, off, ", (uint8_t)", t, ");\n"}); break;
    case Op::sh: plain({"mem_write16(", s, off, ", (uint16_t)", t, ");\n"}); break;
    case Op::swl: plain({"rt_swl(", t, ", ", s, off, ");\n"}); break;
    case Op::sw: plain({"mem_write32(", s, off, ", ", t, ");\n"}); break;
    case Op::swr: plain({"rt_swr(", t, ", ", s, off, ");\n"}); break;
    case Op::mfc0: set(insn.rt, {"rt_mfc0(ctx, ", cop, ")"}); break;
    case Op::mtc0: plain({"rt_mtc0(ctx, ", cop, ", ", t, ");\n"}); break;
    case Op::rfe: plain({"rt_rfe(ctx);\n"}); break;
    case Op::mfc2: set(insn.rt, {"rt_mfc2(ctx, ", cop, ")"}); break;
    case Op::cfc2: set(insn.rt, {"rt_cfc2(ctx, ", cop, ")"}); break;
    case Op::mtc2: plain({"rt_mtc2(ctx, ", cop, ", ", t, ");\n"}); break;
    case Op::ctc2: plain({"rt_ctc2(ctx, ", cop, ", ", t, ");\n"}); break;
    case Op::gte: plain({"rt_gte_command(ctx, ", hex(insn.word), ");\n"}); break;
    case Op::lwc2: plain({"rt_mtc2(ctx, ", ct, ", mem_read32(", s, off, "));\n"}); break;
    case Op::swc2: plain({"rt_swc2(ctx, ", ct, ", ", s, off, ");\n"}); break;
    // Reached only for a jump sitting in another jump's delay slot: the hardware
    // result is ill-defined and games do not do it on purpose, so it is reported.
    case Op::jr:
    case Op::jalr:
    case Op::j:
    case Op::jal:
    case Op::bltz:
    case Op::bgez:
    case Op::bltzal:
    case Op::bgezal:
    case Op::beq:
    case Op::bne:
    case Op::blez:
    case Op::bgtz: plain({"rt_log_once(\"jump in delay slot at %08X ignored\", ", hex(insn.pc), ");\n"}); break;
    }
}

// Has to finish before any text is written, because emit places a label as it passes the address
// and a later branch may point back to it.
void FunctionEmitter::label_pass() {
    bool register_jump = false;
    for (uint64_t a = start; a < end; a += 4) {
        const Insn in = decode(word(a), uint32_t(a));
        if (has_delay_slot(in.op)) delay_slots.insert(uint32_t(a + 4));
        if (is_local_branch(in.op) && in.target >= start && in.target < end) labels.insert(in.target);
        // A jump through register 31 is treated as the function's return; one through another
        // register may be a switch table and needs the targets gathered below.
        if (in.op == Op::jr && in.rs != 31) register_jump = true;
    }
    if (!register_jump) return;
    // A jump through a register may land on any instruction the function starts.
    for (uint64_t a = start; a < end; a += 4) {
        // Delay slots get no case because emit folds them into their branch. One that a direct
        // branch targets still has its label from the first loop.
        if (delay_slots.count(uint32_t(a))) continue;
        labels.insert(uint32_t(a));
        switch_targets.push_back(uint32_t(a));
    }
}

void FunctionEmitter::emit_delayed(const Insn& in, const Insn& slot) {
    static const std::string kIn = "        ";
    auto link = [&](int r) { append(out, {kIn, reg_text(unsigned(r)), " = ", hex(in.pc + 8), ";\n"}); };
    switch (in.op) {
    case Op::jr:
        if (in.rs == 31) {
            emit_plain(slot, kIn);
            append(out, {kIn, "return;\n"});
            break;
        }
        append(out, {kIn, "uint32_t t = ", reg_text(in.rs), ";\n"});
        emit_plain(slot, kIn);
        append(out, {kIn, "switch (t) {\n"});
        for (uint32_t a : switch_targets) append(out, {kIn, "case ", hex(a), ": goto ", label(a), ";\n"});
        append(out, {kIn, "default: break;\n", kIn, "}\n", kIn, "rt_jr_external(ctx, t);\n", kIn, "return;\n"});
        break;
    case Op::jalr:
        append(out, {kIn, "uint32_t t = ", reg_text(in.rs), ";\n"});
        if (in.rd != 0) link(in.rd);
        emit_plain(slot, kIn);
        append(out, {kIn, "rt_call_indirect(ctx, t);\n"});
        break;
    case Op::jal:
        link(31);
        emit_plain(slot, kIn);
        append(out, {kIn, call(in.target), "\n"});
        break;
    case Op::bltzal:
    case Op::bgezal:
        append(out, {kIn, "int c = ", condition(in), ";\n"});
        link(31);
        emit_plain(slot, kIn);
        append(out, {kIn, "if (c) ", call(in.target), "\n"});
        break;
    case Op::j:
        emit_plain(slot, kIn);
        append(out, {kIn, go_charged(in), "\n"});
        break;
    default:  // the six conditional branches without link
        append(out, {kIn, "int c = ", condition(in), ";\n"});
        emit_plain(slot, kIn);
        append(out, {kIn, "if (c) ", go_charged(in), "\n"});
        break;
    }
}

void FunctionEmitter::emit() {
    label_pass();
    out += "void " + fn_name(start) + "(CPUContext* ctx) {\n    (void)ctx;\n";
    static const std::string kIndent = "    ";
    uint64_t i = start;
    while (i < end) {
        const Insn in = decode(word(i), uint32_t(i));
        if (labels.count(uint32_t(i))) out += label(uint32_t(i)) + ":;\n";
        if (!has_delay_slot(in.op)) {
            emit_plain(in, kIndent);
            i += 4;
            continue;
        }
        const Insn slot = decode(word(i + 4), uint32_t(i + 4));
        out += "    {\n";
        emit_delayed(in, slot);
        out += "    }\n";
        if (i + 4 < end && labels.count(uint32_t(i + 4))) {
            // A jump to the delay slot runs the delay instruction alone and
            // goes on after the branch.
            out += "    if (0) {\n" + label(uint32_t(i + 4)) + ":;\n";
            emit_plain(slot, "        ");
            out += "    }\n";
        }
        i += 8;
    }
    // Past the end the code goes on in the next function. When the last word
    // is a branch or call, its delay slot (that function's first word) has run
    // already, and the not-taken path goes on after it; a slot outside the
    // text has not run, and the code goes on there.
    if (i > end && !in_text(end)) i = end;
    out += "    " + call(uint32_t(i)) + "\n}\n\n";
}
