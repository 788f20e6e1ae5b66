// Every GTE command over thousands of random register files, compared word for
// word with the big-integer reference model in gte_model.py.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "runtime/gte.h"
#include "tests/runtime/gte/gte_fixture.h"

using namespace gtetest;

namespace {

// Split evenly between the two generators: odd indexes take scene(), even ones wild(), so each
// command gets 500 of either kind.
constexpr int kCasesPerCommand = 1000;

// One input to both the runtime and the model. `state` stays as generated, because a mismatch
// report prints it; the test runs the command on a copy.
struct Case {
    uint32_t word;
    int wide;
    GteState state;
};

// Every draw comes from one generator, so the cases depend on the order of calls: adding or
// removing a single draw changes all the cases after it.
class Inputs {
public:
    explicit Inputs(uint32_t seed) : rng_(seed) {}

    uint32_t any() { return static_cast<uint32_t>(rng_()); }
    // n must not be 0, as the result is a remainder by n.
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }
    // Both ends are included: range(-0x100, 0x100) takes a remainder by 513, giving 0..512, and so
    // returns -256..256. The span hi - lo + 1 must be positive and fit an int32.
    int32_t range(int32_t lo, int32_t hi) {
        return lo + static_cast<int32_t>(rng_() % static_cast<uint32_t>(hi - lo + 1));
    }

    // A 16-bit value: small, large, an edge or anything.
    int32_t half() {
        // The bound in below(10) is the length of this table; change the two together.
        static const int32_t edges[] = {0, 1, -1, 0x7FFF, -0x8000, 0x1000, -0x1000, 0x0FFF, 0x4000, 0x7FFE};
        switch (below(4)) {
        case 0: return edges[below(10)];
        case 1: return range(-0x1000, 0x1000);
        case 2: return range(-0x100, 0x100);
        // The cast keeps the low 16 bits and sign-extends them, so the result stays within
        // -0x8000..0x7FFF like the other branches.
        default: return static_cast<int16_t>(any());
        }
    }
    uint32_t pair() { return pack16(half(), half()); }

    // A 32-bit value: small, the width of a colour or a screen offset, an edge or anything.
    uint32_t word() {
        static const uint32_t edges[] = {0, 1, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFF, 0x8000, 0x10000, 0xFF};
        switch (below(5)) {
        case 0: return edges[below(9)];
        case 1: return static_cast<uint32_t>(range(-0x8000, 0x8000));
        case 2: return below(0x100) << 4;
        // A signed whole part in the upper half and a random fraction in the lower, the 16.16
        // shape of OFX and OFY.
        case 3: return static_cast<uint32_t>(range(-0x400, 0x400)) << 16 | below(0x10000);
        default: return any();
        }
    }

    // A register file of random values in the shapes each register holds.
    GteState wild() {
        GteState s{};
        // This fills all 32 registers; the loops below then replace those with a narrower shape,
        // so they have to come after it.
        for (int r = 0; r < 32; r++) s.data[r] = below(3) == 0 ? any() : word();
        for (int r : {0, 2, 4, 12, 13, 14, 20, 21, 22}) s.data[r] = below(4) == 0 ? any() : pair();
        for (int r : {1, 3, 5, 8, 9, 10, 11, 16, 17, 18, 19}) s.data[r] = static_cast<uint32_t>(half());
        // SZ values are unsigned, so about half of them are redrawn from 0..0xFFFF; the rest keep
        // the signed half from the loop above.
        for (int r : {16, 17, 18, 19}) {
            if (below(2)) s.data[r] = below(0x10000);
        }
        s.data[6] = any();
        for (int r = 0; r < 32; r++) s.ctrl[r] = word();
        for (int r : {0, 1, 2, 3, 4, 8, 9, 10, 11, 12, 16, 17, 18, 19, 20}) s.ctrl[r] = pair();
        // H, DQA, ZSF3 and ZSF4 are 16-bit values in registers that store a whole word. Half the
        // time the upper bits are arbitrary, which catches a command that uses them.
        for (int r : {26, 27, 29, 30}) s.ctrl[r] = below(2) ? static_cast<uint32_t>(half()) : any();
        // A random old FLAG exposes a command that lets earlier bits through into its own result.
        s.ctrl[31] = any();
        precise_fifo(s);
        return s;
    }

