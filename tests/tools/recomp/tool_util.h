// Small helpers shared by the tool tests: scratch folders, whole-file I/O and
// capture files.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/common/test_util.h"

namespace tooltest {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with everything
// in it at the end of the test.
class TempDir : public test_common::ScratchDir {
public:
    TempDir() : ScratchDir("kelvarin-tool-") {}
    std::string operator/(const std::string& name) const { return (path() / name).string(); }
};

inline void write_file(const fs::path& p, const std::string& text) {
    ASSERT_TRUE(test_common::write_file(p, text)) << p;
}

inline void write_bytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(test_common::write_file(p, bytes)) << p;
}

inline std::string read_file(const fs::path& p) { return test_common::read_text(p); }

using test_common::capture_file;
using test_common::put32;

}  // namespace tooltest
