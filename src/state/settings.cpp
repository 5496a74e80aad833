/*
 * Finds the configuration folder and reads and writes two text files: the settings as key=value
 * lines and the bookmarks as one path per line. Each location function takes the environment as a
 * parameter, with an overload that reads it from the process. Reading is lenient, falling back to
 * defaults or skipping lines, while saving settings reports its error to the caller.
 */
#include "state/settings.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "fsentry/fsentry.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// False for an unset variable as well as for one whose bytes are not UTF-8, so config_dir moves on
// to its next choice in both cases.
bool valid(const std::optional<std::string>& v) {
    return v && valid_utf8(*v);
}
} // namespace

std::string config_dir(const ConfigEnv& env) {
    if (valid(env.save_dir)) return *env.save_dir;
    if (valid(env.home)) return join_path(*env.home, ".config/vek-files");
    return ".";
}
std::string config_dir() {
    return config_dir(ConfigEnv::from_process());
}

std::string ensure_config_dir(const ConfigEnv& env) {
    std::string d = config_dir(env);
    // Without a usable variable the folder is the working directory, which needs no creating.
    if (valid(env.save_dir) || valid(env.home)) (void)make_dirs(d); // a failure shows in the writes into it
    return d;
}
std::string ensure_config_dir() {
    return ensure_config_dir(ConfigEnv::from_process());
}

std::string bookmarks_location(const ConfigEnv& env) {
    // This folder is not created here; save_bookmarks creates the parent of its path before
    // writing.
    if (env.save_dir) return join_path(*env.save_dir, "bookmarks.txt");
    if (env.home) {
        std::string d = join_path(*env.home, ".config/vek-files");
        (void)make_dirs(d); // a failure shows in the write
        return join_path(d, "bookmarks.txt");
    }
    // The fallback lies in the working directory, so the file name carries the program's name.
    return "vek-files-bookmarks.txt";
}
std::string bookmarks_location() {
    return bookmarks_location(ConfigEnv::from_process());
}

namespace {
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t i = 0;
    // With <= the loop also runs once at the very end: "a\n" gives "a" and an empty line, and an
    // empty text gives one empty line. Both callers skip empty lines.
    while (i <= text.size()) {
        std::size_t n = text.find('\n', i);
        if (n == std::string::npos) n = text.size();
        std::string line = text.substr(i, n - i);
        // Files edited with Windows line endings read the same as others.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        i = n + 1;
    }
    return lines;
}
} // namespace

// Starts from the defaults, so a key that is missing keeps its default and an unknown one is
// ignored. When a key is repeated, the last line wins.
Settings parse_settings(const std::string& text) {
    Settings s;
    for (const std::string& line : split_lines(text)) {
        // Only the first equals sign divides the line, so a share_root may contain others.
        std::size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = trim(line.substr(0, eq)), val = trim(line.substr(eq + 1));
        // Any value but 1 turns a switch off, even one that is on by default.
        bool b = val == "1";
        if (key == "dirs_first")
            s.dirs_first = b;
        else if (key == "detail")
            s.detail = b;
        else if (key == "confirm_delete")
            s.confirm_delete = b;
        else if (key == "use_trash")
            s.use_trash = b;
        else if (key == "no_sleep")
            s.no_sleep = b;
        else if (key == "swap_ab")
            s.swap_ab = b;
        else if (key == "swap_xy")
            s.swap_xy = b;
        else if (key == "open_share")
            s.open_share = b;
        else if (key == "share_root")
            s.share_root = val;
        else if (key == "font_size") {
            std::string v = val;
            if (!v.empty() && v[0] == '+') v.erase(0, 1);
            unsigned n = 0;
            bool ok = !v.empty();
            for (char c : v) {
                // Checking n before it is multiplied keeps it at 2559 at most, so a long row of
                // digits cannot overflow; it is rejected instead.
                if (c < '0' || c > '9' || n > 255)
                    ok = false;
                else
                    n = n * 10 + static_cast<unsigned>(c - '0');
            }
            // Unreadable or oversized values give the default 1, other large ones the maximum 2:
            // "+2" gives 2, "7" gives 2, while "256", "-1" and an empty value give 1.
            if (!ok || n > 255)
                s.font_size = 1;
            else
                s.font_size = static_cast<std::uint8_t>(n > 2 ? 2 : n);
        }
    }
    return s;
}

// The keys and the 1/0 values must match what parse_settings reads, or a setting is lost at the
// next load.
std::string serialize_settings(const Settings& s) {
    auto b = [](bool v) { return v ? "1" : "0"; };
    return std::string("dirs_first=") + b(s.dirs_first) + "\ndetail=" + b(s.detail) +
           "\nconfirm_delete=" + b(s.confirm_delete) + "\nuse_trash=" + b(s.use_trash) +
           "\nshare_root=" + s.share_root + "\nno_sleep=" + b(s.no_sleep) +
           "\nfont_size=" + std::to_string(s.font_size) + "\nswap_ab=" + b(s.swap_ab) +
           "\nswap_xy=" + b(s.swap_xy) + "\nopen_share=" + b(s.open_share) + "\n";
}

Settings load_settings(const std::string& dir) {
    auto text = read_file(join_path(dir, "settings.conf"));
    return text ? parse_settings(*text) : Settings{};
}
Settings load_settings() {
    return load_settings(config_dir());
}

std::optional<std::string> save_settings(const Settings& s, const std::string& dir) {
    // The folder may not exist on a first run, so it is created before the write. The result is
    // the error text, or nullopt on success.
    if (auto r = make_dirs(dir); !r) return r.error();
    if (auto r = write_file_atomic(join_path(dir, "settings.conf"), serialize_settings(s)); !r)
        return r.error();
    return std::nullopt;
}
std::optional<std::string> save_settings(const Settings& s) {
    return save_settings(s, config_dir());
}

std::vector<std::string> load_bookmarks(const std::string& path) {
    std::vector<std::string> out;
    auto text = read_file(path);
    if (!text) return out;
    for (const std::string& line : split_lines(*text)) {
        std::string t = trim(line);
        // A bookmark whose folder is not there at the moment is left out of the list. As
        // save_bookmarks writes just the list it is given, saving this one drops the entry from
        // the file too.
        if (!t.empty() && is_folder(t)) out.push_back(t);
    }
    return out;
}

void save_bookmarks(const std::vector<std::string>& bookmarks, const std::string& path) {
    std::string text;
    for (std::size_t i = 0; i < bookmarks.size(); ++i) {
        // The newline goes between entries, with none after the last.
        if (i) text += "\n";
        text += bookmarks[i];
    }
    std::string parent = parent_path(path);
    if (!parent.empty()) (void)make_dirs(parent); // a failure shows in the write
    // The bookmarks stay in memory for the session; a failed save is not reported.
    (void)write_file_atomic(path, text);
}
