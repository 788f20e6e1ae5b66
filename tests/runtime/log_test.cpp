/*
 * Checks that a message is printed once per pair of format pointer and value, and what happens
 * when the table of pairs is full. Each test logs inside a captured run and then compares the
 * error output.
 */
#include "runtime/log.h"

#include <gtest/gtest.h>

#include "runtime/console.h"
#include "tests/common/child.h"

namespace {

TEST(LogOnce, PrintsEachFormatAndValuePairOnce) {
    const ChildResult r = run_capturing_output([] {
        console_fresh();
        static const char kFmt[] = "value %u";
        // Equal text does not make an equal format: the pointer is compared, so "value 1" is
        // expected twice.
        static const char kSameText[] = "value %u";  // another pointer: another pair
        rt_log_once(kFmt, 1);
        rt_log_once(kFmt, 2);
        rt_log_once(kFmt, 1);
        rt_log_once(kSameText, 1);
        rt_log_once("hex %08X", 0xABC);
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.err, "[kelvarin] value 1\n[kelvarin] value 2\n[kelvarin] value 1\n[kelvarin] hex 00000ABC\n");
}

TEST(LogOnce, FullTableGivesOneNoticeThenStaysQuiet) {
    const ChildResult r = run_capturing_output([] {
        console_fresh();
        static const char kFmt[] = "pair %u";
        for (uint32_t v = 0; v < kLogPairs + 500; ++v) rt_log_once(kFmt, v);
        // Pairs recorded before the table filled are still recognised.
        rt_log_once(kFmt, 7);
        // The last pair that fitted; the count below would exceed kLogPairs if it printed again.
        rt_log_once(kFmt, kLogPairs - 1);
        rt_log_once("another %u", 1);
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(count_of(r.err, "[kelvarin] pair "), static_cast<int>(kLogPairs));
    EXPECT_EQ(count_of(r.err, "too many distinct messages"), 1);
    // Once the table is full, a new format is dropped as well.
    EXPECT_EQ(count_of(r.err, "another"), 0);
    EXPECT_NE(r.err.find("[kelvarin] pair 4095\n"), std::string::npos);
    EXPECT_EQ(r.err.find("[kelvarin] pair 4096\n"), std::string::npos);
}

}  // namespace
