/*
 * Holds off idle and sleep by way of systemd-inhibit, which keeps its lock for as long as the
 * command it runs, here a very long sleep. A filled slot means that a child was started and has
 * yet to be stopped and reaped, so the slot must be passed to every call.
 */
#include "state/keepawake.h"
#include "base/text.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

bool inhibitor_available() {
    struct stat st;
    return ::stat("/usr/bin/systemd-inhibit", &st) == 0 || ::stat("/bin/systemd-inhibit", &st) == 0;
}

bool set_keep_awake(std::optional<KeepAwake>& slot, bool on) {
    if (on) {
        if (slot) return true;
        if (!inhibitor_available()) return false;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // Standard input, output and error go to /dev/null, so the child neither reads the
        // program's input nor prints over its screen.
        for (int fd = 0; fd < 3; ++fd)
            posix_spawn_file_actions_addopen(&fa, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
        const char* argv[] = {"systemd-inhibit",
                              "--what=idle:sleep",
                              "--mode=block",
                              "--who=VEK Files",
                              "--why=VEK Files keeps the device awake",
                              "sleep",
                              "2147483647",
                              nullptr};
        pid_t pid;
        int rc = posix_spawnp(&pid, "systemd-inhibit", &fa, nullptr, const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&fa);
        // posix_spawnp returns the error number itself. The slot stays empty, so a later call can
        // try again.
        if (rc != 0) return false;
        KeepAwake k;
        k.pid = pid;
#ifdef SYS_pidfd_open
        // A pidfd keeps naming this very process even if its number is reused. It is -1 when the
        // kernel refuses, and stopping then goes by pid.
        k.pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#endif
        slot = k;
        return true;
    }
    if (slot) {
        bool sent = false;
#ifdef SYS_pidfd_send_signal
        if (slot->pidfd >= 0) sent = ::syscall(SYS_pidfd_send_signal, slot->pidfd, SIGKILL, nullptr, 0) == 0;
#endif
        if (!sent) ::kill(slot->pid, SIGKILL);
        int status;
        // Reaps the child so that no zombie remains, and waits again when a signal interrupts the
        // call.
        while (::waitpid(slot->pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (slot->pidfd >= 0) ::close(slot->pidfd);
        slot.reset();
    }
    return false;
}
