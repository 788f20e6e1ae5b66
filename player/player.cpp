#include <cstdio>

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    std::fprintf(stderr, "[kelvarin] the launcher is not built yet\n");
    return 1;
}
