// Installing a package into the ports folder and moving an installed port into
// the recycle bin.
#include "base/error.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "fileops/fsops.h"
#include "fileops/trash.h"
#include "fsentry/fsentry.h"
#include "ports/ports.h"
#include "zip/extract.h"
#include "zip/zip.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <sys/stat.h>

namespace {
bool is_regular(const std::string& path) {
    struct stat sb{};
    return ::stat(path.c_str(), &sb) == 0 && S_ISREG(sb.st_mode);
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

std::string strip_dot_slash(std::string s) {
    while (s.starts_with("./"))
        s.erase(0, 2);
    return s;
}

// Where the unpacked entries go: renames, and the old entries in their way.
struct Placement {
    std::vector<std::pair<std::string, std::string>> renames; // from, to
    std::vector<std::string> to_bin;
    std::string make_first; // a folder made once the bin has taken what was in its way
};

// src replaces dst. Two folders merge entry by entry, so files the package
// does not carry stay; a file where a folder goes (or the other way) sends
// the old one to the bin; a file replaces a file by a rename.
void plan_place(const std::string& src, const std::string& dst, Placement& p) {
    struct stat s{}, d{};
    if (::lstat(src.c_str(), &s) != 0) return;
    if (::lstat(dst.c_str(), &d) != 0) {
        p.renames.emplace_back(src, dst);
        return;
    }
    bool src_dir = S_ISDIR(s.st_mode);
    bool dst_dir = S_ISDIR(d.st_mode) || (S_ISLNK(d.st_mode) && is_folder(dst));
    if (src_dir && dst_dir) {
        if (auto names = folder_names(src))
            for (const std::string& n : *names)
                plan_place(src + "/" + n, dst + "/" + n, p);
        return;
    }
    if (src_dir || dst_dir) p.to_bin.push_back(dst);
    p.renames.emplace_back(src, dst);
}

std::expected<void, std::string> carry_out(const Placement& p, const std::string& bin_root) {
    if (!p.to_bin.empty())
        if (auto r = move_to_trash(p.to_bin, bin_root); !r) return std::unexpected(r.error().error);
    if (!p.make_first.empty())
        if (auto r = make_dirs(p.make_first); !r) return std::unexpected(r.error());
    for (const auto& [from, to] : p.renames) {
        if (::rename(from.c_str(), to.c_str()) == 0) continue;
        int err = errno;
        // A folder of the player's that is a link to another volume.
        if (err != EXDEV) return std::unexpected(os_error(err));
        if (auto r = copy_entry(from, to, never_cancel); !r) return std::unexpected(r.error());
    }
    return {};
}

// The inode of the entry at path, 0 when there is none.
ino_t inode_of(const std::string& path) {
    struct stat sb{};
    return ::lstat(path.c_str(), &sb) == 0 ? sb.st_ino : 0;
}

// The items the installed port's port.json lists that the package no longer
// carries at its top level; a name the package carries in another case is
// the same entry on a card, so it stays.
std::vector<std::string> retired_items(const PortPackage& package, const std::vector<std::string>& top,
                                       const std::string& folder) {
    std::vector<std::string> homes;
    if (!package.info_folder.empty()) homes.push_back(package.info_folder);
    for (const std::string& item : top)
        if (item != package.info_folder) homes.push_back(item);
    std::optional<PortInfo> old;
    for (const std::string& home : homes) {
        if (safe_port_name(home) && is_folder(folder + "/" + home))
            old = installed_port_info(folder + "/" + home);
        if (old) break;
    }
    std::vector<std::string> out;
    if (!old) return out;
    std::vector<std::string> carried;
    carried.reserve(top.size());
    for (const std::string& item : top)
        carried.push_back(unicode_lower(item));
    for (const std::string& item : old->items) {
        if (!safe_port_name(item) || reserved_port_item(item)) continue;
        if (std::find(carried.begin(), carried.end(), unicode_lower(item)) != carried.end()) continue;
        if (std::find(out.begin(), out.end(), item) != out.end()) continue;
        if (exists_no_follow(folder + "/" + item)) out.push_back(item);
    }
    return out;
}

// Removes the temporary folder unless released.
struct TempGuard {
    std::string path;
    ~TempGuard() {
        if (!path.empty()) (void)remove_path(path); // best effort: the result is already decided
    }
};
} // namespace

std::expected<std::string, std::string> install_package(const PortPackage& package,
                                                        const std::string& folder) {
    return install_package(package, folder, InstallOptions{});
}

std::expected<std::string, std::string> install_package(const PortPackage& package, const std::string& folder,
                                                        const InstallOptions& options) {
    if (!safe_port_name(package.name)) return std::unexpected(kInvalidPackageName);
    for (const std::string& n : landing_names(package))
        if (reserved_port_item(n)) return std::unexpected(std::string(kReservedName) + ": " + n);
    auto archive = open_zip(package.zip_path);
    if (!archive) return std::unexpected(archive.error());
    const std::string bin_root = options.trash_root.empty() ? trash_root() : options.trash_root;

    const std::string temp = folder + "/.install-" + package.name;
    const std::string target = folder + "/" + package.name;
    const std::string launcher = target + ".sh";
    const std::string picture = target + ".png";

    // The game-list entries' files as they were, to tell one the package brings.
    std::vector<std::pair<std::string, ino_t>> old_infos;
    for (const std::string& item : package.top_items)
        if (safe_port_name(item))
            old_infos.emplace_back(item, inode_of(folder + "/" + item + "/gameinfo.xml"));
    old_infos.emplace_back(package.name, inode_of(target + "/gameinfo.xml"));

    if (exists_no_follow(temp)) (void)remove_path(temp); // an interrupted install's leftover, best effort
    if (auto r = make_dirs(temp); !r) return std::unexpected(r.error());
    TempGuard guard{temp};
    ExtractExtras extras;
    extras.bytes_done = options.bytes_done;
    extras.files_done = options.files_done;
    auto n =
        extract_zip(*archive, temp, options.cancel ? options.cancel : CancelCheck(never_cancel), &extras);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return std::unexpected(kArchiveEmpty);

    // The launcher: the script named after the package, else the first one met.
    const std::string wanted = unicode_lower(package.name) + ".sh";
    std::optional<std::string> exact, fallback;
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
        std::vector<std::string> all;
        walk(temp, [&](const Walked& w) {
            all.push_back(w.path);
            return false;
        });
        return std::unexpected(std::string(kNoScript) + " (" + quoted_list(all) + ", unpacked " +
                               std::to_string(*n) + ")");
    }
    if (options.cancel && options.cancel()) return std::unexpected(kCancelled);

