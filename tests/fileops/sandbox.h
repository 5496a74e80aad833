// Real file systems for tests: a child process with a private mount
// namespace, where tmpfs and bind mounts can be made as root.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

struct MountSandbox {
    // With VEK_REQUIRE_MOUNTS set (the mounts.sh run, which has already made
    // sure a namespace can be made) an unavailable sandbox is a failure.
    static bool required() { return std::getenv("VEK_REQUIRE_MOUNTS") != nullptr; }
    static bool available() {
        if (::geteuid() != 0) return false;
        pid_t pid = ::fork();
        if (pid == 0)
            _exit(::unshare(CLONE_NEWNS) == 0 &&
                          ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
                      ? 0
                      : 1);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    // Child exit status 0 means every check passed; messages go to stderr.
    template <class Fn> static int run(Fn fn) {
        std::fflush(nullptr);
        pid_t pid = ::fork();
        if (pid == 0) {
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                _exit(99);
            int rc = fn();
            std::fflush(nullptr);
            _exit(rc);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
    }
};

// These cases run from mounts.sh, which exits 77 where no namespace can be made.
#define SKIP_WITHOUT_MOUNTS()                                                                                \
    do {                                                                                                     \
        if (!MountSandbox::required()) GTEST_SKIP() << "run by mounts.sh";                                   \
        if (!MountSandbox::available()) FAIL() << "no private mount namespace";                              \
    } while (0)

#define CHILD_CHECK(cond)                                                                                    \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            fprintf(stderr, "check failed at line %d: %s\n", __LINE__, #cond);                               \
            return __LINE__ % 90 + 1;                                                                        \
        }                                                                                                    \
    } while (0)

inline bool mount_tmpfs(const std::string& at, const char* opts) {
    std::filesystem::create_directories(at);
    return ::mount("vek-test", at.c_str(), "tmpfs", 0, opts) == 0;
}

// A read-only view of `src` at `at`.
inline bool mount_read_only(const std::string& src, const std::string& at) {
    std::filesystem::create_directories(at);
    return ::mount(src.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           ::mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}
