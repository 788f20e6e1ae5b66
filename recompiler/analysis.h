// Function discovery: where the functions of a MIPS text start and end.
#pragma once

#include <cstdint>
#include <vector>

#include "recompiler/exe.h"

struct Function {
    uint32_t start;
    uint32_t end;  // exclusive
};

std::vector<Function> discover_functions(const PsxExe& exe, const std::vector<uint32_t>& seeds);
