#include "recompiler/emit.h"

#include <cstdio>

std::string g_prefix = "f_";

std::string hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08Xu", unsigned(v));
    return buf;
}

std::string reg(int n) { return "ctx->r[" + std::to_string(n) + "]"; }

std::string fn_name(uint32_t a) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", unsigned(a));
    return g_prefix + buf;
}

std::string label(uint32_t a) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "L_%08X", unsigned(a));
    return buf;
}

namespace {

bool is_store(Op op) {
    switch (op) {
    case Op::sb: case Op::sh: case Op::swl: case Op::sw: case Op::swr: case Op::swc2: return true;
    default: return false;
    }
}

// Branches whose taken path stays a C goto when the target is inside the function.
bool is_local_branch(Op op) {
    switch (op) {
    case Op::bltz: case Op::bgez: case Op::beq: case Op::bne: case Op::blez: case Op::bgtz: case Op::j:
        return true;
    default:
        return false;
    }
}

}  // namespace

uint32_t FunctionEmitter::word(uint64_t address) const {
    // Function ranges come from the analysis of untrusted code: never read past the text.
    if (address < exe->text_addr || address - exe->text_addr + 4 > exe->text.size()) return 0;
    return exe->word_at(uint32_t(address));
}

std::string FunctionEmitter::call(uint32_t target) const {
    if (functions->count(target)) return fn_name(target) + "(ctx);";
    return "rt_call_indirect(ctx, " + hex(target) + ");";
}

std::string FunctionEmitter::condition(const Insn& insn) const {
    switch (insn.op) {
    case Op::bltz: case Op::bltzal: return "(int32_t)" + reg(insn.rs) + " < 0";
    case Op::bgez: case Op::bgezal: return "(int32_t)" + reg(insn.rs) + " >= 0";
    case Op::beq: return reg(insn.rs) + " == " + reg(insn.rt);
    case Op::bne: return reg(insn.rs) + " != " + reg(insn.rt);
    case Op::blez: return "(int32_t)" + reg(insn.rs) + " <= 0";
    case Op::bgtz: return "(int32_t)" + reg(insn.rs) + " > 0";
    default: return "0";
    }
}

std::string FunctionEmitter::go_charged(const Insn& insn) const {
    const uint32_t t = insn.target;
    if (t < start || t >= end) return "{ " + call(t) + " return; }";
    if (t > insn.pc) return "goto " + label(t) + ";";
    // A loop: console time only moves at safe points, so every taken backward
    // branch pays for the instructions of one iteration. Loops that store only
    // to the stack (or nothing) are waits and charged as such.
    const char* tick = "rt_wait_tick(";
    for (uint64_t a = t; a <= uint64_t(insn.pc) + 4; a += 4) {
        const Insn in = decode(word(a), uint32_t(a));
        if (is_store(in.op) && in.rs != 29) {
            tick = "rt_loop_tick(";
            break;
        }
    }
    const uint32_t n = (insn.pc - t) / 4 + 2;
    return std::string("{ ") + tick + std::to_string(n) + "u); goto " + label(t) + "; }";
}

