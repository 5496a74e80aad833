/*
 * Exercises the low-level operations on files: finding a free name, removing, copying, moving and
 * renaming through a temporary name. Two rules run through the tests: symbolic links are handled
 * as entries and not followed, and a failed or cancelled operation leaves neither a partial result
 * nor a lost source. Failures are compared with os_error texts or named constants, so the tests
 * fix the cause as well as the fact. Cases that need a second, a read-only or a full file system
 * mount small tmpfs volumes inside MountSandbox.
 */
#include "base/error.h"
#include "fileops/fsops.h"
#include "sandbox.h"
#include "testutil.h"

#include <cerrno>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// lstat describes a link itself, not its target. The mask 07777 keeps the set-ID and sticky bits,
// so a mode check also notices one that was copied by mistake. If lstat fails, the zeroed struct
// gives 0.
mode_t mode_of(const std::string& p) {
    struct stat sb{};
    ::lstat(p.c_str(), &sb);
    return sb.st_mode & 07777;
}
} // namespace

TEST(UniqueDestination, NamesAfterExistingEntries) {
    struct Case {
        const char* name;
        std::vector<const char*> existing;
        const char* expected;
    };
    // Numbering starts at 2 and goes before the last extension, so "archive.tar.gz" becomes
    // "archive.tar (2).gz". A leading dot does not start an extension, so ".profile" gets its
    // number at the end. A folder blocks a name just as a file does.
    const Case cases[] = {
        {"a.txt", {}, "a.txt"},
        {"a.txt", {"a.txt"}, "a (2).txt"},
        {"a.txt", {"a.txt", "a (2).txt"}, "a (3).txt"},
        {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar (2).gz"},
        {".profile", {".profile"}, ".profile (2)"},
        {"notes", {"notes"}, "notes (2)"},
        {"end.", {"end."}, "end (2)."},
        {"dir", {"dir/"}, "dir (2)"},
    };
    for (const Case& c : cases) {
        TempDir d;
        for (const char* e : c.existing) {
            std::string p = d / e;
            // A trailing slash in the table asks for a folder instead of a file.
            if (p.back() == '/')
                fs::create_directories(p);
            else
                write_text(p, "x");
        }
        EXPECT_EQ(unique_destination(d.path, c.name), d / c.expected) << c.name;
    }
}

TEST(UniqueDestination, DanglingLinkIsTakenAndCopyNamesGoOn) {
    TempDir d;
    ASSERT_EQ(::symlink((d / "nowhere").c_str(), (d / "link").c_str()), 0);
    // A check that follows links would report this name as free, since the target does not exist,
    // and a later write would then go through the link.
    EXPECT_EQ(unique_destination(d.path, "link"), d / "link (2)");

    // Every numbered name taken: the " (copy)" names are probed too.
    for (int n = 2; n <= 9999; ++n)
        write_text(d / ("f (" + std::to_string(n) + ").txt"), "");
    write_text(d / "f.txt", "");
    // Once numbers 2 to 9999 are used up, the suffix goes after the whole name, extension
    // included, and is itself counted on: "(copy)", "(copy 2)", "(copy 3)".
    EXPECT_EQ(unique_destination(d.path, "f.txt"), d / "f.txt (copy)");
    write_text(d / "f.txt (copy)", "");
    write_text(d / "f.txt (copy 2)", "");
    EXPECT_EQ(unique_destination(d.path, "f.txt"), d / "f.txt (copy 3)");
}

TEST(RemovePath, RemovesTreesButNeverFollowsLinks) {
    TempDir d;
    write_text(d / "outside/keep.txt", "keep");
    write_text(d / "tree/a/b/c.txt", "c");
    ASSERT_EQ(::symlink((d / "outside").c_str(), (d / "tree/a/link").c_str()), 0);
    // Deleting the tree must unlink tree/a/link itself; walking into it would empty the outside
    // folder.
    ASSERT_TRUE(remove_path(d / "tree"));
    EXPECT_FALSE(fs::exists(d / "tree"));
    EXPECT_EQ(read_text(d / "outside/keep.txt"), "keep");

    ASSERT_EQ(::symlink((d / "outside").c_str(), (d / "dirlink").c_str()), 0);
    ASSERT_TRUE(remove_path(d / "dirlink"));
    EXPECT_TRUE(fs::exists(d / "outside/keep.txt"));

    // Unlike std::filesystem::remove_all, which reports zero removals, a missing path is an error
    // here.
    auto missing = remove_path(d / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), os_error(ENOENT));
}

