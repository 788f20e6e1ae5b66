// Runs a piece of the runtime in a child process, for behaviour that ends the
// process (capture, abort) or leaves process-wide state behind (the log).
#pragma once

#include <string>

#include "tests/common/test_util.h"

using test_common::ChildResult;
using test_common::count_of;
using test_common::run_in_child;

inline std::string slurp(const std::string& path) { return test_common::read_text(path); }
