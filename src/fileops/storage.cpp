/*
 * Measures what fills a folder tree and lays the result out as lines of text. scan_storage walks
 * the tree once with a stack, adding each file to its kind, to the list of largest files and to
 * the top-level folder it lies under; folders in which nothing was read are noted on the way.
 * Ranking the folders waits until the walk is over, as their totals grow until then. storage_lines
 * only formats a finished report, using the padding helpers to align its columns.
 */
#include "fileops/storage.h"
#include "base/format.h"
#include "base/paths.h"
#include "base/text.h"
#include "fsentry/fsentry.h"
#include "texts/texts.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace storage {

// Returns the table row that holds the extension, 0 to 5, or 6 for everything else. A leading dot
// does not start an extension, so ".png" is 6, while "a.tar.gz" is judged by "gz" and gives 4.
std::size_t kind_of_name(std::string_view name) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return 6;
    std::string_view raw = name.substr(dot + 1);
    // Every extension in the table has two to four letters; the upper bound also keeps the copy
    // inside buf.
    if (raw.size() < 2 || raw.size() > 4) return 6;
    char buf[4];
    for (std::size_t i = 0; i < raw.size(); ++i)
        buf[i] = raw[i] >= 'A' && raw[i] <= 'Z' ? static_cast<char>(raw[i] + 32) : raw[i];
    std::string_view ext(buf, raw.size());
    // The row number is the index into StorageReport::kinds, whose labels come from
    // tr::storage_kinds, so the rows must stay in the order of those labels.
    static const std::initializer_list<std::string_view> table[6] = {
        {"png", "jpg", "jpeg", "gif", "bmp", "svg", "webp"},
        {"mp4", "mkv", "avi", "mov", "ts", "webm"},
        {"mp3", "ogg", "wav", "m4a", "flac", "opus"},
        {"txt", "pdf", "doc", "xls", "md", "docx", "xlsx", "epub"},
        {"zip", "rar", "tar", "gz", "xz", "7z", "bz2"},
        {"smc", "sfc", "gba", "gbc", "gb", "nes", "iso", "chd", "bin", "cue", "pbp", "nds", "3ds", "n64",
         "z64"},
    };
    for (std::size_t k = 0; k < 6; ++k)
        for (std::string_view e : table[k])
            if (e == ext) return k;
    return 6;
}

} // namespace storage

namespace {
// A folder waiting to be read. The path keeps the raw bytes needed to open it; lossy_utf8 is
// applied only to what goes into the report.
struct Pending {
    std::string path;
    std::size_t depth;
    std::size_t group;   // index into group names; npos = none
    bool hidden = false; // a hidden folder or inside one: never listed as empty
};
// Serves both as "belongs to no top-level folder" and as "this group has no entry in totals yet".
constexpr std::size_t kNoGroup = static_cast<std::size_t>(-1);

// Counts characters of UTF-8 text (an invalid byte counts as one).
std::size_t char_count(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); next_code_point(s, i))
        ++n;
    return n;
}
} // namespace

