// The ports folder and the inbox, packages and installed ports.
#include "ports/ports.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "fileops/fsops.h"
#include "fsentry/fsentry.h"
#include "texts/texts.h"
#include "zip/extract.h"
#include "zip/zip.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sys/stat.h>

std::string first_folder(const char* env_value, std::initializer_list<const char*> candidates,
                         const char* fallback) {
    // A variable that is set wins without a check that it names a folder; the fallback isn't
    // checked either.
    if (env_value) return env_value;
    for (const char* c : candidates)
        if (is_folder(c)) return c;
    return fallback;
}

// The same rule for lists built at run time, such as those that depend on fstab.
std::string first_folder(const char* env_value, const std::vector<std::string>& candidates,
                         const std::string& fallback) {
    if (env_value) return env_value;
    for (const std::string& c : candidates)
        if (is_folder(c)) return c;
    return fallback;
}

bool fstab_mounts(const std::string& fstab, std::string_view mount_point) {
    auto text = read_file(fstab);
    if (!text) return false;
    std::size_t at = 0;
    while (at < text->size()) {
        std::size_t end = text->find('\n', at);
        // A last line without a newline runs to the end of the text; at then passes the size and
        // the loop ends.
        if (end == std::string::npos) end = text->size();
        std::string_view line(text->data() + at, end - at);
        at = end + 1;
        auto words = split_ws(line);
        // The second field of an fstab line is the mount point. It must match exactly, so
        // "/roms2/" doesn't count as "/roms2".
        if (words.size() >= 2 && !words[0].starts_with('#') && words[1] == mount_point) return true;
    }
    return false;
}

std::vector<std::string> ports_folder_candidates(const std::string& fstab) {
    // A second card mounted at /roms2 holds the games on those images.
    std::vector<std::string> out = {"/storage/roms/ports", "/userdata/roms/ports", "/mnt/mmc/ROMS/Ports",
                                    "/mnt/sdcard/ROMS/Ports"};
    // The position matters: first_folder stops at the first folder that exists, and /roms/ports
    // may exist beside /roms2/ports.
    if (fstab_mounts(fstab, "/roms2")) out.push_back("/roms2/ports");
    out.insert(out.end(), {"/roms/ports", "/storage/roms/Ports", "/data/roms/ports"});
    return out;
}

std::vector<std::string> ports_inbox_candidates(const std::string& fstab) {
    std::vector<std::string> out = {"/storage/roms/portsgamer", "/userdata/roms/portsgamer",
                                    "/mnt/mmc/ROMS/portsgamer", "/mnt/sdcard/ROMS/portsgamer"};
    if (fstab_mounts(fstab, "/roms2")) out.push_back("/roms2/portsgamer");
    // One of these inboxes lies inside a ports folder, which is why list_installed skips the name
    // "portsgamer" and reserved_port_item keeps it.
    out.insert(out.end(), {"/roms/portsgamer", "/storage/roms/ports/portsgamer", "/data/device/inbox"});
    return out;
}

std::string ports_folder() {
    return first_folder(std::getenv("VEK_PORTS"), ports_folder_candidates("/etc/fstab"), "/data/roms/ports");
}

std::string ports_inbox() {
    return first_folder(std::getenv("VEK_PORTS_INBOX"), ports_inbox_candidates("/etc/fstab"),
                        "/data/device/inbox");
}

bool safe_port_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The explicit length 3 makes the NUL part of the search set; without it the view would end
    // before the NUL.
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// Dot names and "portsgamer" are matched as prefixes, so "PortsGamer-old" is reserved too. The
// game list is matched whole or followed by a dot: "gamelist.xml.bak" is reserved, "gamelist.xml2"
// is not.
bool reserved_port_item(std::string_view name) {
    std::string low = to_lower_ascii(name);
    return low.starts_with(".") || low.starts_with("portsgamer") || low == "gamelist.xml" ||
           low.starts_with("gamelist.xml.");
}

std::vector<std::string> landing_names(const PortPackage& package) {
    // A spread package lands under its own top-level names; any other one is reduced to a folder,
    // a launcher and a picture named after the port.
    if (package.spread) return package.top_items;
    return {package.name, package.name + ".sh", package.name + ".png"};
}

namespace {
bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}
bool lower_ends_with(const std::string& s, std::string_view tail) {
    return ends_with(unicode_lower(s), tail);
}
} // namespace