    const std::string rel = script->substr(temp.size() + 1);
    const std::string first = rel.substr(0, rel.find('/'));
    auto top = folder_names(temp);
    if (!top) return std::unexpected(top.error());
    Placement plan;
    std::string result = target;
    std::vector<std::string> retired; // launchers of the installed version this one no longer carries
    if (package.spread) {
        // Each top-level item lands in the ports folder under its own name.
        for (const std::string& e : *top)
            plan_place(temp + "/" + e, folder + "/" + e, plan);
        // What the installed version owned and this one no longer carries
        // (an old launcher, a renamed folder) goes to the bin.
        for (const std::string& item : retired_items(package, *top, folder)) {
            plan.to_bin.push_back(folder + "/" + item);
            if (unicode_lower(item).ends_with(".sh")) retired.push_back(item.substr(0, item.size() - 3));
        }
        result = folder + "/" + first;
        for (const std::string& e : package.top_items)
            if (is_folder(temp + "/" + e)) {
                result = folder + "/" + e;
                break;
            }
        if (!package.info_folder.empty()) result = folder + "/" + package.info_folder;
    } else if (unicode_lower(first).ends_with(".sh")) {
        // A script with loose files: all of them go into the game folder.
        struct stat sb{};
        if (::lstat(target.c_str(), &sb) == 0 && !is_folder(target)) plan.to_bin.push_back(target);
        plan.make_first = target;
        for (const std::string& e : *top)
            plan_place(temp + "/" + e, target + "/" + e, plan);
    } else {
        // The top folder holding the script becomes the game folder; what lies
        // beside it joins it unless the folder has its own.
        if (is_folder(temp + "/" + first)) plan_place(temp + "/" + first, target, plan);
        for (const std::string& e : *top)
            if (e != first && !exists_no_follow(temp + "/" + first + "/" + e))
                plan_place(temp + "/" + e, target + "/" + e, plan);
    }
    if (options.cancel && options.cancel()) return std::unexpected(kCancelled);
    if (auto r = carry_out(plan, bin_root); !r) return std::unexpected(r.error());

    if (!package.spread) {
        // The launcher: the script directly in the game folder replaces the old one.
        std::string rel_in_game = unicode_lower(first).ends_with(".sh") ? rel : rel.substr(first.size() + 1);
        if (rel_in_game.find('/') == std::string::npos) {
            Placement l;
            plan_place(target + "/" + rel_in_game, launcher, l);
            if (auto r = carry_out(l, bin_root); !r) return std::unexpected(r.error());
        }
        if (package.cover) {
            std::string source = target + "/" + strip_dot_slash(*package.cover);
            if (is_regular(source)) {
                if (is_folder(picture))
                    if (auto r = move_to_trash({picture}, bin_root); !r)
                        return std::unexpected(r.error().error);
                // The picture is optional: the port runs without it.
                (void)copy_entry(source, picture, never_cancel);
            }
        }
    }

    // A launcher packed without its x bits still starts: readable means runnable.
    const std::string run = package.spread ? folder + "/" + first : launcher;
    struct stat sb{};
    if (::lstat(run.c_str(), &sb) == 0 && S_ISREG(sb.st_mode) && !(sb.st_mode & 0111))
        (void)::chmod(run.c_str(), (sb.st_mode & 0777) | ((sb.st_mode & 0444) >> 2));

