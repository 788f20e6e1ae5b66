// The decoder against binutils' own R3000 disassembler, over a large sample of
// words from every opcode group. Where the disassembler and this console's
// decoder legitimately part ways, the difference is listed below, so a wrong
// decode still shows.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/mips_regs.h"
#include "recompiler/mips.h"
#include "tests/common/test_util.h"

namespace {

constexpr uint32_t kBase = 0x80010000;

struct Dis {
    std::string mnemonic;  // ".word" when the disassembler knows no instruction
    std::string operands;
};

// Disassembles words laid out from kBase; the result has one entry per word.
std::vector<Dis> objdump(const std::vector<uint32_t>& words, const std::string& name) {
    const std::string bin = testing::TempDir() + "/kelvarin_" + name + ".bin";
    {
        std::ofstream f(bin, std::ios::binary);
        for (uint32_t w : words) {
            const char b[4] = {char(w), char(w >> 8), char(w >> 16), char(w >> 24)};
            f.write(b, 4);
        }
    }
    char vma[32];
    std::snprintf(vma, sizeof vma, "0x%08" PRIX32, kBase);
    const std::string cmd = std::string(KELVARIN_OBJDUMP) + " -D -z -b binary -m mips:3000 -EL --adjust-vma=" + vma +
                            " -M no-aliases,gpr-names=numeric,cp0-names=numeric " + bin;
    std::vector<Dis> out(words.size());
    std::vector<bool> seen(words.size());
    for (std::string s : test_common::lines_of(test_common::command_output(cmd))) {
        while (!s.empty() && s.back() == ' ') s.pop_back();
        // "80010004:\t03e00008 \tjr\t$31"
        size_t colon = s.find(":\t");
        if (colon == std::string::npos) continue;
        char* end = nullptr;
        unsigned long addr = std::strtoul(s.c_str(), &end, 16);
        if (end != s.c_str() + colon || addr < kBase || (addr - kBase) % 4) continue;
        size_t idx = (addr - kBase) / 4;
        size_t tab = s.find('\t', colon + 2);
        if (idx >= words.size() || tab == std::string::npos) continue;
        std::string rest = s.substr(tab + 1);
        size_t t2 = rest.find('\t');
        out[idx].mnemonic = rest.substr(0, t2);
        out[idx].operands = t2 == std::string::npos ? "" : rest.substr(t2 + 1);
        seen[idx] = true;
    }
    for (size_t i = 0; i < words.size(); ++i)
        if (!seen[i]) return {};
    std::remove(bin.c_str());
    return out;
}

// Operands as numbers: "$5" and "c0_x" registers, immediates, and "off($base)" as off, base.
bool parse_operands(const std::string& text, std::vector<int64_t>& vals) {
    vals.clear();
    std::stringstream ss(text);
    std::string tok;
    while (std::getline(ss, tok, ',')) {
        std::string base;
        size_t paren = tok.find('(');
        if (paren != std::string::npos) {
            base = tok.substr(paren + 1, tok.size() - paren - 2);
            tok = tok.substr(0, paren);
        }
        for (const std::string& t : {tok, base}) {
            if (t.empty()) continue;
            const char* c = t.c_str();
            if (*c == '$') ++c;
            char* end = nullptr;
            long long v = std::strtoll(c, &end, 0);
            if (*end) return false;
            vals.push_back(v);
        }
    }
    return true;
}

// The fields an operation uses, for the canonical form the disassembler
// insists on: it prints nothing for a word with a non-zero ignored field, while
// this console's decoder ignores such fields.
uint32_t used_bits(Op op) {
    switch (op) {
    case Op::sll:
    case Op::srl:
    case Op::sra:
    case Op::lui: return 0xFC1FFFFF;  // rs clear
    case Op::sllv:
    case Op::srlv:
    case Op::srav:
    case Op::add:
    case Op::addu:
    case Op::sub:
    case Op::subu:
    case Op::and_:
    case Op::or_:
    case Op::xor_:
    case Op::nor:
    case Op::slt:
    case Op::sltu: return 0xFFFFF83F;  // shamt clear
    case Op::jr:
    case Op::mthi:
    case Op::mtlo: return 0xFFE0003F;
    case Op::jalr: return 0xFFE0F83F;
    case Op::mfhi:
    case Op::mflo: return 0xFC00F83F;
    case Op::mult:
    case Op::multu:
    case Op::div:
    case Op::divu: return 0xFFFF003F;
    case Op::blez:
    case Op::bgtz: return 0xFFE0FFFF;
    case Op::mfc0:
    case Op::mtc0:
    case Op::mfc2:
    case Op::cfc2:
    case Op::mtc2:
    case Op::ctc2: return 0xFFFFF800;
    case Op::rfe: return 0xFE00003F;
    default: return 0xFFFFFFFF;
    }
}

// Operands the disassembler prints for a decoded instruction, in its order.
std::vector<int64_t> expected_operands(const Insn& in) {
    switch (in.op) {
    case Op::sll:
    case Op::srl:
    case Op::sra: return {in.rd, in.rt, in.shamt};
    case Op::sllv:
    case Op::srlv:
    case Op::srav: return {in.rd, in.rt, in.rs};
    case Op::jr:
    case Op::mthi:
    case Op::mtlo: return {in.rs};
    case Op::jalr: return {in.rd, in.rs};
    case Op::mfhi:
    case Op::mflo: return {in.rd};
    case Op::mult:
    case Op::multu: return {in.rs, in.rt};
    case Op::div:
    case Op::divu: return {kRegZero, in.rs, in.rt};
    case Op::add:
    case Op::addu:
    case Op::sub:
    case Op::subu:
    case Op::and_:
    case Op::or_:
    case Op::xor_:
    case Op::nor:
    case Op::slt:
    case Op::sltu: return {in.rd, in.rs, in.rt};
    case Op::bltz:
    case Op::bgez:
    case Op::bltzal:
    case Op::bgezal:
    case Op::blez:
    case Op::bgtz: return {in.rs, in.target};
    case Op::beq:
    case Op::bne: return {in.rs, in.rt, in.target};
    case Op::j:
    case Op::jal: return {in.target};
    case Op::addi:
    case Op::addiu:
    case Op::slti:
    case Op::sltiu: return {in.rt, in.rs, in.simm};
    case Op::andi:
    case Op::ori:
    case Op::xori: return {in.rt, in.rs, in.uimm};
    case Op::lui: return {in.rt, in.uimm};
    case Op::lb:
    case Op::lh:
    case Op::lwl:
    case Op::lw:
    case Op::lbu:
    case Op::lhu:
    case Op::lwr:
    case Op::sb:
    case Op::sh:
    case Op::swl:
    case Op::sw:
    case Op::swr:
    case Op::lwc2:
    case Op::swc2: return {in.rt, in.simm, in.rs};
    case Op::mfc0:
    case Op::mtc0:
    case Op::mfc2:
    case Op::cfc2:
    case Op::mtc2:
    case Op::ctc2: return {in.rt, in.rd};
    case Op::gte: return {in.word & 0x01FFFFFF};
    default: return {};
    }
}

// Encodings the disassembler's R3000 view knows and this console does not have:
// the TLB, coprocessor 0 control moves and branches, coprocessor 1 and 3, the
// coprocessor-2 condition branches, the later MIPS16 jump and the loads and stores of coprocessors 0, 1 and 3.
const std::set<std::string> kAbsentOnConsole = {"tlbr", "tlbwi", "tlbwr", "tlbp", "cfc0", "ctc0",  "bc0f",
                                                "bc0t", "bc0fl", "bc0tl", "bc2f", "bc2t", "bc2fl", "bc2tl",
                                                "jalx", "lwc0",  "swc0",  "lwc1", "swc1", "lwc3",  "swc3"};

bool absent_on_console(uint32_t word, const std::string& mnemonic) {
    uint32_t primary = word >> 26;
    return primary == 17 || primary == 19 || kAbsentOnConsole.count(mnemonic);
}

// What the decoder must say for a word, by the disassembler's mnemonic; sets
// `known` false for ".word".
Op expected_op(uint32_t word, const std::string& mnemonic, bool& known) {
    known = mnemonic != ".word";
    if (!known) return Op::invalid;
    if (absent_on_console(word, mnemonic)) return Op::invalid;
    // A coprocessor-0 command: only RFE exists, selected by its function code alone.
    if (mnemonic == "c0") return (word & 0x03E0003F) == 0x02000010 ? Op::rfe : Op::invalid;
    if (mnemonic == "c2") return Op::gte;
    if (mnemonic == "neg") return Op::sub;
    if (mnemonic == "negu") return Op::subu;
    for (unsigned i = 1; i < kOpCount; ++i)
        if (mnemonic == op_name(Op(i))) return Op(i);
    ADD_FAILURE() << "unmapped mnemonic " << mnemonic << " for word " << std::hex << word;
    return Op::invalid;
}

// Checks the operands the disassembler printed against the decoded fields.
void check_operands(const Insn& in, const Dis& d) {
    std::vector<int64_t> got, want = expected_operands(in);
    ASSERT_TRUE(parse_operands(d.operands, got)) << d.mnemonic << " " << d.operands;
    if (in.op == Op::syscall || in.op == Op::break_ || in.op == Op::rfe) return;
    if (in.op == Op::jalr && got.size() == 1) {
        // "jalr $rs" is the form with the link register 31.
        EXPECT_EQ(in.rd, kRegRa) << std::hex << in.word;
        want = {in.rs};
    }
    if ((d.mnemonic == "neg" || d.mnemonic == "negu")) {
        EXPECT_EQ(in.rs, kRegZero) << std::hex << in.word;
        want = {in.rd, in.rt};
    }
    for (int64_t& v : got) v = uint32_t(v);
    for (int64_t& v : want) v = uint32_t(v);
    EXPECT_EQ(got, want) << std::hex << in.word << " " << d.mnemonic << " " << d.operands;
}

// Words from every group: each field random or zero with equal chance, so both
// canonical forms (which the disassembler accepts) and forms with ignored
// fields set (which only this decoder accepts) come up.
std::vector<uint32_t> sample_words() {
    std::mt19937 rng(20240521);
    auto field = [&](unsigned bits) { return (rng() & 1) ? rng() & ((1u << bits) - 1) : 0u; };
    auto sparse = [&]() { return field(5) << 21 | field(5) << 16 | field(5) << 11 | field(5) << 6 | field(6); };
    std::vector<uint32_t> w = {0x00000000, 0x03E00008, 0x0000000C, 0x0000000D, 0x42000010, 0x4A000000,
                               0x4BFFFFFF, 0xFFFFFFFF, 0x1000FFFF, 0x08000000, 0x0FFFFFFF};
    for (uint32_t primary = 0; primary < 64; ++primary)
        for (int i = 0; i < 24; ++i) w.push_back(primary << 26 | (i < 12 ? sparse() : rng() & 0x03FFFFFF));
    for (uint32_t funct = 0; funct < 64; ++funct)
        for (int i = 0; i < 16; ++i) w.push_back((sparse() & ~63u) | funct);
    for (uint32_t rt = 0; rt < 32; ++rt)
        for (int i = 0; i < 8; ++i) w.push_back(1u << 26 | (sparse() & 0x03E0FFFF) | rt << 16);
    for (uint32_t cop : {16u, 18u})
        for (uint32_t rs = 0; rs < 32; ++rs)
            for (int i = 0; i < 12; ++i) w.push_back(cop << 26 | rs << 21 | (sparse() & 0x1FFFFF));
    // Coprocessor-0 commands: every function code, with and without bits 21-24 and 6-20.
    for (uint32_t funct = 0; funct < 64; ++funct)
        for (int i = 0; i < 6; ++i)
            w.push_back(0x42000000 | (i & 1 ? field(4) << 21 : 0) | (i & 2 ? rng() & 0x1FFFC0 : 0) | funct);
    return w;
}

TEST(DecoderAgainstDisassembler, LargeSampleOfEveryGroup) {
    const std::vector<uint32_t> words = sample_words();
    const std::vector<Dis> dis = objdump(words, "sample");
    ASSERT_EQ(dis.size(), words.size()) << "could not run " << KELVARIN_OBJDUMP;

    // Words the disassembler rejects but this decoder accepts: their canonical
    // form must disassemble as the same operation.
    std::vector<uint32_t> canon;
    std::vector<size_t> canon_of;
    std::set<Op> agreed;
    int mismatches = 0;
    for (size_t i = 0; i < words.size() && mismatches < 40; ++i) {
        const Insn in = decode(words[i], kBase + uint32_t(i) * 4);
        bool known = false;
        const Op want = expected_op(words[i], dis[i].mnemonic, known);
        if (!known) {
            if (in.op != Op::invalid) {
                const uint32_t c = words[i] & used_bits(in.op);
                if (c == words[i]) {
                    ADD_FAILURE() << std::hex << words[i] << " decodes as " << op_name(in.op)
                                  << " in its canonical form, but the disassembler knows no such instruction";
                    ++mismatches;
                }
                canon.push_back(c);
                canon_of.push_back(i);
            }
            continue;
        }
        if (in.op != want) {
            ADD_FAILURE() << std::hex << words[i] << ": disassembler says " << dis[i].mnemonic << " " << dis[i].operands
                          << ", decoder says " << op_name(in.op);
            ++mismatches;
            continue;
        }
        if (want != Op::invalid && !absent_on_console(words[i], dis[i].mnemonic)) {
            check_operands(in, dis[i]);
            agreed.insert(in.op);
        }
    }
    ASSERT_EQ(mismatches, 0);

    // The canonical forms sit at the same offsets as their originals would, so
    // targets compare; lay each one at its original's address.
    std::vector<uint32_t> laid(words.size(), 0);
    for (size_t k = 0; k < canon.size(); ++k) laid[canon_of[k]] = canon[k];
    const std::vector<Dis> cdis = objdump(laid, "canonical");
    ASSERT_EQ(cdis.size(), laid.size());
    for (size_t k = 0; k < canon.size(); ++k) {
        size_t i = canon_of[k];
        const Insn in = decode(words[i], kBase + uint32_t(i) * 4);
        bool known = false;
        const Op want = expected_op(laid[i], cdis[i].mnemonic, known);
        EXPECT_TRUE(known && want == in.op)
            << std::hex << words[i] << " decodes as " << op_name(in.op) << ", its canonical form " << laid[i]
            << " disassembles as " << cdis[i].mnemonic;
        if (known && want == in.op) {
            check_operands(decode(laid[i], kBase + uint32_t(i) * 4), cdis[i]);
            agreed.insert(in.op);
        }
    }

    // Every operation of the decoder came up and agreed at least once.
    for (unsigned i = 1; i < kOpCount; ++i)
        EXPECT_TRUE(agreed.count(Op(i))) << op_name(Op(i)) << " never met in the sample";
}

}  // namespace
