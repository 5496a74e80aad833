/*
 * Turns paths and folder contents into entries with type, size, time and kind, and puts lists of
 * them in order. A single path and each name read from a folder go through the same status and
 * classification step, and a listing is sorted before it is returned. Sorting builds one
 * byte-comparable key per name up front, while the pairwise comparison works on the lower-cased
 * names directly, so a change to the order has to be made in both. Two smaller parts stand apart:
 * the space figures of a file system and the choice of the folder to start in.
 */
#include "fsentry/fsentry.h"
#include "base/paths.h"
#include "base/text.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <sys/statvfs.h>

// Follows links, so a link to a folder counts as one; a path whose status cannot be read gives
// false.
bool is_folder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {
// Fills an entry from the link status and, for links, the followed status.
// `dirfd`/`rel` name the entry relative to an open folder (AT_FDCWD + full path otherwise).
FsEntry entry_at(int dirfd, const char* rel, std::string path, std::string_view last) {
    FsEntry e;
    e.path = std::move(path);
    struct stat lst, st;
    bool have_l = ::fstatat(dirfd, rel, &lst, AT_SYMLINK_NOFOLLOW) == 0;
    std::int64_t secs = 0;
    bool have_time = false;
    if (have_l) {
        e.is_link = S_ISLNK(lst.st_mode);
        e.size = static_cast<std::uint64_t>(lst.st_size);
        secs = lst.st_mtim.tv_sec;
        have_time = true;
    }
    // Only a link can differ when followed.
    bool have_s = have_l && !e.is_link ? (st = lst, true) : ::fstatat(dirfd, rel, &st, 0) == 0;
    // The followed status overrides the link's own size and time, so a link to a folder is listed
    // as a folder. A broken link keeps the values read from the link itself.
    if (have_s) {
        e.is_dir = S_ISDIR(st.st_mode);
        e.size = static_cast<std::uint64_t>(st.st_size);
        secs = st.st_mtim.tv_sec;
        have_time = true;
    } else if (have_l) {
        e.is_dir = S_ISDIR(lst.st_mode);
    }
    // Zero stands for an unknown time; times before 1970 are negative and end up there too, since
    // the field is unsigned.
    e.mtime = have_time && secs > 0 ? static_cast<std::uint64_t>(secs) : 0;
    // With no last component the whole path serves as the name, so the entry is not left nameless.
    std::string_view raw_name = last.empty() ? std::string_view(e.path) : last;
    // Only the name is made valid UTF-8; e.path keeps the raw bytes, which are needed to reach the
    // file again.
    if (std::ranges::all_of(raw_name, [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        e.name.assign(raw_name); // ASCII is valid as it is
    else
        e.name = lossy_utf8(raw_name);
    e.kind = e.is_dir ? FileKind::Folder : kind_of_name(e.name);
    return e;
}
} // namespace

FsEntry make_entry(const std::string& path) {
    std::string last = last_component(path);
    return entry_at(AT_FDCWD, path.c_str(), path, last);
}

std::vector<FsEntry> list_folder(const std::string& folder, bool show_hidden, int key, bool desc,
                                 bool dirs_first) {
    // The empty prefix turns the flag check off, so this local is only there to bind the
    // reference.
    bool flagged = false;
    return list_folder(folder, show_hidden, key, desc, dirs_first, {}, flagged);
}

std::vector<FsEntry> list_folder(const std::string& folder, bool show_hidden, int key, bool desc,
                                 bool dirs_first, std::string_view flag_prefix, bool& flagged) {
    std::vector<FsEntry> out;
    DIR* d = ::opendir(folder.c_str());
    // A folder that cannot be opened looks the same to the caller as an empty one.
    if (!d) return out;
    // The descriptor belongs to d and is closed by closedir, so it must not be closed on its own.
    // Looking names up relative to it saves resolving the folder's path again for every entry.
    int fd = ::dirfd(d);
    // Paths as join_path makes them, from one prefix.
    std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    while (dirent* de = ::readdir(d)) {
        const char* raw = de->d_name;
        if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0))) continue;
        std::string_view name(raw);
        // Tested before hidden names are dropped, so a hidden name can raise the flag without
        // being listed. The flag is only ever set to true; the caller has to clear it first.
        if (!flag_prefix.empty() && name.starts_with(flag_prefix)) flagged = true;
        if (!show_hidden && raw[0] == '.') continue;
        std::string path;
        path.reserve(prefix.size() + name.size());
        path.append(prefix).append(name);
        out.push_back(entry_at(fd, raw, std::move(path), name));
    }
    ::closedir(d);
    sort_entries(out, key, desc, dirs_first);
    return out;
}

