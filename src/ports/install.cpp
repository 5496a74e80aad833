// Installing a package into the ports folder and moving an installed port into
// the recycle bin.
#include "base/error.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "fileops/fsops.h"
#include "fsentry/fsentry.h"
#include "ports/ports.h"
#include "zip/extract.h"
#include "zip/zip.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <sys/stat.h>

namespace {
// stat follows links, so a link to a regular file counts, while a dangling link does not.
bool is_regular(const std::string& path) {
    struct stat sb{};
    return ::stat(path.c_str(), &sb) == 0 && S_ISREG(sb.st_mode);
}
// A dangling link counts as absent here, unlike with lstat.
bool exists_following(const std::string& path) {
    struct stat sb{};
    return ::stat(path.c_str(), &sb) == 0;
}

struct Walked {
    std::string path;
    bool folder = false;
};

// Depth-first walk: entries of a folder in listing order, then the folder put
// on the stack last. `visit` returns true to stop.
template <class Fn> void walk(const std::string& root, Fn&& visit) {
    // An explicit stack replaces recursion. The root itself is not passed to `visit`, and a folder
    // that cannot be listed is skipped without ending the walk.
    std::vector<std::string> stack{root};
    while (!stack.empty()) {
        std::string dir = std::move(stack.back());
        stack.pop_back();
        auto names = folder_names(dir);
        if (!names) continue;
        for (const std::string& n : *names) {
            std::string p = dir + "/" + n;
            bool folder = is_folder(p);
            if (folder) stack.push_back(p);
            if (visit(Walked{p, folder})) return;
        }
    }
}

// "[\"a\", \"b\"]" with quotes and backslashes escaped and control characters as \xNN.
std::string quoted_list(const std::vector<std::string>& paths) {
    std::string out = "[";
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i) out += ", ";
        out += '"';
        for (char c : lossy_utf8(paths[i])) {
            // Where char is signed, bytes from 0x80 up are negative and would pass the test for
            // control characters; the cast prevents that.
            auto u = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                out += '\\';
                out += c;
            } else if (u < 0x20 || u == 0x7f) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\x%02x", u);
                out += buf;
            } else {
                out += c;
            }
        }
        out += '"';
    }
    return out + "]";
}

// Repeats until no prefix is left: "././a.png" becomes "a.png".
std::string strip_dot_slash(std::string s) {
    while (s.starts_with("./"))
        s.erase(0, 2);
    return s;
}
} // namespace

