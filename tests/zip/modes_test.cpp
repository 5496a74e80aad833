// File modes and symbolic links of Unix-made entries, from archives written
// by python3's zipfile with the attributes a Unix zip carries.
#include "testutil.h"
#include "zip/extract.h"
#include "zip/zip.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
// One entry for make_zip to write. The trailing fields can be left out of a braced list, which
// then gives a regular file with mode 0644 made on Unix.
struct Item {
    std::string name;
    std::string data;        // content, or the link's target
    unsigned mode = 0100644; // st_mode stored in the high 16 bits
    int system = 3;          // 3 Unix, 0 DOS
};

// Hex digits behind a leading "x", so "a" becomes "x61" and an empty string "x". Without the "x"
// an empty field would vanish in the script's line.split(), and unpacking into four names would
// fail. Spaces in names survive for the same reason.
std::string hexed(const std::string& s) {
    std::string out = "x";
    // The bytes must be unsigned: a negative char from a UTF-8 name would index before the digit
    // string.
    for (unsigned char c : s) {
        out += "0123456789abcdef"[c >> 4];
        out += "0123456789abcdef"[c & 15];
    }
    return out;
}

// Passes the entries to python3 through a list file beside the archive, one line per entry, and
// removes both helper files afterwards. The paths stand in single quotes in the shell command, so
// they must not contain one. A failed ASSERT here returns from this helper, not from the calling
// test.
void make_zip(const std::string& path, const std::vector<Item>& items) {
    std::string list;
    for (const Item& it : items)
        list += hexed(it.name) + " " + hexed(it.data) + " " + std::to_string(it.mode) + " " +
                std::to_string(it.system) + "\n";
    write_text(path + ".items", list);
    write_text(path + ".py", R"(import sys, zipfile
z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)
for line in open(sys.argv[2]):
    name, data, mode, system = line.split()
    info = zipfile.ZipInfo(bytes.fromhex(name[1:]).decode(), (2024, 1, 2, 3, 4, 6))
    info.compress_type = zipfile.ZIP_DEFLATED
    info.create_system = int(system)
    info.external_attr = int(mode) << 16
    z.writestr(info, bytes.fromhex(data[1:]))
z.close()
)");
    std::string cmd = "python3 '" + path + ".py' '" + path + "' '" + path + ".items'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    fs::remove(path + ".items");
    fs::remove(path + ".py");
}

// Uses lstat, so a link is not followed. The failure value 0xFFFF has bits outside 07777, so a
// missing file can never equal an expected mode.
unsigned mode_of(const std::string& path) {
    struct stat sb{};
    return ::lstat(path.c_str(), &sb) == 0 ? sb.st_mode & 07777 : 0xFFFF;
}

std::expected<std::uint64_t, std::string> extract(const std::string& zip, const std::string& dest,
                                                  ExtractExtras* extras) {
    auto a = open_zip(zip);
    if (!a) return std::unexpected(a.error());
    return extract_zip(*a, dest, [] { return false; }, extras);
}

// symlink and symlinkat fail with EPERM, as on FAT and exFAT.
bool refuse_links() {
    // The jump offsets count instructions to skip. From the second instruction, 2 skips the other
    // test and the ALLOW to reach the ERRNO return; from the third, 1 does the same. The branch
    // without SYS_symlink repeats the symlinkat test to keep the length, and so the offsets,
    // unchanged.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_symlinkat, 2, 0),
#ifdef SYS_symlink
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_symlink, 1, 0),
#else // aarch64 has symlinkat only
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_symlinkat, 1, 0),
#endif
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
    };
    sock_fprog prog{static_cast<unsigned short>(std::size(filter)), filter};
    // no_new_privs has to come first, as the kernel refuses a filter from an unprivileged process
    // without it. An installed filter cannot be taken off again, so call this in a process that is
    // about to end.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}
} // namespace

// One x bit anywhere in a Unix mode yields 0777 less the umask, otherwise 0666 less the umask; the
// remaining stored bits have no effect. So 0100610 gives 0755 under umask 022, and 0100600 gives
// 0644. The DOS-made entry stays 0644 although its attributes hold 0755.
TEST(ExtractModes, XBitsOfUnixEntriesOnlyAndNeverSpecialBits) {
    struct Case {
        const char* name;
        unsigned stored;
        int system;
        unsigned want; // with umask 022
    };
    const std::vector<Case> cases = {
        {"run.sh", 0100755, 3, 0755},   {"owner-x", 0100700, 3, 0755}, {"group-x", 0100610, 3, 0755},
        {"plain", 0100644, 3, 0644},    {"private", 0100600, 3, 0644}, {"setuid", 0104755, 3, 0755},
        {"setgid", 0102711, 3, 0755},   {"sticky", 0101777, 3, 0755},  {"setuid-nox", 0104644, 3, 0644},
        {"dos-made", 0100755, 0, 0644}, {"no-mode", 0, 3, 0644},
    };
    std::vector<Item> items;
    for (const Case& c : cases)
        items.push_back({std::string("bin/") + c.name, c.name, c.stored, c.system});
    TempDir tmp;
    make_zip(tmp / "m.zip", items);
    for (mode_t mask : {mode_t(022), mode_t(077)}) {
        // The umask belongs to the whole process, so it is put back before the first ASSERT that
        // could leave the test.
        mode_t old = ::umask(mask);
        // The mask is printed in decimal: 022 gives "out18" and 077 gives "out63", so each round
        // has a new folder.
        std::string dest = tmp / ("out" + std::to_string(mask));
        auto n = extract(tmp / "m.zip", dest, nullptr);
        ::umask(old);
        ASSERT_TRUE(n) << n.error();
        EXPECT_EQ(*n, cases.size());
        for (const Case& c : cases) {
            std::string p = dest + "/bin/" + c.name;
            EXPECT_EQ(read_text(p), c.name);
            // The table holds the result for 022, and clearing the mask's bits adapts it: 0755
            // becomes 0700 and 0644 becomes 0600 under 077.
            EXPECT_EQ(mode_of(p), c.want & ~mask) << c.name << " umask " << mask;
        }
    }
}

