// "Mount SMB share": the read-only CIFS mount through the system's mount
#include "screens/views.h"
// command, and the listing of the mounted share.
#include "base/text.h"
#include "browser/browser.h"
#include "ftp/ftp.h"
#include "screens/list.h"
#include "screens/smb.h"
#include "state/settings.h"
#include "state/state.h"
#include "texts/texts.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Inherited by the spawned mount command, apart from the password variables that run_mount filters
// out.
extern char** environ;

namespace {
// Creates path and its missing parents (0777 before the umask).
bool make_folders(const std::string& path) {
    // The search starts at index 1, so a leading "/" makes no empty part: "/a/b" gives "/a", then
    // "/a/b" once find returns npos. Parts that exist already are accepted; the stat at the end
    // rejects a last part that is a plain file, and an empty path.
    std::string part;
    std::size_t at = 0;
    while (at != std::string::npos) {
        at = path.find('/', at + 1);
        part = path.substr(0, at);
        if (part.empty()) continue;
        if (::mkdir(part.c_str(), 0777) < 0 && errno != EEXIST) return false;
    }
    struct stat sb{};
    return ::stat(path.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
}

// When started is false, the pipes or the launch failed and err is empty; started without ok means
// mount ran and failed. smb_mount picks its toast by this difference.
struct MountRun {
    bool started = false;
    bool ok = false;
    std::string err; // standard error
};

// Runs mount with the password in PASSWD, where no other process can read it
// from the command line and no "," in it can add options.
MountRun run_mount(const std::vector<std::string>& args, const std::string& password) {
    MountRun out;
    int errp[2], outp[2];
    // O_CLOEXEC keeps the pipe ends themselves out of the child; the dup2 copies on 1 and 2 do not
    // carry the flag and stay open there.
    if (::pipe2(errp, O_CLOEXEC) < 0) return out;
    if (::pipe2(outp, O_CLOEXEC) < 0) {
        ::close(errp[0]);
        ::close(errp[1]);
        return out;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, outp[1], 1);
    posix_spawn_file_actions_adddup2(&fa, errp[1], 2);

    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view v(*e);
        // Inherited password variables are dropped so that the child sees only the one added
        // below.
        if (v.starts_with("PASSWD=") || v.starts_with("PASSWD_FD=") || v.starts_with("PASSWD_FILE="))
            continue;
        env.emplace_back(v);
    }
    env.push_back("PASSWD=" + password);
    // Pointers are taken once env is complete: a growing vector may move its strings and leave
    // earlier pointers dangling.
    std::vector<char*> envp, argv;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> a = args;
    for (std::string& s : a)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "mount", &fa, nullptr, argv.data(), envp.data());
    // The parent's write ends must go after the spawn, or the reads below would never reach end of
    // file.
    posix_spawn_file_actions_destroy(&fa);
    ::close(errp[1]);
    ::close(outp[1]);
    // Cleared only after the spawn has returned, because envp points into these strings.
    for (std::string& e : env)
        std::fill(e.begin(), e.end(), '\0');
    if (rc != 0) {
        ::close(errp[0]);
        ::close(outp[0]);
        return out;
    }
    out.started = true;
    pollfd fds[2] = {{errp[0], POLLIN, 0}, {outp[0], POLLIN, 0}};
    int open_count = 2;
    char buf[4096];
    // Both pipes are drained until they close, although standard output is thrown away: a full
    // pipe would block mount, and this loop with it.
    while (open_count > 0) {
        int n = ::poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            // Error text beyond about 64 KiB is still read, but no longer kept.
            ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                ::close(fds[i].fd);
                // poll ignores negative descriptors, so the closed pipe cannot wake it again.
                fds[i].fd = -1;
                --open_count;
            } else if (i == 0 && out.err.size() < 64 * 1024) {
                out.err.append(buf, static_cast<std::size_t>(r));
            }
        }
    }
    for (pollfd& p : fds)
        if (p.fd >= 0) ::close(p.fd);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    out.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return out;
}

// The mount error as one line: its lines joined by spaces.
std::string one_line(std::string_view text) {
    std::string out;
    for (char c : text)
        out += c == '\n' || c == '\r' || c == '\t' ? ' ' : c;
    return trim(out);
}
} // namespace

void smb_mount(AppState& st, const std::string& typed_share, const std::string& user,
               const std::string& password) {
    std::string share = smb_share_text(typed_share);
    st.screen = Screen::ListScreen;
    if (!smb_share_valid(share)) {
        set_toast(st, S(st, tr::smb_bad_share));
        return;
    }
    // Mount options are separated by "," and set by "=": a user name holding either could add
    // options of its own.
    if (!smb_user_valid(user)) {
        set_toast(st, S(st, tr::smb_bad_user));
        return;
    }
    // Share and user have passed their checks by now, so refused input creates no folder.
    std::string point = ensure_config_dir() + "/mnt/" + smb_mount_point_name(share);
    if (!make_folders(point)) {
        set_toast(st, S(st, tr::smb_no_mount_point));
        return;
    }
    MountRun r = run_mount({"mount", "-t", "cifs", share, point, "-o", smb_mount_options(user)}, password);
    st.screen = Screen::ListScreen;
    if (!r.started) {
        set_toast(st, S(st, tr::smb_no_mount_command));
        return;
    }
    if (!r.ok) {
        set_toast(st, S(st, tr::smb_mount_failed) + ": " + one_line(lossy_utf8(r.err)));
        return;
    }
    enter_folder(st, point);
    set_toast(st, S(st, tr::smb_mounted) + " " + share);
}