void FunctionEmitter::emit_plain(const Insn& insn, const std::string& indent) {
    const std::string s = reg(insn.rs);
    const std::string t = reg(insn.rt);
    auto set = [&](int n, const std::string& e) {
        if (n == 0) return;
        out += indent;
        out += reg(n);
        out += " = ";
        out += e;
        out += ";\n";
    };
    auto load = [&](const std::string& e) {
        out += indent;
        if (insn.rt != 0) {
            out += t;
            out += " = ";
        } else {
            out += "(void)";
        }
        out += e;
        out += ";\n";
    };
    auto plain = [&](const std::string& e) {
        out += indent;
        out += e;
    };
    const std::string addr = insn.simm == 0 ? s : s + " + " + hex(uint32_t(insn.simm));
    const std::string sh = std::to_string(insn.shamt);
    const std::string cop = std::to_string(insn.rd);

    switch (insn.op) {
    case Op::invalid: plain("rt_invalid(ctx, " + hex(insn.pc) + ", " + hex(insn.word) + ");\n"); break;
    case Op::sll: set(insn.rd, t + " << " + sh); break;
    case Op::srl: set(insn.rd, t + " >> " + sh); break;
    case Op::sra: set(insn.rd, "(uint32_t)((int32_t)" + t + " >> " + sh + ")"); break;
    case Op::sllv: set(insn.rd, t + " << (" + s + " & 31)"); break;
    case Op::srlv: set(insn.rd, t + " >> (" + s + " & 31)"); break;
    case Op::srav: set(insn.rd, "(uint32_t)((int32_t)" + t + " >> (" + s + " & 31))"); break;
    case Op::syscall: plain("rt_syscall(ctx, " + hex(insn.pc) + ");\n"); break;
    case Op::break_:
        plain("rt_break(ctx, " + hex(insn.pc) + ", " + hex((insn.word >> 6) & 0xFFFFF) + ");\n");
        break;
    case Op::mfhi: set(insn.rd, "ctx->hi"); break;
    case Op::mthi: plain("ctx->hi = " + s + ";\n"); break;
    case Op::mflo: set(insn.rd, "ctx->lo"); break;
    case Op::mtlo: plain("ctx->lo = " + s + ";\n"); break;
    case Op::mult: plain("rt_mult(ctx, " + s + ", " + t + ");\n"); break;
    case Op::multu: plain("rt_multu(ctx, " + s + ", " + t + ");\n"); break;
    case Op::div: plain("rt_div(ctx, " + s + ", " + t + ");\n"); break;
    case Op::divu: plain("rt_divu(ctx, " + s + ", " + t + ");\n"); break;
    // No overflow trap: games never rely on it and the host has none to give.
    case Op::add: case Op::addu: set(insn.rd, s + " + " + t); break;
    case Op::sub: case Op::subu: set(insn.rd, s + " - " + t); break;
    case Op::and_: set(insn.rd, s + " & " + t); break;
    case Op::or_: set(insn.rd, s + " | " + t); break;
    case Op::xor_: set(insn.rd, s + " ^ " + t); break;
    case Op::nor: set(insn.rd, "~(" + s + " | " + t + ")"); break;
    case Op::slt: set(insn.rd, "(int32_t)" + s + " < (int32_t)" + t); break;
    case Op::sltu: set(insn.rd, s + " < " + t); break;
    case Op::addi: case Op::addiu: set(insn.rt, s + " + " + hex(uint32_t(insn.simm))); break;
    case Op::slti: set(insn.rt, "(int32_t)" + s + " < " + std::to_string(insn.simm)); break;
    case Op::sltiu: set(insn.rt, s + " < " + hex(uint32_t(insn.simm))); break;
    case Op::andi: set(insn.rt, s + " & " + hex(insn.uimm)); break;
    case Op::ori: set(insn.rt, s + " | " + hex(insn.uimm)); break;
    case Op::xori: set(insn.rt, s + " ^ " + hex(insn.uimm)); break;
    case Op::lui: set(insn.rt, hex(insn.uimm << 16)); break;
    case Op::lb: load("(uint32_t)(int32_t)(int8_t)mem_read8(" + addr + ")"); break;
    case Op::lh: load("(uint32_t)(int32_t)(int16_t)mem_read16(" + addr + ")"); break;
    case Op::lwl: load("rt_lwl(" + t + ", " + addr + ")"); break;
    case Op::lw: load("mem_read32(" + addr + ")"); break;
    case Op::lbu: load("mem_read8(" + addr + ")"); break;
    case Op::lhu: load("mem_read16(" + addr + ")"); break;
    case Op::lwr: load("rt_lwr(" + t + ", " + addr + ")"); break;
    case Op::sb: plain("mem_write8(" + addr + ", (uint8_t)" + t + ");\n"); break;
    case Op::sh: plain("mem_write16(" + addr + ", (uint16_t)" + t + ");\n"); break;
    case Op::swl: plain("rt_swl(" + t + ", " + addr + ");\n"); break;
    case Op::sw: plain("mem_write32(" + addr + ", " + t + ");\n"); break;
    case Op::swr: plain("rt_swr(" + t + ", " + addr + ");\n"); break;
    case Op::mfc0: set(insn.rt, "rt_mfc0(ctx, " + cop + ")"); break;
    case Op::mtc0: plain("rt_mtc0(ctx, " + cop + ", " + t + ");\n"); break;
    case Op::rfe: plain("rt_rfe(ctx);\n"); break;
    case Op::mfc2: set(insn.rt, "rt_mfc2(ctx, " + cop + ")"); break;
    case Op::cfc2: set(insn.rt, "rt_cfc2(ctx, " + cop + ")"); break;
    case Op::mtc2: plain("rt_mtc2(ctx, " + cop + ", " + t + ");\n"); break;
    case Op::ctc2: plain("rt_ctc2(ctx, " + cop + ", " + t + ");\n"); break;
    case Op::gte: plain("rt_gte_command(ctx, " + hex(insn.word) + ");\n"); break;
    case Op::lwc2:
        plain("rt_mtc2(ctx, " + std::to_string(insn.rt) + ", mem_read32(" + addr + "));\n");
        break;
    case Op::swc2: plain("rt_swc2(ctx, " + std::to_string(insn.rt) + ", " + addr + ");\n"); break;
    // Reached only for a jump sitting in another jump's delay slot: the hardware
    // result is ill-defined and games do not do it on purpose, so it is reported.
    case Op::jr: case Op::jalr: case Op::j: case Op::jal:
    case Op::bltz: case Op::bgez: case Op::bltzal: case Op::bgezal:
    case Op::beq: case Op::bne: case Op::blez: case Op::bgtz:
        plain("rt_log_once(\"jump in delay slot at %08X ignored\", " + hex(insn.pc) + ");\n");
        break;
    }
}