// Works on names alone, so no archive has to be opened. The order of the names matters: the first
// fitting script and the first fitting picture win, and top_items keeps first-seen order.
std::expected<PortPackage, std::string> package_from_names(const std::string& zip_path,
                                                           const std::vector<std::string>& names) {
    // Points into names, which must stay unchanged until the script has been copied into pkg.
    const std::string* script = nullptr;
    for (const std::string& n : names)
        if (n.find('/') == std::string::npos && lower_ends_with(n, ".sh")) {
            script = &n;
            break;
        }
    // Only when no script lies at the top level is one inside a folder accepted.
    if (!script)
        for (const std::string& n : names)
            if (lower_ends_with(n, ".sh")) {
                script = &n;
                break;
            }
    if (!script) return std::unexpected(kNoScript);

    std::size_t slash = script->rfind('/');
    std::string name = slash == std::string::npos ? *script : script->substr(slash + 1);
    // Repeated endings all go: "Foo.sh.sh" becomes "Foo". A script called just ".sh" leaves an
    // empty name, which the check below rejects.
    while (ends_with(name, ".sh"))
        name.resize(name.size() - 3);
    if (!safe_port_name(name)) return std::unexpected(kInvalidPackageName);

    PortPackage pkg{zip_path, name, *script, std::nullopt};
    bool has_folder = false;
    for (const std::string& n : names) {
        auto rel = safe_relative_path(n);
        // Entries whose path can't be cleaned add nothing to the top-level names.
        if (!rel) continue;
        std::size_t cut = rel->find('/');
        std::string top = rel->substr(0, cut);
        // A folder shows itself either by something below it ("foo/data.bin") or by its own entry
        // ("foo/").
        if (cut != std::string::npos || n.ends_with('/')) has_folder = true;
        if (std::find(pkg.top_items.begin(), pkg.top_items.end(), top) == pkg.top_items.end())
            pkg.top_items.push_back(top);
    }
    // "Foo.sh" beside "foo/data.bin" is spread. "Foo/Foo.sh" is not, as the script is inside a
    // folder, nor is "Foo.sh" alone, as there is no folder.
    pkg.spread = script->find('/') == std::string::npos && has_folder;
    const std::string lname = unicode_lower(name);
    for (const std::string& n : names) {
        if (n.find('/') != std::string::npos) continue;
        std::string l = unicode_lower(n);
        if (!ends_with(l, ".png")) continue;
        // For a port named "Doom" both "doom-shot.png" and "Cover.png" fit; whichever comes first
        // in the archive is taken.
        if (l.find(lname) != std::string::npos || l.find("cover") != std::string::npos) {
            pkg.cover = n;
            break;
        }
    }
    return pkg;
}

std::expected<PortPackage, std::string> inspect_package(const std::string& zip_path) {
    auto zip = open_zip(zip_path);
    if (!zip) return std::unexpected(zip.error());
    std::vector<std::string> names;
    names.reserve(zip->entries.size());
    for (const ZipEntry& e : zip->entries)
        names.push_back(e.name);
    auto pkg = package_from_names(zip_path, names);
    // port.json is read only after the names have passed, because the lookup goes through
    // pkg->top_items. A package without one is still returned.
    if (pkg) read_package_info(*zip, *pkg);
    return pkg;
}

// An unreadable folder counts as 0 and an entry that can't be examined is left out, so the total
// can be lower than the real size but never stops the listing.
std::uint64_t folder_bytes(const std::string& path) {
    auto names = folder_names(path);
    if (!names) return 0;
    std::uint64_t total = 0;
    for (const std::string& n : *names) {
        std::string p = path + "/" + n;
        // lstat reports a link as a link: its own size is added and a linked folder isn't entered,
        // so links that form a loop can't recurse forever.
        struct stat sb{};
        if (::lstat(p.c_str(), &sb) != 0) continue;
        if (S_ISDIR(sb.st_mode))
            total += folder_bytes(p);
        else
            total += static_cast<std::uint64_t>(sb.st_size);
    }
    return total;
}

