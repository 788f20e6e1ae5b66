// The one reader of whole files: a regular file is read whole, anything else
// (nothing there, a folder, a device, a FIFO, a file over the limit) is a
// failure with its reason that leaves the caller's buffer alone, at once and
// without an exception.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/file_read.h"
#include "tests/common/test_util.h"

namespace {

namespace fs = std::filesystem;

TEST(FileRead, ReadsRegularFilesWholeAndRefusesEverythingElse) {
    test_common::ScratchDir t("kelvarin-file-read-");
    std::string big(200000, 'x');
    big[123456] = 'y';
    test_common::write_file(t / "big", big);
    test_common::write_file(t / "empty", std::string());
    test_common::write_file(t / "text", std::string("a\0b\n", 4));
    fs::create_directories(t / "folder");
    ASSERT_EQ(mkfifo((t / "fifo").c_str(), 0600), 0);
    fs::create_symlink(t / "text", t / "link");
    const std::string text(std::string("a\0b\n", 4));
    struct Case {
        fs::path path;
        size_t limit;
        bool ok;
        std::string want;  // what was read, or the reason of the failure
        bool missing;
    };
    const Case cases[] = {
        {t / "text", kFileReadNoLimit, true, text, false},
        {t / "link", kFileReadNoLimit, true, text, false},
        {t / "empty", kFileReadNoLimit, true, "", false},
        {t / "text", 4, true, text, false},
        {t / "text", 3, false, "is too large", false},
        {t / "folder", kFileReadNoLimit, false, "is a folder", false},
        // A FIFO nobody writes would block a plain read for ever.
        {t / "fifo", kFileReadNoLimit, false, "is not a regular file", false},
        {"/dev/zero", kFileReadNoLimit, false, "is not a regular file", false},
        {t / "none", kFileReadNoLimit, false, "No such file or directory", true},
        {t / "text/below", kFileReadNoLimit, false, "Not a directory", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string() + " limit " + std::to_string(c.limit));
        std::string got = "kept";
        const FileRead r = read_whole_file(c.path.string(), got, c.limit);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.missing, c.missing);
        EXPECT_EQ(c.ok ? got : r.why, c.want);
        if (!c.ok) {
            EXPECT_EQ(got, "kept");
        }
        std::vector<uint8_t> bytes = {7};
        EXPECT_EQ(read_whole_file(c.path.string(), bytes, c.limit).ok, c.ok);
        EXPECT_EQ(bytes, c.ok ? std::vector<uint8_t>(c.want.begin(), c.want.end()) : std::vector<uint8_t>{7});
    }
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(read_whole_file((t / "big").string(), bytes).ok);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), big);
}

}  // namespace