TEST(ExtractModes, LinksInsideAreMadeAfterTheFilesOthersSkippedAndCounted) {
    TempDir tmp;
    // Links come before their targets in the directory: they wait for the files.
    make_zip(tmp / "l.zip", {
                                {"lib/libfoo.so", "libfoo.so.1", 0120777},
                                {"lib/libfoo.so.1", "ELF", 0100755},
                                {"lib/data", "../share/data.txt", 0120777},
                                {"share/data.txt", "text", 0100644},
                                {"top", "lib", 0120777},
                                {"top-dot", ".", 0120777},
                                {"lib/wander", "x/../../share/./data.txt", 0120777},
                                {"escape", "../outside", 0120777},
                                {"deep/escape", "../../x", 0120777},
                                {"abs", "/etc/passwd", 0120777},
                                {"top/through", "libfoo.so.1", 0120777}, // its folder is a link
                                {"dos-link", "lib", 0120777, 0},         // not Unix-made: a file
                            });
    ExtractExtras extras;
    const std::string dest = tmp / "out";
    auto n = extract(tmp / "l.zip", dest, &extras);
    ASSERT_TRUE(n) << n.error();
    // These are "escape", "deep/escape", "abs" and "top/through". A skipped link is counted here
    // and does not make the extraction fail.
    EXPECT_EQ(extras.links_skipped, 4u);
    EXPECT_EQ(*n, 3u + 5u); // two files, the DOS-made "link", five links
    struct Link {
        const char* path;
        const char* text;
        const char* reads; // what reading through it gives
    };
    // The text of "lib/wander" is expected in its shortest form. No "lib/x" exists, so a link
    // holding the stored "x/../../share/./data.txt" could not be followed.
    for (const Link& l : std::vector<Link>{{"lib/libfoo.so", "libfoo.so.1", "ELF"},
                                           {"lib/data", "../share/data.txt", "text"},
                                           {"lib/wander", "../share/data.txt", "text"}}) {
        ASSERT_TRUE(fs::is_symlink(dest + "/" + l.path)) << l.path;
        EXPECT_EQ(fs::read_symlink(dest + "/" + l.path).string(), l.text) << l.path;
        EXPECT_EQ(read_text(dest + "/" + l.path), l.reads) << l.path;
    }
    EXPECT_EQ(fs::read_symlink(dest + "/top").string(), "lib");
    EXPECT_EQ(fs::read_symlink(dest + "/top-dot").string(), ".");
    // symlink_status looks at the name itself, so a dangling link would be noticed too.
    // "lib/through" is where "top/through" would have landed if written through the link "top".
    for (const char* gone : {"escape", "deep/escape", "abs", "lib/through"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(dest + "/" + gone))) << gone;
    EXPECT_EQ(read_text(dest + "/dos-link"), "lib");
    EXPECT_EQ(mode_of(dest + "/lib/libfoo.so.1") & 0111, 0111u);
    // No temporary names are left beside the links.
    for (const auto& e : fs::recursive_directory_iterator(dest))
        EXPECT_FALSE(e.path().filename().string().starts_with(".vek-part-")) << e.path();
}

TEST(ExtractModes, WithoutLinksALinkToAnArchiveFileIsACopy) {
    TempDir tmp;
    make_zip(tmp / "l.zip", {
                                {"lib/libfoo.so", "libfoo.so.1", 0120777},
                                {"lib/libfoo.so.1", "ELF", 0100755},
                                {"lib/libfoo.so.2", "libfoo.so", 0120777}, // a link to a link
                                {"lib/dir", "../share", 0120777},          // a folder: skipped
                                {"share/a", "a", 0100644},
                                {"dangling", "nothing-here", 0120777},
                            });
    const std::string dest = tmp / "out";
    // The filter would stay on the test process and break later tests, so a child extracts and the
    // parent looks at the files.
    pid_t pid = ::fork();
    if (pid == 0) {
        if (!refuse_links()) _exit(90);
        ExtractExtras extras;
        auto n = extract(tmp / "l.zip", dest, &extras);
        // The exit code carries the verdict, since a failed EXPECT in the child would not reach
        // the parent. Four files are two real ones and two copies; the two skipped links are
        // "lib/dir" and "dangling". _exit also keeps the child from running the destructors of
        // objects the parent still uses.
        _exit(!n ? 91 : *n != 4 ? 92 : extras.links_skipped != 2 ? 93 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    // qemu-user refuses seccomp filters: there the case cannot be made.
    if (WEXITSTATUS(status) == 90) GTEST_SKIP() << "seccomp filters are not available here";
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // "libfoo.so.2" points to "libfoo.so", itself a link, so its copy has to come from the end of
    // the chain, with the x bits of "libfoo.so.1".
    for (const char* copy : {"lib/libfoo.so", "lib/libfoo.so.2"}) {
        EXPECT_FALSE(fs::is_symlink(dest + "/" + copy)) << copy;
        EXPECT_EQ(read_text(dest + "/" + copy), "ELF") << copy;
        EXPECT_EQ(mode_of(dest + "/" + copy) & 0111, 0111u) << copy;
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(dest + "/lib/dir")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dest + "/dangling")));
}