    // A plausible scene: rotation-like matrices, a camera some way off, small
    // vertices, colours and lights of the sizes games use.
    GteState scene() {
        // Whatever is not overwritten below, such as RGBC, the MACs, FLAG and the precise entries,
        // keeps its wild value.
        GteState s = wild();
        auto small = [&](int32_t m) { return range(-m, m); };
        // 0x1000 stands for 1.0 in a matrix, so the entries run from -1.0 to 1.0.
        for (int r : {0, 1, 2, 3, 8, 9, 10, 11, 16, 17, 18, 19}) s.ctrl[r] = pack16(small(0x1000), small(0x1000));
        for (int r : {4, 12, 20}) s.ctrl[r] = static_cast<uint32_t>(small(0x1000));
        s.ctrl[5] = static_cast<uint32_t>(small(2000));
        s.ctrl[6] = static_cast<uint32_t>(small(2000));
        // Mostly in front of the camera, but the range dips below zero so that some vertices still
        // land behind it and take the divide overflow path.
        s.ctrl[7] = static_cast<uint32_t>(range(-200, 30000));
        for (int r : {13, 14, 15, 21, 22, 23}) s.ctrl[r] = below(0x100) * 16;
        s.ctrl[24] = (160u << 16) + below(0x10000);
        s.ctrl[25] = (120u << 16) + below(0x10000);
        s.ctrl[26] = static_cast<uint32_t>(range(0x40, 0x600));
        s.ctrl[27] = static_cast<uint32_t>(small(0x200));
        s.ctrl[28] = static_cast<uint32_t>(range(0, 0x2000000));
        s.ctrl[29] = static_cast<uint32_t>(range(0, 0x200));
        s.ctrl[30] = static_cast<uint32_t>(range(0, 0x200));
        for (int n = 0; n < 3; n++) {
            s.data[2 * n] = pack16(small(0x800), small(0x800));
            s.data[2 * n + 1] = static_cast<uint32_t>(small(0x800));
        }
        for (int r : {8, 9, 10, 11}) s.data[r] = static_cast<uint32_t>(range(-0x100, 0x1000));
        for (int r : {12, 13, 14}) s.data[r] = pack16(small(0x400), small(0x400));
        for (int r : {16, 17, 18, 19}) s.data[r] = below(0x8000);
        return s;
    }

    // A projection that shows the divide's quotient in MAC0 (DQA = 1, DQB = 0),
    // for a depth in 1..0xFFFF and any H below twice it.
    GteState divide(uint32_t z) {
        // With a zero rotation and vertex, the depth is TRZ alone, so SZ3 equals z.
        GteState s{};
        s.ctrl[7] = z;
        // The divide overflows from H = 2 x SZ3 upwards, so H stops one short of that. z must be
        // at least 1, or below() would get 0.
        s.ctrl[26] = below(2 * z);
        s.ctrl[27] = 1;
        return s;
    }

    uint32_t command_word(uint32_t op) {
        // The fields of every command, plus noise in the bits no command reads.
        uint32_t w = 0x4A000000u | op | (below(2) << 19) | (below(2) << 10) | (below(64) << 13);
        // The line above fills sf, lm and the three two-bit MVMVA selectors in bits 13-18. The
        // noise goes into bits 20-24 and 6-9; bits 11 and 12 stay clear.
        return w | (below(32) << 20) | (below(16) << 6);
    }

private:
    // Random entries, valid or not, make a wrong shift or a stray write visible; a zeroed fifo
    // could hide both.
    void precise_fifo(GteState& s) {
        for (int k = 0; k < 3; k++) {
            s.precise_x[k] = static_cast<int32_t>(any());
            s.precise_y[k] = static_cast<int32_t>(any());
            s.precise_valid[k] = static_cast<uint8_t>(below(2));
        }
    }

    std::mt19937 rng_;
};

// The order is 32 data words, 32 control words, then three each of precise x, y and valid: 73 in
// all. The model's input and output lines and word_name() follow the same order, so a new field
// has to be added to all of them.
std::vector<uint32_t> as_words(const GteState& s) {
    std::vector<uint32_t> w(s.data, s.data + 32);
    w.insert(w.end(), s.ctrl, s.ctrl + 32);
    for (int k = 0; k < 3; k++) w.push_back(static_cast<uint32_t>(s.precise_x[k]));
    for (int k = 0; k < 3; k++) w.push_back(static_cast<uint32_t>(s.precise_y[k]));
    for (int k = 0; k < 3; k++) w.push_back(s.precise_valid[k]);
    return w;
}

// Names an index into as_words(): 58 is control register 26 and gives "ctrl26". i must be below
// 73.
std::string word_name(size_t i) {
    static const char* data[32] = {"VXY0", "VZ0",  "VXY1", "VZ1",  "VXY2", "VZ2",  "RGBC", "OTZ",
                                   "IR0",  "IR1",  "IR2",  "IR3",  "SXY0", "SXY1", "SXY2", "SXYP",
                                   "SZ0",  "SZ1",  "SZ2",  "SZ3",  "RGB0", "RGB1", "RGB2", "RES1",
                                   "MAC0", "MAC1", "MAC2", "MAC3", "IRGB", "ORGB", "LZCS", "LZCR"};
    if (i < 32) return data[i];
    if (i < 64) return i == 63 ? "FLAG" : "ctrl" + std::to_string(i - 32);
    static const char* fifo[9] = {"px0", "px1", "px2", "py0", "py1", "py2", "pv0", "pv1", "pv2"};
    return fifo[i - 64];
}

