// Emitting the generated tree of a 2 MiB text: a synthetic program shaped like
// a game's (stack frames, loads and stores, forward branches, loops, calls,
// a few jump tables), written to disk and, separately, only built in memory.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "recompiler/emit.h"

namespace {

constexpr uint32_t kBase = 0x80010000;
constexpr size_t kTextBytes = 2u << 20;

// The functions lie back to back in the text, in address order and without gaps.
struct Program {
    PsxExe exe;
    std::vector<Function> functions;
};

// The fields are not masked, so an operand above 31 would spill into its neighbour.
uint32_t R(uint32_t funct, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sh = 0) {
    return rs << 21 | rt << 16 | rd << 11 | sh << 6 | funct;
}
// The mask keeps a negative immediate out of the register fields: I(9, 29, 29, -32) gives
// 0x27BDFFE0, its low half 0xFFE0.
uint32_t I(uint32_t op, uint32_t rs, uint32_t rt, int32_t imm) {
    return op << 26 | rs << 21 | rt << 16 | (uint32_t(imm) & 0xFFFF);
}

// Built on the first call and shared by both benchmarks, which call it before their timed loops.
// The seed is fixed, but several calls draw more than one random number among their arguments,
// whose order of evaluation C++ leaves open, so another compiler may lay out a different text.
const Program& program() {
    static Program p = [] {
        Program p;
        std::vector<uint32_t> words;
        uint32_t rng = 12345;
        // The state must never be zero: xorshift would then return zero for good.
        auto next = [&] {
            rng ^= rng << 13;
            rng ^= rng >> 17;
            rng ^= rng << 5;
            return rng;
        };
        // Registers 2 to 25, so the random body never overwrites sp (29) or ra (31).
        auto reg = [&] { return 2 + next() % 24; };
        std::vector<uint32_t> starts;
        // The margin lets the last function finish within 2 MiB: at most 175 body steps of two
        // words each and 10 words around them make 360 words, or 1440 bytes.
        while (words.size() * 4 < kTextBytes - 4096) {
            const uint32_t start = kBase + uint32_t(words.size() * 4);
            starts.push_back(start);
            const uint32_t body = 16 + next() % 160;
            const bool table = next() % 100 == 0;
            words.push_back(I(9, 29, 29, -32));  // addiu sp, sp, -32
            words.push_back(I(43, 29, 31, 28));  // sw ra, 28(sp)
            // Taken after the prologue, so that looping does not allocate the stack frame again.
            const size_t loop_top = words.size();
            for (uint32_t k = 0; k < body; ++k) {
                const uint32_t pc = kBase + uint32_t(words.size() * 4);
                switch (next() % 12) {
                case 0: words.push_back(I(35, reg(), reg(), int32_t(next() % 64) * 4)); break;  // lw
                case 1: words.push_back(I(43, reg(), reg(), int32_t(next() % 64) * 4)); break;  // sw
                case 2: words.push_back(I(33, reg(), reg(), int32_t(next() % 32) * 2)); break;  // lh
                case 3: words.push_back(R(33, reg(), reg(), reg())); break;                     // addu
                case 4: words.push_back(I(9, reg(), reg(), int32_t(next() % 2000) - 1000)); break;
                case 5: words.push_back(R(0, 0, reg(), reg(), next() % 32)); break;         // sll
                case 6: words.push_back(I(15, 0, reg(), int32_t(next() & 0xFFFF))); break;  // lui
                case 7: words.push_back(R(42, reg(), reg(), reg())); break;                 // slt
                case 8:                                                                     // beq forward
                    // The offset counts from the delay slot: 1 lands just past the nop. From the
                    // last body step, 6 reaches pc + 28, still inside the function; a larger
                    // offset could leave it.
                    words.push_back(I(4, reg(), reg(), int32_t(1 + next() % 6)));
                    words.push_back(0);
                    break;
                case 9:  // jal an earlier function
                    // The current start is already in the list, so the modulus is never zero and a
                    // function may call itself. The target is a word address: 0x80010000 encodes
                    // as 0x0C004000.
                    words.push_back(3u << 26 | (starts[next() % starts.size()] >> 2 & 0x3FFFFFF));
                    words.push_back(0);
                    break;
                case 10: words.push_back(R(24, reg(), reg(), 0)); break;                         // mult
                default: words.push_back(I(13, reg(), reg(), int32_t(next() & 0xFFFF))); break;  // ori
                }
                (void)pc;
            }
            // A loop back to the top of the body, then maybe a jump table.
            const uint32_t pc = kBase + uint32_t(words.size() * 4);
            const uint32_t top = kBase + uint32_t(loop_top * 4);
            // The subtraction wraps as unsigned and must become signed before the division: with
            // 16 body words, pc is top + 64, and -68 / 4 gives -17.
            words.push_back(I(5, reg(), 0, int32_t(top - (pc + 4)) / 4));
            // Sits in the branch's delay slot, so it runs whether or not the loop is taken.
            words.push_back(I(9, 4, 4, -1));
            if (table) {
                words.push_back(R(8, 2, 0, 0));  // jr v0
                words.push_back(0);
            }
            words.push_back(I(35, 29, 31, 28));  // lw ra, 28(sp)
            words.push_back(0);
            words.push_back(R(8, 31, 0, 0));    // jr ra
            // Releases the frame in the delay slot of the return.
            words.push_back(I(9, 29, 29, 32));  // addiu sp, sp, 32
        }
        for (size_t i = 0; i < starts.size(); ++i) {
            // A function ends where the next one starts, the last at the end of the text.
            const uint32_t end = i + 1 < starts.size() ? starts[i + 1] : kBase + uint32_t(words.size() * 4);
            p.functions.push_back({starts[i], end});
        }
        p.exe.entry_pc = kBase;
        p.exe.text_addr = kBase;
        // Least significant byte first: 0x27BDFFE0 is stored as E0 FF BD 27.
        for (uint32_t w : words)
            for (int b = 0; b < 4; ++b) p.exe.text.push_back(uint8_t(w >> (8 * b)));
        p.exe.text_size = uint32_t(p.exe.text.size());
        return p;
    }();
    return p;
}

void BM_EmitTreeOf2MiBText(benchmark::State& state) {
    const Program& p = program();
    const std::string dir = std::string(KELVARIN_PROGRAM_DIR) + "/bench/emit-tree";
    EmitOptions opt;
    std::string err;
    for (auto _ : state) {
        if (!emit_c(p.exe, p.functions, dir, opt, err)) state.SkipWithError(err.c_str());
    }
    // The rate is measured in MIPS text read, not in C written.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.exe.text.size()));
    state.counters["functions"] = double(p.functions.size());
    // Removed once, outside the timed loop; nothing here clears the tree between iterations.
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_EmitTreeOf2MiBText)->Unit(benchmark::kMillisecond);

void BM_EmitFunctionsOf2MiBTextInMemory(benchmark::State& state) {
    const Program& p = program();
    // Filled before the loop, so building the set is not timed.
    std::set<uint32_t> known;
    for (const Function& f : p.functions) known.insert(f.start);
    size_t bytes = 0;
    for (auto _ : state) {
        // A fresh string each time, so its growth is part of the measured cost.
        std::string out;
        for (const Function& f : p.functions) {
            FunctionEmitter e{&p.exe, &known, f.start, f.end, out, {}, {}, {}};
            e.emit();
        }
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.exe.text.size()));
    // The size of one iteration's output, not a sum over all of them.
    state.counters["C_MiB"] = double(bytes) / (1 << 20);
}
BENCHMARK(BM_EmitFunctionsOf2MiBTextInMemory)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
