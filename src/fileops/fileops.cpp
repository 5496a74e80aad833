/*
 * Turns typed names into new, renamed or numbered entries and builds the texts shown for entries
 * and finished jobs. A typed name first passes check_name, then the test of what the folder's file
 * system accepts, and only then reaches the disk. Failures come back as short fixed words such as
 * "exists" or as the system's own error text. Renaming relies on the no-replace and letter-case
 * helpers of fsops, and the properties panel draws its size and entry count from the capped walk
 * in folder_size.
 */
#include "fileops/fileops.h"
#include "base/error.h"
#include "base/files.h"
#include "base/format.h"
#include "base/paths.h"
#include "base/text.h"
#include "fileops/fsops.h"
#include "texts/texts.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Follows links, so a link whose target is gone counts as missing here; the calls made after this
// test still refuse to replace such a link.
bool exists_following(const std::string& path) {
    struct stat sb{};
    return ::stat(path.c_str(), &sb) == 0;
}

// ".ext" after the last dot that is not the first character; "" when none.
std::string extension_of(const std::string& name) {
    // The last dot of ".." is at index 1, so without this test its extension would come out as
    // ".". For other names: "a.tar.gz" gives ".gz", ".profile" gives "".
    if (name == "..") return "";
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return "";
    return name.substr(dot);
}

} // namespace

std::string folder_of(const std::string& path) {
    std::string p = parent_path(path);
    return p.empty() ? "/" : p;
}

std::expected<std::string, std::string> check_name(std::string_view typed, bool dots_invalid) {
    std::string name = trim(typed);
    if (name.empty()) return std::unexpected(std::string("empty name"));
    if (name.find('/') != std::string::npos) return std::unexpected(std::string("invalid name"));
    // Creation passes false here, because "." and ".." exist already and the creating step refuses
    // them; only a rename needs the explicit test.
    if (dots_invalid && (name == "." || name == "..")) return std::unexpected(std::string("invalid name"));
    return name;
}

namespace {
// The name the folder's file system (FAT, exFAT) refuses, as an error text.
std::optional<std::string> refused_in(const std::string& folder, const std::string& name) {
    if (name_allowed_on(dest_fs_kind(folder), name)) return std::nullopt;
    // The error text is always built in English, whatever language the caller shows.
    return name_refused_text(name, false);
}
} // namespace

std::expected<std::string, std::string> create_folder(const std::string& folder, std::string_view typed) {
    auto name = check_name(typed, false);
    if (!name) return name;
    if (auto e = refused_in(folder, *name)) return std::unexpected(*e);
    std::string path = join_path(folder, *name);
    if (::mkdir(path.c_str(), 0777) != 0) return std::unexpected(last_os_error());
    return path;
}

std::expected<std::string, std::string> create_file(const std::string& folder, std::string_view typed) {
    auto name = check_name(typed, false);
    if (!name) return name;
    if (auto e = refused_in(folder, *name)) return std::unexpected(*e);
    std::string path = join_path(folder, *name);
    if (exists_following(path)) return std::unexpected(std::string("exists"));
    // O_EXCL makes the kernel refuse a name taken since the test above, and also a dangling link,
    // which that test reports as missing.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return std::unexpected(last_os_error());
    ::close(fd);
    return path;
}

std::expected<std::string, std::string> rename_entry(const std::string& path, std::string_view typed) {
    auto name = check_name(typed, true);
    if (!name) return name;
    std::string target = join_path(folder_of(path), *name);
    // An unchanged name counts as success before the file system's name rules are asked, so
    // accepting the old name as it stands cannot fail on them.
    if (same_path(target, path)) return target;
    if (auto e = refused_in(folder_of(path), *name)) return std::unexpected(*e);
    // Must come before the "exists" test: where letter case is ignored, looking up the new
    // spelling finds the entry itself and the rename would be refused.
    if (is_case_only_change(path, target)) {
        if (auto r = rename_letter_case(path, target); !r) return std::unexpected(r.error());
        return target;
    }
    if (exists_following(target)) return std::unexpected(std::string("exists"));
    if (auto r = rename_no_replace(path, target); !r) return std::unexpected(r.error());
    return target;
}

