// Trees deeper than PATH_MAX, and the count of this process's open descriptors.
#pragma once
#include <cstddef>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

inline std::size_t open_fds() {
    std::size_t n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d))
            ++n;
        ::closedir(d);
    }
    return n;
}

// A chain of `depth` folders named `piece` below root/top, a file in each;
// built through descriptors, as its paths are too long for one call.
inline void make_deep(const std::string& root, const std::string& piece, int depth) {
    ASSERT_EQ(::mkdir((root + "/top").c_str(), 0755), 0);
    int fd = ::open((root + "/top").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < depth; ++i) {
        int f = ::openat(fd, "file.txt", O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(f, 0);
        ASSERT_EQ(::write(f, "x", 1), 1);
        ::close(f);
        ASSERT_EQ(::mkdirat(fd, piece.c_str(), 0755), 0);
        int next = ::openat(fd, piece.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    ::close(fd);
}
