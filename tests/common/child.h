// Runs a piece of the runtime in a child process, for behaviour that ends the
// process (capture, abort) or leaves process-wide state behind (a loaded
// plugin); or in this process with its output caught, for everything else.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/common/test_util.h"

using test_common::ChildResult;
using test_common::count_of;
using test_common::run_capturing_output;
using test_common::run_in_child;

inline std::string slurp(const std::string& path) { return test_common::read_text(path); }

// A program (argv[0] its path) in a child, KELVARIN_CAPTURE_DIR set to
// capture_dir or unset when that is null: the runtime captures new code only
// where the variable names a folder.
inline ChildResult run_capturing(const std::vector<std::string>& argv, const char* capture_dir) {
    return run_in_child([&] {
        if (capture_dir)
            setenv("KELVARIN_CAPTURE_DIR", capture_dir, 1);
        else
            unsetenv("KELVARIN_CAPTURE_DIR");
        test_common::exec_program(argv);
    });
}