// Works in two passes, old names to temporary names and then to final names, because a final name
// may still be held by another member. With "a 02" and "a 01" given in that order and the prefix
// "a", the two swap names, which no single pass could do.
std::expected<std::size_t, std::string> batch_rename(const std::vector<std::string>& paths,
                                                     std::string_view prefix_typed) {
    std::string prefix = trim(prefix_typed);
    if (prefix.empty()) return std::unexpected(std::string("empty prefix"));
    if (prefix.find('/') != std::string::npos) return std::unexpected(std::string("invalid prefix"));
    std::size_t n = paths.size();
    // Digits of the largest number, at least two: 7 paths give "01" to "07", 120 paths give "001"
    // to "120". The inner max keeps an empty list at one digit before the minimum applies.
    std::size_t w = std::max<std::size_t>(2, std::to_string(std::max<std::size_t>(n, 1)).size());

    struct Step {
        std::string from, temp, final_path;
    };
    std::vector<Step> steps;
    // Device and inode identify the members, so a final name is recognised as held by the group
    // even when its path is spelled differently.
    std::vector<std::pair<dev_t, ino_t>> members;
    for (const auto& p : paths) {
        struct stat sb{};
        if (::lstat(p.c_str(), &sb) == 0) members.push_back({sb.st_dev, sb.st_ino});
    }
    // The temporary names are chosen before any of them exists on disk, so those already handed
    // out must be remembered to keep two steps from getting the same one.
    std::vector<std::string> reserved;
    for (std::size_t i = 0; i < n; ++i) {
        // The extension keeps the entry's own bytes.
        std::string name = last_component(paths[i]);
        std::string num = std::to_string(i + 1);
        if (num.size() < w) num.insert(0, w - num.size(), '0');
        std::string final_name = prefix + " " + num + extension_of(name);
        // Every final name is checked before anything is renamed.
        if (final_name.size() > 255) return std::unexpected(os_error(ENAMETOOLONG));
        std::string folder = folder_of(paths[i]);
        if (auto e = refused_in(folder, final_name)) return std::unexpected(*e);
        std::string temp =
            unique_destination(folder, ".vek-rename-" + std::to_string(i), [&](const std::string& p) {
                return std::find(reserved.begin(), reserved.end(), p) != reserved.end();
            });
        reserved.push_back(temp);
        Step s{paths[i], temp, join_path(folder, final_name)};
        // A final name held by an entry outside the group would be lost.
        struct stat sb{};
        if (::lstat(s.final_path.c_str(), &sb) == 0) {
            bool member = false;
            for (const auto& m : members)
                member = member || (m.first == sb.st_dev && m.second == sb.st_ino);
            // A name held by a member is no obstacle, since the first pass moves that member away
            // before the second pass needs the name.
            if (!member) return std::unexpected(std::string("exists"));
        }
        steps.push_back(std::move(s));
    }
    // A first pass that fails puts the entries it moved back under their names.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (auto r = rename_no_replace(steps[i].from, steps[i].temp); !r) {
            // Step i itself failed and has nothing to undo; a failure at i = 2 moves steps 1 and 0
            // back, newest first.
            while (i-- > 0)
                (void)rename_no_replace(steps[i].temp, steps[i].from);
            return std::unexpected(r.error());
        }
    }
    std::size_t count = 0;
    for (const auto& s : steps) {
        if (auto r = rename_no_replace(s.temp, s.final_path); !r) return std::unexpected(r.error());
        ++count;
    }
    return count;
}