    // The port is in place: the guard takes what is left of the temporary folder.
    // The package's own entry when it brings one; it also replaces the entry
    // an earlier version left, so an upgrade shows the new details.
    std::string block = game_entry_block(package.name);
    const std::string own = package.spread ? last_component(result) : package.name;
    const std::string info_path = folder + "/" + own + "/gameinfo.xml";
    // Written by this install (a new file), not one an earlier version left.
    bool carried = inode_of(info_path) != 0;
    for (const auto& [item, ino] : old_infos)
        if (item == own && ino == inode_of(info_path)) carried = false;
    bool own_block = false;
    if (auto info = read_file(info_path); info && valid_utf8(*info))
        if (auto b = gameinfo_block(*info, own, folder)) {
            block = std::move(*b);
            own_block = carried;
        }
    if (auto r = add_game_block(folder, package.name, block, own_block, retired); !r)
        return std::unexpected(r.error());
    return result;
}

std::vector<std::string> owned_items(const std::string& name, const std::string& folder) {
    std::vector<std::string> out;
    auto add = [&](const std::string& item) {
        if (!safe_port_name(item) || reserved_port_item(item)) return;
        if (std::find(out.begin(), out.end(), item) != out.end()) return;
        if (exists_no_follow(folder + "/" + item)) out.push_back(item);
    };
    add(name);
    if (auto info = installed_port_info(folder + "/" + name))
        for (const std::string& item : info->items)
            add(item);
    add(name + ".sh");
    add(name + ".png");
    return out;
}

std::expected<std::vector<std::string>, std::string> uninstall_port_batches(const std::string& name,
                                                                            const std::string& folder,
                                                                            const std::string& trash_root,
                                                                            std::int64_t now_seconds) {
    return uninstall_port_batches(name, folder, trash_root, now_seconds, UninstallOptions{});
}

std::expected<std::vector<std::string>, std::string>
uninstall_port_batches(const std::string& name, const std::string& folder, const std::string& trash_root,
                       std::int64_t now_seconds, const UninstallOptions& options) {
    if (!safe_port_name(name)) return std::unexpected(kInvalidPackageName);
    if (options.cancel && options.cancel()) return std::unexpected(kCancelled);
    std::vector<std::string> items = owned_items(name, folder);
    // The game-list entries of its launchers go with it, in a file of their own.
    std::vector<std::string> listed{name};
    for (const std::string& item : items)
        if (item.ends_with(".sh") && item.size() > 3) listed.push_back(item.substr(0, item.size() - 3));
    std::vector<std::string> paths;
    paths.reserve(items.size());
    for (const std::string& item : items)
        paths.push_back(folder + "/" + item);
    auto list = read_file(folder + "/gamelist.xml");
    std::string entry_file, kept;
    if (list && valid_utf8(*list)) {
        kept = *list;
        std::string removed;
        for (const std::string& n : listed) {
            removed += game_blocks_of(kept, n);
            kept = game_list_without(kept, n);
        }
        if (!removed.empty()) {
            entry_file = folder + "/" + std::string(kPendingEntryPrefix) + name + ".xml";
            if (auto w = write_file_atomic(entry_file, removed); !w) return std::unexpected(w.error());
            paths.push_back(entry_file);
        }
    }
    if (paths.empty()) {
        // Nothing left of it: an empty batch says so.
        const std::string batch = trash_for(folder, trash_root) + "/" + name + "-" +
                                  std::to_string(now_seconds < 0 ? 0 : now_seconds);
        if (auto r = make_dirs(batch); !r) return std::unexpected(r.error());
        return std::vector<std::string>{batch};
    }
    std::uint64_t bytes = 0;
    for (const std::string& p : paths)
        bytes += entry_bytes(p, never_cancel);
    if (options.bytes_total) options.bytes_total->store(bytes);
    if (options.items_total) options.items_total->store(paths.size());
    if (options.sized) options.sized->store(true);
    TrashOptions to{options.cancel, options.bytes_done, options.items_done, true};
    auto moved = move_to_trash_batches(paths, trash_root, now_seconds, to);
    if (!moved) {
        if (!entry_file.empty() && exists_no_follow(entry_file)) ::unlink(entry_file.c_str());
        return std::unexpected(moved.error().error);
    }
    if (!entry_file.empty())
        if (auto w = replace_game_list(folder, *list, kept); !w) return std::unexpected(w.error());
    return *moved;
}

std::expected<std::string, std::string> uninstall_port(const std::string& name, const std::string& folder,
                                                       const std::string& trash_root,
                                                       std::int64_t now_seconds) {
    auto r = uninstall_port_batches(name, folder, trash_root, now_seconds);
    if (!r) return std::unexpected(r.error());
    return r->front();
}

std::expected<std::string, std::string> uninstall_port(const std::string& name, const std::string& folder,
                                                       const std::string& trash_root) {
    using namespace std::chrono;
    // Whole seconds since the epoch; the other overload takes the time as an argument, so a caller
    // can fix the batch name.
    std::int64_t now = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
    return uninstall_port(name, folder, trash_root, now);
}