std::optional<DiskSpace> disk_space(const std::string& path) {
    struct statvfs v;
    if (::statvfs(path.c_str(), &v) != 0) return std::nullopt;
    // Block counts are in units of f_frsize; f_bsize steps in when that is reported as zero.
    std::uint64_t unit = v.f_frsize ? v.f_frsize : v.f_bsize;
    if (unit == 0) return std::nullopt;
    // Saturates at the largest value, as a wrapped product would show a huge volume as a tiny one.
    auto mul = [](std::uint64_t a, std::uint64_t b) {
        std::uint64_t r;
        return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
    };
    // f_bavail leaves out blocks reserved for privileged users, so total minus this figure can
    // exceed the space really in use.
    return DiskSpace{mul(v.f_bavail, unit), mul(v.f_blocks, unit)};
}

StartEnv StartEnv::from_process() {
    StartEnv e;
    if (const char* v = std::getenv("VEK_START_DIR")) e.vek_start_dir = v;
    if (const char* h = std::getenv("HOME")) e.home = h;
    return e;
}

// The first source that applies wins: the given path, the environment's folder if it is valid
// UTF-8, the first candidate that exists, then the home folder.
std::string choose_start_folder(const std::optional<std::string>& start_path, const StartEnv& env) {
    std::string pick;
    if (start_path)
        pick = *start_path;
    else if (env.vek_start_dir && valid_utf8(*env.vek_start_dir))
        pick = *env.vek_start_dir;
    else {
        bool found = false;
        for (auto& c : env.candidates)
            if (is_folder(c)) {
                pick = c;
                found = true;
                break;
            }
        if (!found) pick = env.home ? *env.home : "/";
    }
    // A pick that is not a folder falls straight to "/"; the later sources are not tried after a
    // bad given path.
    return is_folder(pick) ? pick : "/";
}

std::string choose_start_folder(const std::optional<std::string>& start_path) {
    return choose_start_folder(start_path, StartEnv::from_process());
}

FileKind kind_of_name(const std::string& name) {
    if (name == "..") return FileKind::Other;
    std::size_t dot = name.rfind('.');
    // A leading dot marks a hidden name, not an extension: ".zip" is Other, while "a.tar.gz" is
    // judged by "gz" alone.
    if (dot == std::string::npos || dot == 0) return FileKind::Other;
    std::string_view raw_ext = std::string_view(name).substr(dot + 1);
    // The longest extension of the table has 5 bytes: lower ASCII ones on the
    // stack; others need the full lower-casing (U+212A lowers to "k").
    char buf[6];
    std::string lowered;
    std::string_view ext;
    bool ascii = std::ranges::all_of(raw_ext, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii && raw_ext.size() <= sizeof buf) {
        for (std::size_t i = 0; i < raw_ext.size(); ++i) {
            char c = raw_ext[i];
            buf[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        }
        ext = std::string_view(buf, raw_ext.size());
    } else if (ascii) {
        // Longer than buf, so no row can match. An extension of more than 6 bytes added to the
        // table would need a larger buf as well.
        return FileKind::Other;
    } else {
        lowered = unicode_lower(std::string(raw_ext));
        ext = lowered;
    }
    struct Row {
        FileKind kind;
        std::initializer_list<const char*> exts;
    };
    static const Row table[] = {
        {FileKind::Image, {"png", "jpg", "jpeg", "bmp", "gif", "qoi", "tga", "psd", "hdr", "webp"}},
        {FileKind::Text,
         {"c",    "h",   "md",  "sh",  "py",  "rs",  "js",  "txt",  "cfg",  "ini",  "log",  "yml",
          "yaml", "xml", "csv", "cpp", "lua", "srm", "nfo", "conf", "json", "toml", "state"}},
        {FileKind::Audio, {"xm", "mp3", "ogg", "wav", "m4a", "mod", "flac", "opus"}},
        {FileKind::Video, {"ts", "mp4", "mkv", "avi", "mov", "webm"}},
        {FileKind::Archive, {"gz", "xz", "7z", "zip", "rar", "tar", "zst", "bz2"}},
        {FileKind::Binary, {"so", "bin", "img", "dtb", "iso", "elf", "sqfs"}},
    };
    for (auto& r : table)
        for (const char* e : r.exts)
            if (ext == e) return r.kind;
    return FileKind::Other;
}

namespace {
// Natural order of two texts that are already lower-cased.
int natural_compare_lowered(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            std::size_t ie = i, je = j;
            while (ie < a.size() && digit(a[ie]))
                ++ie;
            while (je < b.size() && digit(b[je]))
                ++je;
            std::size_t is = i, js = j;
            while (is < ie && a[is] == '0')
                ++is;
            while (js < je && b[js] == '0')
                ++js;
            // Without leading zeros the longer run is the larger number, so no run is converted
            // and none can overflow: "file9" comes before "file10" because 1 < 2. Runs of equal
            // length compare digit by digit.
            std::size_t la = ie - is, lb = je - js;
            if (la != lb) return la < lb ? -1 : 1;
            int c = a.substr(is, la).compare(b.substr(js, lb));
            if (c != 0) return c < 0 ? -1 : 1;
            // Equal numbers are skipped whole, zeros included, so "a01" and "a1" compare as equal.
            i = ie;
            j = je;
        } else if (a[i] == b[j]) {
            ++i;
            ++j;
        } else {
            // Compared unsigned, so that bytes of non-ASCII characters sort after ASCII ones even
            // where char is signed.
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
        }
    }
    // At least one text is used up here; the one with nothing left comes first, as "a" before
    // "a1".
    std::size_t ra = a.size() - i, rb = b.size() - j;
    return ra == rb ? 0 : (ra < rb ? -1 : 1);
}