// Walks with a stack of its own instead of recursion. Links add their own size and are not
// followed, and a folder that cannot be opened counts as an entry without contents. Once limit
// entries are counted the walk stops, so both totals are then lower bounds.
FolderSize folder_size(const std::string& path, std::uint64_t limit) {
    FolderSize out;
    std::vector<std::string> stack{path};
    while (!stack.empty() && out.entries < limit) {
        std::string dir = std::move(stack.back());
        stack.pop_back();
        DIR* d = ::opendir(dir.c_str());
        if (!d) continue;
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n == "." || n == "..") continue;
            ++out.entries;
            std::string p = join_path(dir, n);
            struct stat sb{};
            if (::lstat(p.c_str(), &sb) == 0) {
                if (S_ISDIR(sb.st_mode))
                    stack.push_back(std::move(p));
                else
                    out.bytes += static_cast<std::uint64_t>(sb.st_size);
            }
            if (out.entries >= limit) break;
        }
        ::closedir(d);
    }
    return out;
}

std::string permissions_text(const std::string& path) {
    struct stat sb{};
    if (::stat(path.c_str(), &sb) != 0) return "-";
    std::string s = "rwxrwxrwx";
    // Bit 0400 is the owner's read right and each shift moves one letter to the right: mode 0640
    // leaves "rw-r-----".
    for (int i = 0; i < 9; ++i)
        if (!(sb.st_mode & (0400 >> i))) s[static_cast<std::size_t>(i)] = '-';
    return s;
}

Properties build_properties(const FsEntry& e, bool lang_zh) {
    std::string size, contains, kind;
    if (e.is_dir) {
        // The cap keeps the panel from walking a huge tree to its end; a folder with more entries
        // shows the count and size reached at the cap.
        FolderSize fs = folder_size(e.path, 200000);
        size = format_size(fs.bytes);
        contains = tr::items_text(fs.entries, lang_zh);
        kind = std::string(pick(tr::kind_folder, lang_zh));
    } else {
        size = format_size(e.size);
        switch (e.kind) {
        case FileKind::Image:
            kind = "Image";
            break;
        case FileKind::Text:
            kind = "Text";
            break;
        case FileKind::Audio:
            kind = "Audio";
            break;
        case FileKind::Video:
            kind = "Video";
            break;
        case FileKind::Archive:
            kind = "Archive";
            break;
        case FileKind::Binary:
            kind = "Binary";
            break;
        default:
            kind = "File";
            break;
        }
    }
    auto label = [&](const Tr& t) { return std::string(pick(t, lang_zh)); };
    Properties p;
    p.title = e.name;
    // The row for contents is present for files too, with an empty value, so the number and order
    // of rows do not depend on the entry.
    p.rows = {
        {label(tr::prop_name), e.name},
        {label(tr::prop_path), lossy_utf8(e.path)},
        {label(tr::prop_size), size},
        {label(tr::prop_contains), contains},
        {label(tr::prop_type), kind},
        {label(tr::prop_modified), e.mtime == 0 ? "-" : format_time(static_cast<std::int64_t>(e.mtime))},
        {label(tr::prop_permissions), permissions_text(e.path)},
    };
    return p;
}

std::string name_refused_text(std::string_view name, bool lang_zh) {
    return "'" + lossy_utf8(name) + "'" + (lang_zh ? "：" : ": ") +
           std::string(pick(tr::name_not_allowed, lang_zh));
}

std::string too_large_text(std::string_view name, bool lang_zh) {
    return "'" + lossy_utf8(name) + "'" + (lang_zh ? "：" : ": ") +
           std::string(pick(tr::too_large_for_fat, lang_zh));
}

std::string skip_summary(const Tr& label, std::uint64_t done, const Tr& unit, std::uint64_t skipped,
                         std::string_view first_skipped, bool lang_zh) {
    std::string u(pick(unit, lang_zh));
    std::string out = std::string(pick(label, lang_zh)) + " " + std::to_string(done) + " " + u;
    if (skipped == 0) return out;
    std::string n = std::to_string(skipped);
    std::string quoted = "'" + lossy_utf8(first_skipped) + "'" + (skipped > 1 ? " …" : "");
    if (lang_zh)
        return out + " · " + std::string(pick(tr::skipped_word, true)) + " " + n + " " + u + "：" + quoted;
    return out + " · " + n + " " + std::string(pick(tr::skipped_word, false)) + ": " + quoted;
}