TEST(CopyEntry, FilesFoldersAndLinks) {
    TempDir d;
    write_text(d / "src/a.txt", "alpha");
    write_text(d / "src/sub/b.bin", std::string(3 << 20, 'b'));
    ::chmod((d / "src/a.txt").c_str(), 04750); // the set-user-ID bit is not copied
    ASSERT_EQ(::symlink("a.txt", (d / "src/alink").c_str()), 0);
    ASSERT_TRUE(copy_entry(d / "src", d / "dst", never_cancel));
    EXPECT_EQ(read_text(d / "dst/a.txt"), "alpha");
    // 04750 loses its 04000 bit and keeps the ordinary permissions, 0750.
    EXPECT_EQ(mode_of(d / "dst/a.txt"), 0750u);
    EXPECT_EQ(read_text(d / "dst/sub/b.bin").size(), std::size_t{3} << 20);
    // Links are copied as links, at any depth and at the top, whatever they
    // point at: nothing is followed out of the tree.
    auto link_of = [](const std::string& p) { return fs::is_symlink(p) ? fs::read_symlink(p).string() : ""; };
    EXPECT_EQ(link_of(d / "dst/alink"), "a.txt");
    ASSERT_TRUE(copy_entry(d / "src/alink", d / "top-alink", never_cancel));
    EXPECT_EQ(link_of(d / "top-alink"), "a.txt");
    ASSERT_EQ(::symlink((d / "src/sub").c_str(), (d / "sublink").c_str()), 0);
    // The missing parents out/deep are created for a link as well.
    ASSERT_TRUE(copy_entry(d / "sublink", d / "out/deep/copy", never_cancel));
    EXPECT_EQ(link_of(d / "out/deep/copy"), d / "src/sub");
    // Following "/" would pull in the whole system, and following ".." would lead back into the
    // folder being copied.
    ASSERT_EQ(::symlink("/", (d / "src/sub/z:").c_str()), 0);
    ASSERT_EQ(::symlink("..", (d / "src/sub/up").c_str()), 0);
    ASSERT_TRUE(copy_entry(d / "src", d / "dst2", never_cancel));
    EXPECT_EQ(link_of(d / "dst2/sub/z:"), "/");
    EXPECT_EQ(link_of(d / "dst2/sub/up"), "..");

    // A folder onto an existing folder is merged: an existing file is
    // replaced, other entries stay; a new folder's parents are made on demand.
    write_text(d / "merge/a.txt", "old");
    // This file has no counterpart in src, so it shows whether the merge leaves unrelated entries
    // alone.
    write_text(d / "merge/own.txt", "own");
    ASSERT_TRUE(copy_entry(d / "src", d / "merge", never_cancel));
    EXPECT_EQ(read_text(d / "merge/a.txt"), "alpha");
    EXPECT_EQ(read_text(d / "merge/own.txt"), "own");
    EXPECT_TRUE(fs::is_regular_file(d / "merge/sub/b.bin"));
    ASSERT_TRUE(copy_entry(d / "src/sub", d / "fresh/one", never_cancel));
    EXPECT_TRUE(fs::is_regular_file(d / "fresh/one/b.bin"));
}