// Unpacks into a staging folder, finds the launcher script, moves the content to the game folder,
// then places launcher and picture beside it and lists the port. The game list comes last, so an
// error there is returned with the files already in place. On success the result is the game
// folder's path.
std::expected<std::string, std::string> install_package(const PortPackage& package,
                                                        const std::string& folder) {
    // The name becomes part of paths that are created and removed below, so it is checked before
    // the first one is built.
    if (!safe_port_name(package.name)) return std::unexpected(kInvalidPackageName);
    auto archive = open_zip(package.zip_path);
    if (!archive) return std::unexpected(archive.error());

    // Staging inside the ports folder lets the later steps use plain renames, which do not work
    // across file systems.
    const std::string temp = folder + "/.install-" + package.name;
    const std::string target = folder + "/" + package.name;
    const std::string launcher = target + ".sh";
    const std::string picture = target + ".png";

    // Clears what an earlier run that ended early left behind, so its files do not mix with this
    // archive's.
    if (exists_no_follow(temp)) (void)remove_path(temp);
    if (auto r = make_dirs(temp); !r) return std::unexpected(r.error());
    auto n = extract_zip(*archive, temp, [] { return false; });
    if (!n) return std::unexpected(n.error());
    if (*n == 0) {
        (void)remove_path(temp);
        return std::unexpected(kArchiveEmpty);
    }

    // The launcher: the script named after the package, else the first one met.
    const std::string wanted = unicode_lower(package.name) + ".sh";
    std::optional<std::string> exact, fallback;
    // An exact match ends the walk at once, while the first other script is only remembered. For
    // package "Foo", meeting "setup.sh" and then "FOO.SH" selects the latter, because both sides
    // are lowercased.
    walk(temp, [&](const Walked& w) {
        if (w.folder) return false;
        std::string lower = unicode_lower(last_component(w.path));
        if (!lower.ends_with(".sh")) return false;
        if (lower == wanted) {
            exact = w.path;
            return true;
        }
        if (!fallback) fallback = w.path;
        return false;
    });
    std::optional<std::string> script = exact ? exact : fallback;
    if (!script) {
        // The listing must be collected before the staging folder is removed; it goes into the
        // error to show what was unpacked.
        std::vector<std::string> all;
        walk(temp, [&](const Walked& w) {
            all.push_back(w.path);
            return false;
        });
        (void)remove_path(temp);
        return std::unexpected(std::string(kNoScript) + " (" + quoted_list(all) + ", unpacked " +
                               std::to_string(*n) + ")");
    }

    // The + 1 skips the slash after temp. "Foo/run.sh" gives first = "Foo"; a top-level "run.sh"
    // has no slash, so find returns npos and first is the whole name.
    const std::string rel = script->substr(temp.size() + 1);
    const std::string first = rel.substr(0, rel.find('/'));
    if (unicode_lower(first).ends_with(".sh")) {
        // The script lies at the archive's top level: everything goes into the game folder.
        if (auto r = make_dirs(target); !r) return std::unexpected(r.error());
        auto names = folder_names(temp);
        if (!names) return std::unexpected(names.error());
        for (const std::string& e : *names)
            (void)::rename((temp + "/" + e).c_str(), (target + "/" + e).c_str());
    } else if (is_folder(temp + "/" + first)) {
        // The top folder holding the script becomes the game folder.
        (void)remove_path(target);
        // The old game folder is removed beforehand because rename cannot replace a directory that
        // is not empty.
        if (::rename((temp + "/" + first).c_str(), target.c_str()) != 0)
            return std::unexpected(last_os_error());
    }

    // Leftovers beside the top folder join the game folder unless taken there.
    if (auto names = folder_names(temp)) {
        for (const std::string& e : *names) {
            std::string src = temp + "/" + e, dst = target + "/" + e;
            // What the game folder already holds wins over a leftover of the same name.
            if (src == dst || exists_following(dst)) continue;
            (void)::rename(src.c_str(), dst.c_str());
        }
    }

    // An existing launcher is never replaced.
    if (is_regular(*script)) (void)rename_no_replace(*script, launcher);
    // Normally the script has moved along with its folder by now. With "Foo/run.sh" in package
    // "Foo" it lies at target + "/run.sh" and is renamed to "Foo.sh" beside the folder. If a
    // launcher was there before, the script stays inside the game folder.
    if (!is_regular(launcher))
        (void)::rename((target + "/" + last_component(*script)).c_str(), launcher.c_str());

    if (package.cover) {
        // The cover path is taken relative to the game folder, so this has to follow the moves
        // above. An existing picture is kept, and a failed copy does not fail the install.
        std::string source = target + "/" + strip_dot_slash(*package.cover);
        if (is_regular(source) && !exists_no_follow(picture)) (void)copy_entry(source, picture, never_cancel);
    }

    (void)remove_path(temp);
    if (auto r = add_game_entry(folder, package.name); !r) return std::unexpected(r.error());
    return target;
}

// Moves the folder, launcher and picture into one batch folder in the bin, then drops the list
// entries. An error returns at once: pieces already moved stay in the batch, and the entry is
// still listed if a move failed. Success returns the batch path.
std::expected<std::string, std::string> uninstall_port(const std::string& name, const std::string& folder,
                                                       const std::string& trash_root,
                                                       std::int64_t now_seconds) {
    if (!safe_port_name(name)) return std::unexpected(kInvalidPackageName);
    const std::string port = folder + "/" + name;
    if (auto r = make_dirs(trash_root); !r) return std::unexpected(r.error());
    // Name and time form the batch name: "Foo" at 1700 gives "Foo-1700". Negative times are
    // clamped to 0.
    const std::string batch =
        trash_root + "/" + name + "-" + std::to_string(now_seconds < 0 ? 0 : now_seconds);
    if (auto r = make_dirs(batch); !r) return std::unexpected(r.error());

    if (is_folder(port))
        if (auto r = move_entry(port, batch + "/" + name, never_cancel); !r)
            return std::unexpected(r.error());
    // The launcher and the picture move like the folder: a bin on another
    // volume must not leave them behind.
    for (const std::string& file : {name + ".sh", name + ".png"}) {
        std::string p = folder + "/" + file;
        // A port without a launcher or picture is no error; the absent file is skipped.
        if (!is_regular(p)) continue;
        if (auto r = move_entry(p, batch + "/" + file, never_cancel); !r) return std::unexpected(r.error());
    }
    if (auto r = remove_game_entries(folder, name); !r) return std::unexpected(r.error());
    return batch;
}

std::expected<std::string, std::string> uninstall_port(const std::string& name, const std::string& folder,
                                                       const std::string& trash_root) {
    using namespace std::chrono;
    // Whole seconds since the epoch; the other overload takes the time as an argument, so a caller
    // can fix the batch name.
    std::int64_t now = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
    return uninstall_port(name, folder, trash_root, now);
}
