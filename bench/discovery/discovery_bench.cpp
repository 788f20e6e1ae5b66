// Function discovery of a 2 MiB text shaped like a game's: functions with and
// without stack frames, reached by calls, by tail jumps, only through tables
// of pointers in data or only through addresses the code builds, switch
// tables, tables of 16-byte code entries after padding, and blocks of data
// whose words look like code addresses. A second text is all such data, the
// most work the pointer scans and their trials can be given.
#include <benchmark/benchmark.h>

#include <set>
#include <vector>

#include "recompiler/analysis.h"
#include "tests/recompiler/mips_words.h"

namespace {

constexpr uint32_t kBase = 0x80010000;
constexpr size_t kTextBytes = 2u << 20;

using mw::I;
using mw::j;
using mw::jal;
using mw::R;
constexpr uint32_t kJrRa = mw::jr(kRegRa);

struct Rng {
    uint32_t s = 12345;
    uint32_t operator()() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
};

struct Text {
    PsxExe exe;
    std::set<uint32_t> made;  // every function start and code entry laid out
};

// Functions are laid out first with placeholder targets; their addresses are
// known once every function has its place, and the calls, tables and built
// addresses are filled in then.
const Text& game_text() {
    static const Text text = [] {
        Rng next;
        std::set<uint32_t> made;
        std::vector<uint32_t> w;
        auto here = [&] { return kBase + uint32_t(w.size() * 4); };
        auto reg = [&] { return 2 + next() % 24; };
        std::vector<uint32_t> starts;
        struct Fix {
            size_t at;
            int kind;  // 0 jal, 1 j, 2 lui/addiu pair, 3 data pointer
        };
        std::vector<Fix> fixes;
        while (w.size() * 4 < kTextBytes - 8192) {
            const uint32_t kind = next() % 20;
            if (kind == 0) {  // a block of data: pointers, small numbers, text
                const uint32_t n = 8 + next() % 120;
                for (uint32_t k = 0; k < n; ++k) {
                    switch (next() % 4) {
                    case 0:
                        fixes.push_back({w.size(), 3});
                        w.push_back(0);
                        break;
                    case 1: w.push_back(next() % 4096); break;
                    case 2: w.push_back(0x6C6C6548u + next() % 0x01000000u); break;  // text
                    default: w.push_back(next()); break;
                    }
                }
                w.push_back(0);
                continue;
            }
            if (kind == 1) {  // a table of 16-byte code entries after padding
                while (w.size() % 4) w.push_back(0);
                for (uint32_t k = 0; k < 32; ++k) {
                    made.insert(here());
                    w.push_back(0x48800000u | 5u << 16 | k << 11);  // mtc2 a1, $k
                    w.push_back(kJrRa);
                    w.push_back(0);
                    w.push_back(0);
                }
                continue;
            }
            starts.push_back(here());
            made.insert(here());
            const bool frame = next() % 3 != 0;
            if (frame) {
                w.push_back(I(9, 29, 29, -32));  // addiu sp, sp, -32
                w.push_back(I(43, 29, 31, 28));  // sw ra, 28(sp)
            }
            const size_t top = w.size();
            const uint32_t body = 8 + next() % 120;
            for (uint32_t k = 0; k < body; ++k) {
                switch (next() % 14) {
                case 0: w.push_back(I(35, reg(), reg(), int32_t(next() % 64) * 4)); break;  // lw
                case 1: w.push_back(I(43, reg(), reg(), int32_t(next() % 64) * 4)); break;  // sw
                case 2: w.push_back(R(33, reg(), reg(), reg())); break;                     // addu
                case 3: w.push_back(I(9, reg(), reg(), int32_t(next() % 2000) - 1000)); break;
                case 4: w.push_back(R(0, 0, reg(), reg(), next() % 32)); break;  // sll
                case 5:                                                          // beq forward
                    w.push_back(I(4, reg(), reg(), int32_t(1 + next() % 6)));
                    w.push_back(0);
                    break;
                case 6:
                case 7:  // a call
                    fixes.push_back({w.size(), 0});
                    w.push_back(0);
                    w.push_back(0);
                    break;
                case 8:  // an address of code passed as an argument
                    fixes.push_back({w.size(), 2});
                    w.push_back(0);
                    w.push_back(R(33, 0, 0, 0));
                    w.push_back(0);
                    break;
                case 9: w.push_back(I(15, 0, reg(), int32_t(next() & 0xFFFF))); break;       // lui
                default: w.push_back(I(13, reg(), reg(), int32_t(next() & 0xFFFF))); break;  // ori
                }
            }
            const uint32_t pc = here();
            w.push_back(I(5, reg(), 0, int32_t(kBase + uint32_t(top * 4) - (pc + 4)) / 4));  // loop
            w.push_back(I(9, 4, 4, -1));
            if (next() % 4 == 0) {  // a tail call
                if (frame) w.push_back(I(35, 29, 31, 28));
                fixes.push_back({w.size(), 1});
                w.push_back(0);
                w.push_back(frame ? I(9, 29, 29, 32) : 0);
            } else {
                if (frame) w.push_back(I(35, 29, 31, 28));
                w.push_back(kJrRa);
                w.push_back(frame ? I(9, 29, 29, 32) : 0);
            }
            if (next() % 2) {
                while (w.size() % 4) w.push_back(0);  // aligned to 16 bytes
            }
        }
        // Each function is reached one way: most by calls, the rest only by a
        // tail jump, a table or an address the code builds.
        for (const Fix& f : fixes) {
            const uint32_t t = starts[next() % starts.size()];
            switch (f.kind) {
            case 0: w[f.at] = jal(t); break;
            case 1: w[f.at] = j(t); break;
            case 2:
                w[f.at] = I(15, 0, 4, int32_t((t + 0x8000) >> 16));      // lui a0, %hi
                w[f.at + 2] = I(9, 4, 4, int32_t(int16_t(t & 0xFFFF)));  // addiu a0, a0, %lo
                break;
            default: w[f.at] = t; break;
            }
        }
        return Text{mw::text(kBase, w), made};
    }();
    return text;
}

// Data only: every word a valid instruction, a third of them code addresses.
const Text& pointer_text() {
    static const Text text = [] {
        Rng next;
        std::vector<uint32_t> w(kTextBytes / 4);
        w[0] = kJrRa;
        w[1] = 0;
        for (size_t i = 2; i < w.size(); ++i) {
            switch (next() % 3) {
            case 0: w[i] = kBase + 4 * (next() % uint32_t(w.size())); break;  // decodes as lb
            case 1: w[i] = I(9, 2 + next() % 24, 2 + next() % 24, int32_t(next() & 0xFFFF)); break;
            default: w[i] = next() % 16 == 0 ? kJrRa : 0; break;
            }
        }
        return Text{mw::text(kBase, w), {}};
    }();
    return text;
}

// Besides the time: how many starts were found, how many of the functions and
// entries laid out were missed, and how many starts are none of them.
void run(benchmark::State& state, const Text& text) {
    std::vector<Function> fs;
    for (auto _ : state) {
        fs = discover_functions(text.exe, {});
        benchmark::DoNotOptimize(fs.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.exe.text.size()));
    state.counters["functions"] = double(fs.size());
    if (text.made.empty()) return;
    size_t hits = 0;
    for (const Function& f : fs) hits += text.made.count(f.start);
    state.counters["missed"] = double(text.made.size() - hits);
    state.counters["other_starts"] = double(fs.size() - hits);
}

void BM_DiscoverGameShaped2MiBText(benchmark::State& state) { run(state, game_text()); }
BENCHMARK(BM_DiscoverGameShaped2MiBText)->Unit(benchmark::kMillisecond);

void BM_DiscoverPointerDense2MiBText(benchmark::State& state) { run(state, pointer_text()); }
BENCHMARK(BM_DiscoverPointerDense2MiBText)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