TEST(CopyEntry, Failures) {
    TempDir d;
    ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink((d / "fifo").c_str(), (d / "fifolink").c_str()), 0);
    ASSERT_EQ(::symlink((d / "gone").c_str(), (d / "dangling").c_str()), 0);
    struct Case {
        std::string src;
        std::string error;
    };
    const Case cases[] = {
        {d / "fifo", kSpecialFile},
        {d / "missing", os_error(ENOENT)},
    };
    for (const Case& c : cases) {
        auto r = copy_entry(c.src, d / "out", never_cancel);
        ASSERT_FALSE(r) << c.src;
        EXPECT_EQ(r.error(), c.error) << c.src;
    }
    // A refused source must not leave an empty or partial destination.
    EXPECT_FALSE(fs::exists(d / "out"));
    // Links to special files and dangling links are links like any other.
    ASSERT_TRUE(copy_entry(d / "fifolink", d / "out1", never_cancel));
    ASSERT_TRUE(copy_entry(d / "dangling", d / "out2", never_cancel));
    EXPECT_TRUE(fs::is_symlink(d / "out1") && fs::is_symlink(d / "out2"));

    std::expected<void, std::string> r;
    // A folder copied into its own tree stops the same way.
    write_text(d / "self/x.txt", "x");
    // The destination lies inside the source, so a plain recursive copy would keep finding its own
    // output. The expected answer is the ELOOP text.
    r = copy_entry(d / "self", d / "self/inner/self", never_cancel);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), os_error(ELOOP));
}

TEST(CopyEntry, CancelLeavesNothingBehind) {
    TempDir d;
    for (int i = 0; i < 10; ++i)
        write_text(d / ("src/f" + std::to_string(i)), "x");
    int calls = 0;
    // The first four checks pass and the fifth cancels.
    auto r = copy_entry(d / "src", d / "out/dst", [&] { return ++calls > 4; });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), kCancelled);
    // The parent "out", made on demand, may stay, but nothing may be left inside it, under the
    // final name or a temporary one.
    EXPECT_TRUE(fs::is_empty(d / "out"));
}

TEST(MoveEntry, RenamesWithoutReplacing) {
    TempDir d;
    write_text(d / "a.txt", "a");
    write_text(d / "b.txt", "b");
    auto r = move_entry(d / "a.txt", d / "b.txt", never_cancel);
    ASSERT_FALSE(r);
    // A plain rename() would silently replace b.txt, so the move has to refuse a taken name; both
    // contents are checked afterwards.
    EXPECT_EQ(r.error(), os_error(EEXIST));
    EXPECT_EQ(read_text(d / "a.txt"), "a");
    EXPECT_EQ(read_text(d / "b.txt"), "b");

    struct stat before{}, after{};
    ::stat((d / "a.txt").c_str(), &before);
    ASSERT_TRUE(move_entry(d / "a.txt", d / "sub-moved.txt", never_cancel));
    ::stat((d / "sub-moved.txt").c_str(), &after);
    // Within one file system the inode number survives a rename, while a copy beside the still
    // existing source would get a new one.
    EXPECT_EQ(before.st_ino, after.st_ino); // a rename, not a copy
    EXPECT_FALSE(fs::exists(d / "a.txt"));
}