// Longest digit run of `s` once leading zeros are dropped.
std::size_t longest_number(std::string_view s) {
    // For "a007b12" the runs count 1 and 2, giving 2; a run of zeros alone counts 0.
    std::size_t best = 0;
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] < '0' || s[i] > '9') {
            ++i;
            continue;
        }
        while (i < s.size() && s[i] == '0')
            ++i;
        std::size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i;
        best = std::max(best, i - start);
    }
    return best;
}

// A byte string whose plain byte order is the natural order of lower-cased
// names: each digit run becomes its length without leading zeros, written in
// `width` decimal digits, followed by the remaining digits. Only digit bytes
// are written for a run, and a digit byte compares against any other byte as
// every digit does, so comparing keys gives the same result as
// natural_compare_lowered.
// `fold_ascii` lower-cases ASCII letters on the way (for an ASCII `s`).
std::string natural_key(std::string_view s, std::size_t width, bool fold_ascii) {
    // With width 1, "file9" becomes "file19" and "file10" becomes "file210", which byte order puts
    // the right way round. Keys are comparable only when built with the same width.
    std::string k;
    k.reserve(s.size() + 2 * width);
    for (std::size_t i = 0; i < s.size();) {
        char c = s[i];
        if (c < '0' || c > '9') {
            k += fold_ascii && c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
            ++i;
            continue;
        }
        while (i < s.size() && s[i] == '0')
            ++i;
        std::size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i;
        char len[24];
        std::size_t n = 0;
        // The n == 0 test writes one "0" for a run made only of zeros. Digits come out lowest
        // first and are appended in reverse below.
        for (std::size_t v = i - start; n == 0 || v != 0; v /= 10)
            len[n++] = static_cast<char>('0' + v % 10);
        // width must be at least n, or the unsigned subtraction wraps; sort_entries takes it from
        // the longest run of all names.
        k.append(width - n, '0');
        while (n)
            k += len[--n];
        k.append(s.substr(start, i - start));
    }
    return k;
}

