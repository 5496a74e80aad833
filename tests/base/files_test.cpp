#include "base/files.h"
#include "base/text.h"
#include "testutil.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// A writer killed at any moment leaves either the whole old file or the whole
// new one, never a truncated mix.
TEST(AtomicWrite, KilledWriterLeavesOldOrNewFile) {
    TempDir d;
    const std::string path = d / "settings.conf";
    const std::string old_text = "dirs_first=1\ndetail=1\n";
    // 16 MiB makes the write take long enough for a kill to land in the middle of it.
    const std::string new_text(16 << 20, 'n');
    for (int delay_us : {0, 100, 500, 2000, 8000, 30000}) {
        write_text(path, old_text);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            (void)write_file_atomic(path, new_text);
            // _exit skips the exit handlers and buffers copied from the test program.
            _exit(0);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
        kill(pid, SIGKILL);
        int status = 0;
        // Waiting first makes sure the child can no longer change the file when it is read.
        waitpid(pid, &status, 0);
        std::string now = read_text(path);
        EXPECT_TRUE(now == old_text || now == new_text)
            << "size " << now.size() << " after " << delay_us << " us";
    }
}

TEST(AtomicWrite, FailedWriteKeepsTheOldFile) {
    TempDir d;
    write_text(d / "theme.txt", "3");
    // A directory that is not empty takes the temporary's name, which contains this process's pid.
    std::filesystem::create_directories(d / "theme.txt.tmp-" + std::to_string(getpid()) + "/x");
    EXPECT_FALSE(write_file_atomic(d / "theme.txt", "1")); // the temporary cannot be created
    EXPECT_EQ(read_text(d / "theme.txt"), "3");
    EXPECT_FALSE(write_file_atomic(d / "missing/theme.txt", "1"));
    EXPECT_FALSE(std::filesystem::exists(d / "missing"));
}

// A linked settings or bookmarks file stays a link: the write lands on the
// end of the chain, atomically beside it; a dangling link gets its target made.
TEST(AtomicWrite, WritesThroughLinksToTheirTarget) {
    namespace fs = std::filesystem;
    TempDir d;
    fs::create_directories(d / "card/conf");
    write_text(d / "card/conf/settings.conf", "old");
    fs::create_symlink("card/conf/settings.conf", d / "middle.conf"); // relative to its folder
    fs::create_symlink(d / "middle.conf", d / "settings.conf");       // absolute, a chain of two
    ASSERT_TRUE(write_file_atomic(d / "settings.conf", "new"));
    EXPECT_TRUE(fs::is_symlink(d / "settings.conf"));
    EXPECT_TRUE(fs::is_symlink(d / "middle.conf"));
    EXPECT_EQ(read_text(d / "card/conf/settings.conf"), "new");
    EXPECT_EQ(std::distance(fs::directory_iterator(d / "card/conf"), fs::directory_iterator()), 1);

    fs::create_symlink("card/conf/bookmarks", d / "bookmarks");
    ASSERT_TRUE(write_file_atomic(d / "bookmarks", "/roms\n"));
    EXPECT_TRUE(fs::is_symlink(d / "bookmarks"));
    EXPECT_EQ(read_text(d / "card/conf/bookmarks"), "/roms\n");

    // A loop of links ends the walk; nothing outside the loop changes.
    fs::create_symlink("loop-b", d / "loop-a");
    fs::create_symlink("loop-a", d / "loop-b");
    (void)write_file_atomic(d / "loop-a", "x");
    EXPECT_EQ(read_text(d / "card/conf/settings.conf"), "new");
}

// One code point of each encoded length, at the edges of each length.
TEST(Utf8, AppendEncodesEachLength) {
    const struct {
        char32_t c;
        std::string want;
    } cases[] = {
        {U'A', "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {U'é', "é"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {U'秒', "秒"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x1F600, "😀"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases) {
        std::string got = "x";
        append_utf8(got, c.c);
        EXPECT_EQ(got, "x" + c.want) << std::hex << static_cast<unsigned>(c.c);
        EXPECT_TRUE(valid_utf8(got));
    }
}