TEST(CopyFileBytes, FallsBackForInputsTheKernelCannotCopy) {
    TempDir d;
    // A pipe is not a regular file and has no useful size, so the copy must read until end of
    // stream instead of relying on a file-to-file kernel call.
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    std::string data(200000, 'q');
    // 200,000 bytes exceed a Linux pipe's default capacity of 65,536. Writing them before the copy
    // starts would block forever, so the writer gets its own thread.
    std::thread writer([&] {
        std::size_t off = 0;
        while (off < data.size()) {
            // A write may take just part of the data, hence the offset. The close after the loop
            // gives the reader its end of file; without it the copy would wait for more.
            ssize_t n = ::write(p[1], data.data() + off, data.size() - off);
            if (n <= 0) break;
            off += static_cast<std::size_t>(n);
        }
        ::close(p[1]);
    });
    int out = ::open((d / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(out, 0);
    auto r = copy_file_bytes(p[0], out);
    // The thread uses data and p by reference and must end before either goes away.
    writer.join();
    ::close(out);
    ::close(p[0]);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(read_text(d / "out"), data);
}

TEST(RealFileSystems, MovesAcrossFileSystemsAndReportsWhatFailed) {
    SKIP_WITHOUT_MOUNTS();
    TempDir d;
    int rc = MountSandbox::run([&]() -> int {
        // Cross-file-system move of a folder: copied, then the source removed.
        CHILD_CHECK(mount_tmpfs(d / "other", "size=8m"));
        write_text(d / "other/game/rom.bin", std::string(100000, 'r'));
        write_text(d / "other/game/save/s1", "s1");
        // rename() cannot cross a mount point and fails with EXDEV, so this success has to come
        // from the copy-and-remove path.
        auto r = move_entry(d / "other/game", d / "game", never_cancel);
        CHILD_CHECK(r);
        CHILD_CHECK(!fs::exists(d / "other/game"));
        CHILD_CHECK(read_text(d / "game/rom.bin").size() == 100000);
        CHILD_CHECK(read_text(d / "game/save/s1") == "s1");

        // Read-only source medium: nothing is copied, the source stays, the error is reported.
        write_text(d / "other/ro/keep.txt", "keep");
        // The remount comes after keep.txt is written, because nothing can be created on the
        // volume from here on.
        CHILD_CHECK(::mount(nullptr, (d / "other").c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0);
        r = move_entry(d / "other/ro", d / "ro-copy", never_cancel);
        // A move that cannot remove its source would end as a duplicate, so the whole operation
        // fails and ro-copy must not exist.
        CHILD_CHECK(!r && r.error() == os_error(EROFS));
        CHILD_CHECK(read_text(d / "other/ro/keep.txt") == "keep");
        CHILD_CHECK(!fs::exists(d / "ro-copy"));

        // Full disk: the OS text, and the next copy works once there is room.
        CHILD_CHECK(mount_tmpfs(d / "small", "size=64k"));
        // 300,000 bytes cannot fit into a 64 KiB volume, so the copy runs out of space.
        write_text(d / "big.bin", std::string(300000, 'b'));
        r = copy_entry(d / "big.bin", d / "small/big.bin", never_cancel);
        CHILD_CHECK(!r && r.error() == os_error(ENOSPC));
        CHILD_CHECK(fs::is_empty(d / "small")); // nothing truncated under any name
        write_text(d / "little.txt", "fits");
        // This also shows that the failed copy gave its space back.
        CHILD_CHECK(copy_entry(d / "little.txt", d / "small/little.txt", never_cancel));
        CHILD_CHECK(read_text(d / "small/little.txt") == "fits");
        ::umount(d.path.c_str());
        return 0;
    });
    EXPECT_EQ(rc, 0);
}

// Where letter case is told apart, another case is another name.
TEST(LetterCase, OtherCaseIsAnotherNameOnCaseSensitiveFileSystems) {
    TempDir d;
    write_text(d / "a.txt", "a");
    write_text(d / "A.txt", "A");
    // Both names exist and hold different files, so treating this as a mere change of case would
    // put A.txt at risk.
    EXPECT_FALSE(is_case_only_change(d / "a.txt", d / "A.txt"));
    ASSERT_EQ(::link((d / "a.txt").c_str(), (d / "B.txt").c_str()), 0);
    EXPECT_FALSE(is_case_only_change(d / "B.txt", d / "b.txt")); // nothing at b.txt
    ASSERT_EQ(::link((d / "a.txt").c_str(), (d / "b.txt").c_str()), 0);
    // Both names now share one inode, so comparing inode numbers alone would give the wrong
    // answer; they are still two separate directory entries.
    EXPECT_FALSE(is_case_only_change(d / "B.txt", d / "b.txt")); // a second link, not the same name
    ASSERT_TRUE(rename_via_temporary(d / "a.txt", d / "c.txt"));
    EXPECT_EQ(names_in(d.path), (std::vector<std::string>{"A.txt", "B.txt", "b.txt", "c.txt"}));
    // The temporary step never replaces: a taken final name puts the entry back.
    auto r = rename_via_temporary(d / "c.txt", d / "A.txt");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), os_error(EEXIST));
    // Same listing as before the attempt: the entry is back under c.txt and no temporary name
    // remains.
    EXPECT_EQ(names_in(d.path), (std::vector<std::string>{"A.txt", "B.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(read_text(d / "A.txt"), "A");
}
