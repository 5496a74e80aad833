// Mount points, other file systems, read-only and full media, the bins of
// several volumes, and kill -9 in the middle of a copy or a move; each case
// runs in a child with a private mount namespace.
#include "app/app.h"
#include "base/error.h"
#include "browser/browser.h"
#include "fileops/delete.h"
#include "fileops/fsops.h"
#include "fileops/paste.h"
#include "fileops/trash.h"
#include "sandbox.h"
#include "screens/file_actions.h"
#include "screens/list.h"
#include "screens/menu.h"
#include "testutil.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

bool three_files_in(const std::string& folder) {
    return read_text(folder + "/1") == "one" && read_text(folder + "/2") == "two" &&
           read_text(folder + "/3") == "three";
}

void put_three_files(const std::string& folder) {
    write_text(folder + "/1", "one");
    write_text(folder + "/2", "two");
    write_text(folder + "/3", "three");
}

// True when the file holds exactly `size` bytes of `fill` (read in large blocks).
bool filled_with(const std::string& path, std::size_t size, char fill) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::vector<char> buf(1 << 20);
    std::size_t total = 0, n = 0;
    bool same = true;
    while (same && (n = std::fread(buf.data(), 1, buf.size(), f)) > 0) {
        total += n;
        same = std::all_of(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n),
                           [&](char c) { return c == fill; });
    }
    std::fclose(f);
    return same && total == size;
}

ino_t inode_of(const std::string& p) {
    struct stat sb{};
    ::lstat(p.c_str(), &sb);
    return sb.st_ino;
}

} // namespace

