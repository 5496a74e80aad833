// Helpers for the Ports tests: packages made by real zip writers and file
// trees read back as plain maps.
#pragma once
#include "testutil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Info-ZIP: the whole content of `folder`, names relative to it.
inline void zip_folder(const std::string& zip_path, const std::string& folder) {
    std::string cmd = "cd '" + folder + "' && zip -q -r -X -y '" + zip_path + "' .";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

struct ZipItem {
    std::string name;
    std::string data; // file content, or the link target
    char kind = 'f';  // 'f' file, 'd' folder entry, 'l' symbolic link
};

inline std::string hex(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string out = "x"; // never empty
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// python3 zipfile: exactly these entries in this central-directory order.
inline void zip_items(const std::string& zip_path, const std::vector<ZipItem>& items) {
    std::string list = zip_path + ".items";
    std::string script = zip_path + ".py";
    {
        std::string text;
        for (const ZipItem& it : items)
            text += std::string(1, it.kind) + " " + hex(it.name) + " " + hex(it.data) + "\n";
        write_text(list, text);
    }
    write_text(script, R"(import sys, zipfile
z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)
for line in open(sys.argv[2]):
    kind, name, data = line.split()
    name = bytes.fromhex(name[1:]).decode('utf-8', 'surrogateescape')
    data = bytes.fromhex(data[1:])
    info = zipfile.ZipInfo(name, (2024, 1, 2, 3, 4, 6))
    info.compress_type = zipfile.ZIP_DEFLATED
    if kind == 'd':
        info.external_attr = (0o40755 << 16) | 0x10
    elif kind == 'l':
        info.external_attr = 0o120777 << 16
        info.create_system = 3
    else:
        info.external_attr = 0o100644 << 16
    z.writestr(info, data)
z.close()
)");
    std::string cmd = "python3 '" + script + "' '" + zip_path + "' '" + list + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::remove(list.c_str());
    std::remove(script.c_str());
}

// Every entry below root: "d" for a folder, "l:" + target for a link, the
// content for a file.
inline std::map<std::string, std::string> tree(const std::string& root) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    if (!std::filesystem::exists(root, ec)) return out;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        std::string rel = std::filesystem::relative(it->path(), root).string();
        if (it->is_symlink())
            out[rel] = "l:" + std::filesystem::read_symlink(it->path()).string();
        else if (it->is_directory())
            out[rel] = "d";
        else
            out[rel] = read_text(it->path().string());
    }
    return out;
}

inline ino_t inode(const std::string& path) {
    struct stat sb{};
    return ::lstat(path.c_str(), &sb) == 0 ? sb.st_ino : 0;
}

// Runs fn in a child with a private mount namespace; its exit status 0 means
// every check passed.
inline bool mount_namespaces() {
    if (::geteuid() != 0) return false;
    pid_t pid = ::fork();
    if (pid == 0)
        _exit(::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
                  ? 0
                  : 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
template <class Fn> int in_mount_namespace(Fn fn) {
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            _exit(99);
        _exit(fn());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}
#define CHILD_CHECK(cond)                                                                                    \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            std::fprintf(stderr, "check failed at line %d: %s\n", __LINE__, #cond);                          \
            return __LINE__ % 90 + 1;                                                                        \
        }                                                                                                    \
    } while (0)
inline bool mount_tmpfs(const std::string& at, const char* opts) {
    std::filesystem::create_directories(at);
    return ::mount("vek-test", at.c_str(), "tmpfs", 0, opts) == 0;
}
