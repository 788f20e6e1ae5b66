#include <cstdio>

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    std::fprintf(stderr, "usage: kelvarin-recomp extract <disc.cue|disc.bin|disc.iso> <out-dir>\n");
    return 2;
}