TEST(OnRealFileSystems, MountPointsAreNeverEmptied) {
    SKIP_WITHOUT_MOUNTS();
    TempDir d;
    int rc = MountSandbox::run([&]() -> int {
        setenv("MORVEL_SAVE_DIR", (d / "save").c_str(), 1);
        CHILD_CHECK(mount_tmpfs(d / "work/card", "size=4m"));
        put_three_files(d / "work/card");
        write_text(d / "work/games/keep.txt", "keep");
        CHILD_CHECK(mount_tmpfs(d / "work/games/inner", "size=4m"));
        put_three_files(d / "work/games/inner");

        // A mount point, and a folder with one below it, for every operation.
        struct Case {
            const char* what;
            std::function<std::expected<void, std::string>()> op;
            std::string busy; // the mount that must stay whole
        };
        const std::string card = d / "work/card", games = d / "work/games";
        auto trash = [&](const std::string& p) -> std::expected<void, std::string> {
            auto r = move_to_trash({p}, d / "save/trash");
            if (!r) return std::unexpected(r.error().error);
            return {};
        };
        const Case cases[] = {
            {"bin, mount point", [&] { return trash(card); }, card},
            {"bin, mount below", [&] { return trash(games); }, games + "/inner"},
            {"cut and paste, mount point", [&] { return move_entry(card, d / "elsewhere", never_cancel); },
             card},
            {"remove, mount point", [&] { return remove_path(card); }, card},
            {"remove, mount below", [&] { return remove_path(games); }, games + "/inner"},
        };
        for (const Case& c : cases) {
            auto r = c.op();
            if (r || r.error() != os_error(EBUSY)) {
                fprintf(stderr, "%s: %s\n", c.what, r ? "succeeded" : r.error().c_str());
                return 1;
            }
            CHILD_CHECK(three_files_in(c.busy));
            CHILD_CHECK(!fs::exists(d / "elsewhere"));
        }
        // Nothing reached the bin, so no unrecorded copy exists there.
        CHILD_CHECK(names_in(d / "save/trash").empty());

        // A paste job of a mount point reports it and copies nothing.
        AppState st;
        st.lang_zh = false;
        st.cwd = d / "dest";
        fs::create_directories(st.cwd);
        st.clipboard = {card};
        st.clipboard_cut = true;
        paste_clipboard(st);
        for (int i = 0; i < 5000 && st.job; ++i) {
            collect_job(st);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        CHILD_CHECK(!st.job);
        CHILD_CHECK(st.toast && st.toast->text == "Failed: " + os_error(EBUSY));
        CHILD_CHECK(names_in(d / "dest").empty());
        CHILD_CHECK(three_files_in(card));

        // Emptying the bin leaves a mount inside it whole.
        CHILD_CHECK(mount_tmpfs(d / "save/trash/123/held", "size=1m"));
        put_three_files(d / "save/trash/123/held");
        write_text(d / "save/trash/456/x", "x");
        CHILD_CHECK(empty_trash(d / "save/trash") == 1);
        CHILD_CHECK(three_files_in(d / "save/trash/123/held"));
        return 0;
    });
    EXPECT_EQ(rc, 0);
}

TEST(OnRealFileSystems, MovesThatCannotFinishLeaveOneWholeCopy) {
    SKIP_WITHOUT_MOUNTS();
    TempDir d;
    int rc = MountSandbox::run([&]() -> int {
        CHILD_CHECK(mount_tmpfs(d / "card", "size=16m"));
        CHILD_CHECK(mount_tmpfs(d / "home", "size=4m"));
        write_text(d / "card/game.iso", std::string(6 << 20, 'g'));
        write_text(d / "card/dir/a", "a");
        CHILD_CHECK(mount_read_only(d / "card", d / "ro"));

        // Read-only source: refused before anything is copied, every time.
        for (int i = 0; i < 3; ++i) {
            auto r =
                move_entry(d / "ro/game.iso", d / ("home/game" + std::to_string(i) + ".iso"), never_cancel);
            CHILD_CHECK(!r && r.error() == os_error(EROFS));
        }
        CHILD_CHECK(names_in(d / "home").empty());

        // Full destination: the copy fails whole, under no name.
        auto r = move_entry(d / "card/game.iso", d / "home/game.iso", never_cancel);
        CHILD_CHECK(!r && r.error() == os_error(ENOSPC));
        CHILD_CHECK(names_in(d / "home").empty());
        CHILD_CHECK(fs::file_size(d / "card/game.iso") == (6u << 20));
        r = copy_entry(d / "card/game.iso", d / "home/b.bin", never_cancel);
        CHILD_CHECK(!r && r.error() == os_error(ENOSPC));
        CHILD_CHECK(names_in(d / "home").empty());

        // Deleting from a read-only medium, where no bin can be made: no
        // copy lands in the home bin, recorded or not.
        CHILD_CHECK(mount_read_only(d / "card", d / "ro2"));
        auto t = move_to_trash({d / "ro2/game.iso"}, d / "home/save/trash");
        CHILD_CHECK(!t);
        CHILD_CHECK(!fs::exists(d / "home/save/trash") || names_in(d / "home/save/trash").empty());
        CHILD_CHECK(fs::file_size(d / "card/game.iso") == (6u << 20));
        return 0;
    });
    EXPECT_EQ(rc, 0);
}

TEST(OnRealFileSystems, EveryVolumeHasItsOwnBin) {
    SKIP_WITHOUT_MOUNTS();
    TempDir d;
    int rc = MountSandbox::run([&]() -> int {
        CHILD_CHECK(mount_tmpfs(d / "internal", "size=4m"));
        CHILD_CHECK(mount_tmpfs(d / "sd", "size=16m"));
        CHILD_CHECK(mount_tmpfs(d / "ro-src", "size=1m"));
        write_text(d / "ro-src/stuck.txt", "stuck");
        CHILD_CHECK(mount_read_only(d / "ro-src", d / "ro"));
        setenv("MORVEL_SAVE_DIR", (d / "internal/save").c_str(), 1);
        write_text(d / "internal/notes.txt", "notes");
        write_text(d / "sd/roms/big.iso", std::string(8 << 20, 'b')); // more than the internal storage holds
        ino_t big = inode_of(d / "sd/roms/big.iso");

        AppState st;
        st.lang_zh = false;
        st.settings.confirm_delete = false;
        st.settings.use_trash = true;
        st.cwd = d / "sd/roms";
        reload_listing(st);
        ConfirmRequest req;
        req.kind = ConfirmKind::Delete;
        req.paths = {d / "sd/roms/big.iso", d / "internal/notes.txt"};
        carry_out_delete(st, req);
        CHILD_CHECK(st.toast && st.toast->text == "Moved to the recycle bin 2 items");
        // The SD card's entry went to the SD card's bin in one rename.
        std::string sd_bin = d / ("sd/" + std::string(kVolumeTrashName));
        auto batches = names_in(sd_bin);
        CHILD_CHECK(batches.size() == 1);
        CHILD_CHECK(inode_of(sd_bin + "/" + batches[0] + "/big.iso") == big);
        CHILD_CHECK(read_text(sd_bin + "/" + batches[0] + "/.restore") == d / "sd/roms" + "\tbig.iso\n");
        CHILD_CHECK(read_text(d / "internal/save/trash/" + names_in(d / "internal/save/trash")[0] +
                              "/notes.txt") == "notes");

        restore_last_delete(st);
        CHILD_CHECK(st.toast && st.toast->text == "Restored 2 items");
        CHILD_CHECK(inode_of(d / "sd/roms/big.iso") == big);
        CHILD_CHECK(read_text(d / "internal/notes.txt") == "notes");

        carry_out_delete(st, req);
        carry_out_empty_trash(st);
        CHILD_CHECK(st.toast && st.toast->text == "Recycle bin emptied 2 items");
        CHILD_CHECK(names_in(sd_bin).empty() && names_in(d / "internal/save/trash").empty());

        // A read-only volume gets no bin; the home bin would need a copy
        // whose source cannot be removed: refused, nothing copied.
        req.paths = {d / "ro/stuck.txt"};
        carry_out_delete(st, req);
        CHILD_CHECK(st.toast && st.toast->text == "Delete failed: " + os_error(EROFS));
        CHILD_CHECK(names_in(d / "internal/save/trash").empty());
        CHILD_CHECK(read_text(d / "ro/stuck.txt") == "stuck");
        return 0;
    });
    EXPECT_EQ(rc, 0);
}

// kill -9 at several moments of a copy and of a move across file systems:
// afterwards the data is whole at its old place or at its new one, nothing
// partial carries a final name, and the next copy clears the leftovers.
TEST(OnRealFileSystems, KilledCopiesAndMovesLeaveTheOldStateOrTheNew) {
    SKIP_WITHOUT_MOUNTS();
    TempDir d;
    int rc = MountSandbox::run([&]() -> int {
        CHILD_CHECK(mount_tmpfs(d / "a", "size=200m"));
        CHILD_CHECK(mount_tmpfs(d / "b", "size=200m"));
        const std::size_t kSize = std::size_t{64} << 20;
        for (bool move : {false, true}) {
            for (std::uint64_t at : {std::uint64_t{0}, std::uint64_t{8} << 20, std::uint64_t{40} << 20,
                                     std::uint64_t{1} << 62}) {
                fs::remove_all(d / "a/src");
                write_text(d / "a/src/big.bin", std::string(kSize, 'k'));
                write_text(d / "a/src/small.txt", "small");
                fs::create_directories(d / "b/out");
                std::atomic<std::uint64_t>* bytes = static_cast<std::atomic<std::uint64_t>*>(
                    ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
                new (bytes) std::atomic<std::uint64_t>(0);
                pid_t pid = ::fork();
                if (pid == 0) {
                    auto r = move ? move_entry(d / "a/src", d / "b/out/src", never_cancel, bytes)
                                  : copy_entry(d / "a/src", d / "b/out/src", never_cancel, bytes);
                    _exit(r ? 0 : 1);
                }
                // The last moment is "after the end": the run completes.
                while (bytes->load() < at && ::waitpid(pid, nullptr, WNOHANG) == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                if (at < (std::uint64_t{1} << 62)) ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
                ::munmap(bytes, 4096);

                bool old_whole = filled_with(d / "a/src/big.bin", kSize, 'k') &&
                                 read_text(d / "a/src/small.txt") == "small";
                bool new_whole = filled_with(d / "b/out/src/big.bin", kSize, 'k') &&
                                 read_text(d / "b/out/src/small.txt") == "small";
                bool new_there = fs::exists(d / "b/out/src");
                fprintf(stderr, "%s at %llu: old %d new %d\n", move ? "move" : "copy",
                        static_cast<unsigned long long>(at), old_whole, new_whole);
                CHILD_CHECK(old_whole || new_whole);
                CHILD_CHECK(!new_there || new_whole);
                for (const auto& n : names_in(d / "a/src"))
                    CHILD_CHECK(n == "big.bin" || n == "small.txt");
                // The next copy into the folder removes what the killed run left.
                write_text(d / "a/next.txt", "n");
                CHILD_CHECK(copy_entry(d / "a/next.txt", d / "b/out/next.txt", never_cancel));
                for (const auto& n : names_in(d / "b/out"))
                    CHILD_CHECK(!n.starts_with(kPartPrefix));
                fs::remove_all(d / "b/out");
                for (const auto& n : names_in(d / "a")) {
                    if (n.starts_with(kPartPrefix)) fs::remove_all(d / ("a/" + n));
                }
            }
        }
        return 0;
    });
    EXPECT_EQ(rc, 0);
}

// A tree deeper than PATH_MAX moves across file systems and back (copied,
// then the source removed) and nothing of it stays behind under a hidden name.
TEST(OnRealFileSystems, DeepTreesMoveAcrossFileSystems) {
    SKIP_WITHOUT_MOUNTS();
    TempDir d;
    int rc = MountSandbox::run([&]() -> int {
        CHILD_CHECK(mount_tmpfs(d / "a", "size=64m"));
        CHILD_CHECK(mount_tmpfs(d / "b", "size=64m"));
        std::string piece(200, 'n');
        fs::create_directories(d / "a/game");
        int fd = ::open((d / "a/game").c_str(), O_RDONLY | O_DIRECTORY);
        for (int i = 0; i < 30 && fd >= 0; ++i) {
            int f = ::openat(fd, "save.txt", O_WRONLY | O_CREAT, 0644);
            CHILD_CHECK(f >= 0 && ::write(f, "s", 1) == 1);
            ::close(f);
            CHILD_CHECK(::mkdirat(fd, piece.c_str(), 0755) == 0);
            int next = ::openat(fd, piece.c_str(), O_RDONLY | O_DIRECTORY);
            ::close(fd);
            fd = next;
        }
        CHILD_CHECK(fd >= 0);
        ::close(fd);
        auto there = move_entry(d / "a/game", d / "b/game", never_cancel);
        if (!there) fprintf(stderr, "%s\n", there.error().c_str());
        CHILD_CHECK(there);
        CHILD_CHECK(names_in(d / "a").empty());
        auto back = move_entry(d / "b/game", d / "a/game", never_cancel);
        CHILD_CHECK(back);
        CHILD_CHECK(names_in(d / "b").empty());
        CHILD_CHECK(names_in(d / "a") == std::vector<std::string>{"game"});
        return 0;
    });
    EXPECT_EQ(rc, 0);
}

// Run by mounts.sh under strace: one move across file systems.
TEST(StraceDriver, MoveAcrossFileSystems) {
    const char* from = std::getenv("VEK_MOVE_FROM");
    const char* to = std::getenv("VEK_MOVE_TO");
    if (!from || !to) GTEST_SKIP() << "run by mounts.sh";
    auto r = move_entry(from, to, never_cancel);
    ASSERT_TRUE(r) << r.error();
}