std::vector<InstalledPort> list_installed(const std::string& folder) {
    std::vector<InstalledPort> out;
    auto names = folder_names(folder);
    if (!names) return out;
    for (const std::string& n : *names) {
        std::string p = folder + "/" + n;
        struct stat sb{};
        // stat follows links here, unlike in folder_bytes, so a link to a folder is listed as a
        // port.
        if (::stat(p.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode)) continue;
        if (n.starts_with(".") || to_lower_ascii(n) == "portsgamer") continue;
        InstalledPort port{lossy_utf8(n), p, folder_bytes(p)};
        if (auto info = installed_port_info(p)) port.title = info->title;
        out.push_back(std::move(port));
    }
    // Lower-cased names are computed once per port and sorted with their indexes, instead of being
    // recomputed in each comparison. Names that differ only in case keep their folder order.
    std::vector<std::pair<std::string, std::size_t>> keys;
    keys.reserve(out.size());
    for (std::size_t i = 0; i < out.size(); ++i)
        keys.emplace_back(unicode_lower(out[i].name), i);
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<InstalledPort> sorted;
    sorted.reserve(out.size());
    // Each index occurs exactly once in keys, so no port is moved from twice.
    for (const auto& k : keys)
        sorted.push_back(std::move(out[k.second]));
    return sorted;
}

bool has_zip_extension(std::string_view name) {
    std::size_t dot = name.rfind('.');
    // A dot at position 0 means a hidden file without an extension, so ".zip" is refused.
    if (dot == std::string_view::npos || dot == 0 || name == "..") return false;
    return to_lower_ascii(name.substr(dot + 1)) == "zip";
}

std::vector<PortPackage> list_packages(const std::string& inbox) {
    std::vector<PortPackage> out;
    auto names = folder_names(inbox);
    if (!names) return out;
    for (const std::string& n : *names) {
        if (!has_zip_extension(n)) continue;
        auto pkg = inspect_package(inbox + "/" + n);
        // An archive that fails inspection is left out without a message; the others are still
        // listed.
        if (pkg) out.push_back(std::move(*pkg));
    }
    // This order is case-sensitive, unlike that of list_installed: "Zelda" comes before "abe".
    std::stable_sort(out.begin(), out.end(),
                     [](const PortPackage& a, const PortPackage& b) { return a.name < b.name; });
    return out;
}

void sweep_ports_folder(const std::string& folder) {
    auto names = folder_names(folder);
    if (!names) return;
    for (const std::string& n : *names) {
        bool temp_install = n.starts_with(".install-") && is_folder(folder + "/" + n);
        bool temp_list = n.starts_with("gamelist.xml") && n.find(".tmp-") != std::string::npos;
        if (!temp_install && !temp_list) continue;
        if (temp_list) {
            // gamelist.xml[.bak].tmp-<pid>: only when its writer is gone.
            long pid = std::atol(n.c_str() + n.rfind(".tmp-") + 5);
            // Signal 0 sends nothing and only asks whether the process exists. Any error but
            // ESRCH, such as EPERM for another user's process, means it may still be running, so
            // its file stays. The pid > 0 test matters because kill treats 0 and negative values
            // as process groups.
            if (pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)) continue;
        }
        (void)remove_path(folder + "/" + n);
    }
}

std::string shown_name(const PortPackage& pkg) {
    return pkg.info.title.empty() ? pkg.name : lossy_utf8(pkg.info.title);
}
std::string shown_name(const InstalledPort& port) {
    return port.title.empty() ? port.name : lossy_utf8(port.title);
}

// Both reasons can apply and are then joined into one text, the architecture first. An empty
// result means port_fit found nothing against the package.
std::string unfit_reason(const PortPackage& pkg, const SystemInfo& sys, bool zh) {
    PortFit fit = port_fit(pkg.info, sys);
    auto t = [zh](const Tr& tr) { return std::string(zh ? tr.zh : tr.en); };
    std::string out;
    if (!fit.arch_ok) {
        std::string archs;
        // Several machines are joined with a slash, as in "aarch64/x86_64".
        for (const std::string& a : pkg.info.arch)
            archs += (archs.empty() ? "" : "/") + lossy_utf8(a);
        out = t(tr::ports_built_for) + archs + t(tr::ports_machine_here) + sys.machine;
    }
    if (!fit.glibc_ok) {
        if (!out.empty()) out += zh ? "；" : "; ";
        out +=
            t(tr::ports_needs_glibc) + lossy_utf8(pkg.info.min_glibc) + t(tr::ports_glibc_here) + sys.glibc;
    }
    return out;
}