void FunctionEmitter::label_pass() {
    bool register_jump = false;
    for (uint64_t a = start; a < end; a += 4) {
        const Insn in = decode(word(a), uint32_t(a));
        if (has_delay_slot(in.op)) delay_slots.insert(uint32_t(a + 4));
        if (is_local_branch(in.op) && in.target >= start && in.target < end) labels.insert(in.target);
        if (in.op == Op::jr && in.rs != 31) register_jump = true;
    }
    if (!register_jump) return;
    // A jump through a register may land on any instruction the function starts.
    for (uint64_t a = start; a < end; a += 4) {
        if (delay_slots.count(uint32_t(a))) continue;
        labels.insert(uint32_t(a));
        switch_targets.push_back(uint32_t(a));
    }
}

void FunctionEmitter::emit_delayed(const Insn& in, const Insn& slot) {
    static const std::string kIn = "        ";
    const std::string link = kIn + reg(31) + " = " + hex(in.pc + 8) + ";\n";
    switch (in.op) {
    case Op::jr:
        if (in.rs == 31) {
            emit_plain(slot, kIn);
            out += kIn + "return;\n";
            break;
        }
        out += kIn + "uint32_t t = " + reg(in.rs) + ";\n";
        emit_plain(slot, kIn);
        out += kIn + "switch (t) {\n";
        for (uint32_t a : switch_targets) out += kIn + "case " + hex(a) + ": goto " + label(a) + ";\n";
        out += kIn + "default: break;\n" + kIn + "}\n";
        out += kIn + "rt_jr_external(ctx, t);\n" + kIn + "return;\n";
        break;
    case Op::jalr:
        out += kIn + "uint32_t t = " + reg(in.rs) + ";\n";
        if (in.rd != 0) out += kIn + reg(in.rd) + " = " + hex(in.pc + 8) + ";\n";
        emit_plain(slot, kIn);
        out += kIn + "rt_call_indirect(ctx, t);\n";
        break;
    case Op::jal:
        out += link;
        emit_plain(slot, kIn);
        out += kIn + call(in.target) + "\n";
        break;
    case Op::bltzal: case Op::bgezal:
        out += kIn + "int c = " + condition(in) + ";\n";
        out += link;
        emit_plain(slot, kIn);
        out += kIn + "if (c) " + call(in.target) + "\n";
        break;
    case Op::j:
        emit_plain(slot, kIn);
        out += kIn + go_charged(in) + "\n";
        break;
    default:  // the six conditional branches without link
        out += kIn + "int c = " + condition(in) + ";\n";
        emit_plain(slot, kIn);
        out += kIn + "if (c) " + go_charged(in) + "\n";
        break;
    }
}

void FunctionEmitter::emit() {
    label_pass();
    out += "void " + fn_name(start) + "(CPUContext* ctx) {\n    (void)ctx;\n";
    static const std::string kIndent = "    ";
    for (uint64_t i = start; i < end;) {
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
    out += "    " + call(end) + "\n}\n\n";
}