std::expected<StorageReport, std::string> scan_storage(const std::string& root, const ScanStop& stop,
                                                       const ScanProgress& progress) {
    StorageReport rep;
    rep.root = root;
    for (std::size_t k = 0; k < storage::kKindCount; ++k)
        rep.kinds[k].label = tr::storage_kinds[k];
    if (auto sp = disk_space(root)) {
        rep.space_total = sp->total;
        rep.space_free = sp->available;
        // Clamped, because the unsigned subtraction would wrap if more were available than the
        // total.
        rep.space_used = sp->total > sp->available ? sp->total - sp->available : 0;
    }

    std::vector<std::string> group_names; // top-level sub-folders, by group id
    std::vector<std::size_t> group_slot;  // group id -> index in folder totals, npos until a file
    std::vector<std::pair<std::string, std::uint64_t>> totals; // in order of first file seen

    std::vector<Pending> stack;
    // A root inside a hidden folder makes every folder below it hidden.
    bool root_hidden = false;
    // Checks the root component by component: "/mnt/.cache/x" is hidden because of ".cache", while
    // "." and ".." do not count as hidden names.
    for (std::size_t i = 0; i < root.size();) {
        std::size_t e = root.find('/', i);
        if (e == std::string::npos) e = root.size();
        std::string_view c(root.data() + i, e - i);
        if (c.size() > 1 && c[0] == '.' && c != "..") root_hidden = true;
        i = e + 1;
    }
    // The root has no group, so files directly in it count towards the kinds and the largest files
    // but towards no folder total.
    stack.push_back({root, 0, kNoGroup, root_hidden});
    while (!stack.empty()) {
        Pending cur = std::move(stack.back());
        stack.pop_back();
        // Asked once per folder, so a stop takes effect when the current folder has been read; the
        // partial report is discarded.
        if (stop && stop()) return std::unexpected(std::string("cancelled"));
        int fd = ::open(cur.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // An unreadable folder is passed over here, before the check for empty ones, so it is not
        // listed as empty. It was already counted in folders when its parent was read.
        if (fd < 0) continue;
        DIR* d = ::fdopendir(fd);
        if (!d) {
            ::close(fd);
            continue;
        }
        bool any_read = false;
        while (dirent* de = ::readdir(d)) {
            const char* nm = de->d_name;
            if (nm[0] == '.' && (nm[1] == 0 || (nm[1] == '.' && nm[2] == 0))) continue;
            struct stat sb;
            if (::fstatat(fd, nm, &sb, AT_SYMLINK_NOFOLLOW) != 0) continue;
            any_read = true;
            if (S_ISDIR(sb.st_mode)) {
                std::string path = join_path(cur.path, nm);
                ++rep.folders;
                // A folder at the depth limit is still counted, but its contents are not read.
                if (cur.depth < storage::kMaxDepth) {
                    std::size_t g = cur.group;
                    // Each direct child of the root opens a group and everything deeper inherits
                    // it, so a file in root/a/b/c adds to the total of root/a.
                    if (cur.depth == 0) {
                        g = group_names.size();
                        group_names.push_back(path);
                        group_slot.push_back(kNoGroup);
                    }
                    stack.push_back({std::move(path), cur.depth + 1, g, cur.hidden || nm[0] == '.'});
                }
                continue;
            }
            // Whatever is not a folder counts as a file from here on; a link counts with its own
            // size, not its target's.
            auto size = static_cast<std::uint64_t>(sb.st_size < 0 ? 0 : sb.st_size);
            ++rep.files;
            KindTotal& kt = rep.kinds[storage::kind_of_name(nm)];
            kt.bytes += size;
            ++kt.count;
            auto& big = rep.largest_files;
            // Keeps the list sorted, largest first, without storing every file. A new 7 in 9, 7, 4
            // goes before the 4, giving 9, 7, 7, 4, and the last is dropped if that exceeds the
            // limit. Once the list is full, a file no larger than the last cannot enter.
            if (big.size() < storage::kLargestFiles || size > big.back().second) {
                auto at =
                    std::find_if(big.begin(), big.end(), [&](const auto& e) { return e.second < size; });
                big.insert(at, {lossy_utf8(join_path(cur.path, nm)), size});
                if (big.size() > storage::kLargestFiles) big.pop_back();
            }
            if (cur.group != kNoGroup) {
                std::size_t& slot = group_slot[cur.group];
                // The entry is made at the group's first file, so a top-level folder without any
                // files below it does not appear among the totals.
                if (slot == kNoGroup) {
                    slot = totals.size();
                    totals.push_back({lossy_utf8(group_names[cur.group]), 0});
                }
                totals[slot].second += size;
            }
            // Reports every 400 files to keep the calls few; the call after the walk delivers the
            // exact count.
            if (progress && rep.files % 400 == 0) progress(rep.files);
        }
        ::closedir(d);
        // The root itself is not listed, nor is anything hidden or inside a hidden folder. The
        // list stops growing at its limit.
        if (cur.depth > 0 && !any_read && !cur.hidden && rep.empty_folders.size() < storage::kMaxEmptyFolders)
            rep.empty_folders.push_back(lossy_utf8(cur.path));
    }
    // Sorting has to come before the cut, or large folders met late would be lost. Folders of
    // equal size stay in the order their first files were seen.
    std::stable_sort(totals.begin(), totals.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    if (totals.size() > storage::kLargestFolders) totals.resize(storage::kLargestFolders);
    rep.largest_folders = std::move(totals);
    if (progress) progress(rep.files);
    return rep;
}

// Width is counted in characters, not bytes, so "é" takes one place although it has two bytes.
// Longer text is returned uncut.
std::string pad_right(std::string_view s, std::size_t width) {
    std::string r(s);
    std::size_t n = char_count(s);
    if (n < width) r.append(width - n, ' ');
    return r;
}

std::string pad_left(std::string_view s, std::size_t width) {
    std::size_t n = char_count(s);
    std::string r = n < width ? std::string(width - n, ' ') : std::string();
    r += s;
    return r;
}

std::vector<ReportLine> storage_lines(const std::optional<StorageReport>& report, bool scan_done,
                                      std::string_view report_title, bool zh) {
    std::vector<ReportLine> out;
    auto t = [&](const Tr& x) { return std::string(pick(x, zh)); };
    auto add = [&](LineStyle s, std::string text) { out.push_back({s, std::move(text)}); };
    if (!report) {
        if (!scan_done) return out;
        add(LineStyle::Heading, t(tr::scanning));
        if (!report_title.empty()) add(LineStyle::Dim, std::string(report_title));
        return out;
    }
    const StorageReport& r = *report;
    add(LineStyle::Heading, t(tr::capacity));
    add(LineStyle::Normal, t(tr::space_used) + " " + format_size(r.space_used) + " · " + t(tr::space_free) +
                               " " + format_size(r.space_free) + " · " + t(tr::space_total) + " " +
                               format_size(r.space_total));
    add(LineStyle::Normal, t(tr::report_files) + " " + std::to_string(r.files) + " · " +
                               t(tr::report_folders) + " " + std::to_string(r.folders));
    add(LineStyle::Heading, t(tr::by_kind));
    for (const KindTotal& k : r.kinds) {
        // A kind with only zero-length files is left out here, although those files are part of
        // the file count above.
        if (k.bytes == 0) continue;
        add(LineStyle::Normal, pad_right(pick(k.label, zh), 6) + " " + pad_left(format_size(k.bytes), 10) +
                                   "  (" + std::to_string(k.count) + " " + t(tr::kind_count_unit) + ")");
    }
    // Both lists hold pairs of path and size, already in order, so one helper prints either; an
    // empty list gets no heading.
    auto sized_paths = [&](const Tr& heading, const auto& list) {
        if (list.empty()) return;
        add(LineStyle::Heading, t(heading));
        for (const auto& [path, size] : list)
            add(LineStyle::Normal, pad_left(format_size(size), 9) + "  " + path);
    };
    sized_paths(tr::largest_files, r.largest_files);
    sized_paths(tr::largest_folders, r.largest_folders);
    // Counts the folders collected, which the scan caps at kMaxEmptyFolders, so the real number
    // may be higher.
    std::size_t n = r.empty_folders.size();
    add(LineStyle::Heading, t(tr::empty_folders) + " (" + std::to_string(n) + ")");
    for (std::size_t i = 0; i < n && i < storage::kEmptyFoldersShown; ++i)
        out.push_back({LineStyle::Dim, r.empty_folders[i], true});
    // The rest is summed up in one line: five more than kEmptyFoldersShown gives "… +5".
    if (n > storage::kEmptyFoldersShown)
        add(LineStyle::Dim, "… +" + std::to_string(n - storage::kEmptyFoldersShown));
    return out;
}
