// Small text helpers of the line-based files the disc and the recompiler read
// (SYSTEM.CNF, cue sheets, game configuration files).
#pragma once

#include <string>
#include <vector>

// The text without leading and trailing blanks and line ends.
inline std::string text_trim(const std::string& s) {
    const char* blanks = " \t\r\n";
    const size_t b = s.find_first_not_of(blanks);
    if (b == std::string::npos) return "";
    const size_t e = s.find_last_not_of(blanks);
    return s.substr(b, e - b + 1);
}

// Every piece between separators, empty ones included: "a,,b," gives "a", "",
// "b" and "".
inline std::vector<std::string> text_split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos <= s.size()) {
        size_t end = s.find(sep, pos);
        if (end == std::string::npos) end = s.size();
        out.push_back(s.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}