// x before y? Names are passed lower-cased.
bool less_lowered(const FsEntry& x, std::string_view xl, const FsEntry& y, std::string_view yl, int key,
                  bool desc, bool dirs_first) {
    // Decided before desc is looked at, so folders stay on top in descending order too.
    if (dirs_first && x.is_dir != y.is_dir) return x.is_dir;
    int c = 0;
    switch (key) {
    case 1:
        c = x.size < y.size ? -1 : x.size > y.size ? 1 : 0;
        break;
    case 2:
        c = x.mtime < y.mtime ? -1 : x.mtime > y.mtime ? 1 : 0;
        break;
    case 3: {
        auto kx = static_cast<int>(x.kind), ky = static_cast<int>(y.kind);
        c = kx < ky ? -1 : kx > ky ? 1 : natural_compare_lowered(xl, yl);
        break;
    }
    default:
        c = natural_compare_lowered(xl, yl);
    }
    // Equal entries give false in both directions, as a strict ordering requires; negating the
    // ascending result would break that.
    return desc ? c > 0 : c < 0;
}
} // namespace

// Lower-cases both names on every call, which sort_entries avoids by preparing its keys once.
bool entry_less(const FsEntry& x, const FsEntry& y, int key, bool desc, bool dirs_first) {
    return less_lowered(x, unicode_lower(x.name), y, unicode_lower(y.name), key, desc, dirs_first);
}

void sort_entries(std::vector<FsEntry>& v, int key, bool desc, bool dirs_first) {
    if (key < 0 || key > 3) key = 0; // as entry_less: unknown keys sort by name
    // Sort small keys (the natural key of the name, the number the sort key
    // compares) instead of whole entries; both paths are stable.
    std::vector<std::string> lower(v.size());
    if (key == 0 || key == 3) {
        // Lower-casing leaves digits as they are: the widths come from the names.
        std::size_t longest = 0;
        for (const FsEntry& e : v)
            longest = std::max(longest, longest_number(e.name));
        // The width is the digit count of the longest run's length: a longest run of 12 digits
        // gives 2.
        std::size_t width = std::to_string(longest).size();
        for (std::size_t i = 0; i < v.size(); ++i) {
            const std::string& n = v[i].name;
            if (std::ranges::all_of(n, [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
                lower[i] = natural_key(n, width, true);
            else
                lower[i] = natural_key(unicode_lower(n), width, false);
        }
    }
    struct SortKey {
        // Views a string in `lower`, which must therefore stay alive and unchanged until sorting
        // is done.
        std::string_view low;
        std::uint64_t num;
        std::size_t idx;
        bool dir;
    };
    std::vector<SortKey> keys(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        // For key 0 this holds the kind, but the comparison below ignores it.
        std::uint64_t num = key == 1   ? v[i].size
                            : key == 2 ? v[i].mtime
                                       : static_cast<std::uint64_t>(v[i].kind);
        keys[i] = SortKey{lower[i], num, i, v[i].is_dir};
    }
    auto less = [&](const SortKey& x, const SortKey& y) {
        if (dirs_first && x.dir != y.dir) return x.dir;
        int c = 0;
        if (key == 1 || key == 2 || key == 3) c = x.num < y.num ? -1 : x.num > y.num ? 1 : 0;
        if (c == 0 && (key == 0 || key == 3)) c = x.low.compare(y.low);
        return desc ? c > 0 : c < 0;
    };
    // Insertion sort for short lists; an element moves only past strictly greater ones, so equal
    // entries keep their order.
    if (v.size() <= 20) {
        for (std::size_t i = 1; i < keys.size(); ++i) {
            SortKey cur = keys[i];
            std::size_t j = i;
            while (j > 0 && less(cur, keys[j - 1])) {
                keys[j] = keys[j - 1];
                --j;
            }
            keys[j] = cur;
        }
    } else {
        std::ranges::stable_sort(keys, less); // a stable merge sort
    }
    // Put the entries in key order in place, one permutation cycle at a time.
    std::vector<std::size_t> from(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        from[i] = keys[i].idx;
    // from[i] is the old position of the entry that belongs at i. With from = {2, 0, 1} and
    // entries A, B, C, A is held, C moves to 0, B to 2, and A lands at 1, giving C, A, B.
    for (std::size_t start = 0; start < from.size(); ++start) {
        if (from[start] == start) continue;
        FsEntry held = std::move(v[start]);
        std::size_t i = start;
        while (from[i] != start) {
            std::size_t next = from[i];
            v[i] = std::move(v[next]);
            // Marks the slot as settled, so the outer loop does not walk the same cycle again.
            from[i] = i;
            i = next;
        }
        v[i] = std::move(held);
        from[i] = i;
    }
}