// Writes one line of hex per case (command word, widescreen flag, 73 state words), pipes the file
// through the script and returns all its output. An empty string means failure.
std::string run_model(const std::vector<Case>& cases) {
    // The process id keeps test processes that run at the same time out of each other's files.
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kelvarin-gte-model-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::path in = dir / "in.txt", out = dir / "out.txt";
    {
        // The enclosing block closes the stream, which flushes it, before the script opens the
        // file.
        std::ofstream f(in);
        char buf[16];
        for (const Case& c : cases) {
            std::snprintf(buf, sizeof buf, "%x %x", c.word, c.wide);
            f << buf;
            for (uint32_t w : as_words(c.state)) {
                std::snprintf(buf, sizeof buf, " %x", w);
                f << buf;
            }
            f << '\n';
        }
    }
    std::string cmd = std::string(KELVARIN_PYTHON) + " " + KELVARIN_SOURCE_DIR "/tests/runtime/gte/gte_model.py < " +
                      in.string() + " > " + out.string();
    int rc = std::system(cmd.c_str());
    std::ifstream f(out);
    std::stringstream text;
    text << f.rdbuf();
    std::filesystem::remove_all(dir);
    // A non-zero exit status discards partial output, so the caller reports that the model did not
    // run instead of comparing against half an answer.
    return rc == 0 ? text.str() : std::string();
}

TEST(GteDifferential, EveryCommandMatchesTheReferenceModel) {
    // The last three numbers are not defined commands; the model has to agree on those too.
    const uint32_t ops[] = {kRTPS, kNCLIP, kOP,   kDPCS,  kINTPL, kMVMVA, kNCDS, kCDP, kNCDT, kNCCS, kCC,  kNCS, kNCT,
                            kSQR,  kDCPL,  kDPCT, kAVSZ3, kAVSZ4, kRTPT,  kGPF,  kGPL, kNCCT, 0x00,  0x02, 0x3C};
    const uint32_t seed = 20240611;
    Inputs in(seed);
    std::vector<Case> cases;
    for (uint32_t op : ops) {
        for (int i = 0; i < kCasesPerCommand; i++) {
            Case c;
            c.word = in.command_word(op);
            c.wide = (op == kRTPS || op == kRTPT) ? static_cast<int>(in.below(2)) : 0;
            c.state = (i % 2) ? in.scene() : in.wild();
            cases.push_back(c);
        }
    }
    // Marks where the divide sweep starts, so that its cases stay out of the precise-position
    // statistics below.
    const size_t main_cases = cases.size();
    // Every seed-table entry many times over: depths across 0x8000-0xFFFF and, by the
    // normalising shift, the smaller ones that land there too.
    for (uint32_t z = 0x8000; z <= 0xFFFF; z += 7) cases.push_back(Case{cop2(kRTPS), 0, in.divide(z)});
    for (int i = 0; i < 1000; i++) cases.push_back(Case{cop2(kRTPS), 0, in.divide(1 + in.below(0x7FFF))});
    // All cases go through a single run of the script, so the interpreter starts once and not once
    // per case.
    std::string expected = run_model(cases);
    ASSERT_FALSE(expected.empty()) << "the reference model did not run";

    std::istringstream lines(expected);
    int mismatches = 0, valid_precise = 0, projections = 0;
    std::vector<int> by_op(64, 0);
    for (size_t i = 0; i < cases.size(); i++) {
        std::string line;
        // Answers are matched to cases by position alone, so the model must print exactly one line
        // per case, in order.
        ASSERT_TRUE(std::getline(lines, line)) << "the model answered " << i << " of " << cases.size() << " cases";
        std::istringstream fields(line);
        std::vector<uint32_t> want;
        std::string tok;
        while (fields >> tok) want.push_back(static_cast<uint32_t>(std::stoul(tok, nullptr, 16)));
        ASSERT_EQ(want.size(), 73u);

        Case c = cases[i];
        // Widescreen is a setting outside GteState, so it is set for each case and cleared
        // straight after the command.
        gte_set_widescreen(c.wide);
        gte_command(&c.state, c.word);
        gte_set_widescreen(0);
        std::vector<uint32_t> got = as_words(c.state);
        uint32_t op = c.word & 0x3F;
        if (i < main_cases && (op == kRTPS || op == kRTPT)) {
            // RTPS and RTPT contribute 1000 cases each, so the closing check asks for more than
            // 200 valid entries out of 2000.
            projections++;
            valid_precise += c.state.precise_valid[2];
        }
        if (got == want) continue;
        if (++by_op[op] > 3) continue;  // a few examples per command are enough
        // Counts reported mismatches only: ten failing cases of one command add 3. The total is
        // still above zero whenever any case differs.
        mismatches++;
        std::ostringstream msg;
        msg << std::hex << "case " << std::dec << i << std::hex << ": command word 0x" << c.word
            << (c.wide ? " widescreen" : "") << "\n  input:";
        std::vector<uint32_t> input = as_words(cases[i].state);
        for (size_t k = 0; k < input.size(); k++) msg << " " << word_name(k) << "=" << input[k];
        for (size_t k = 0; k < got.size(); k++) {
            if (got[k] != want[k]) msg << "\n  " << word_name(k) << ": got 0x" << got[k] << " want 0x" << want[k];
        }
        ADD_FAILURE() << msg.str();
    }
    // The scene half must reach the paths that matter, or the comparison proves little.
    EXPECT_GT(valid_precise, projections / 10)
        << "too few projections with a valid precise position: " << valid_precise << " of " << projections;
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
