/*
 * Treats a disc sheet (.cue, .gdi, .m3u, .ccd) and the files it names as one set that can be read,
 * selected or renamed together. A Resolver reads a sheet, a parser picks out the names with their
 * positions, resolve() ties each to an entry on disk, and build_set sorts the results into
 * members, shared, missing and refused. Renaming checks all new names first, then writes new sheet
 * texts to temporary files, then renames with an undo list. The last part works from the disc
 * number in file names alone: it groups the discs of a game and writes a playlist for them.
 */
#include "fileops/gamesets.h"
#include "base/error.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "fileops/fileops.h"
#include "fileops/fsops.h"
#include "fsentry/fsentry.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// 1048576 bytes. load_sheet compares the size from stat with this before it reads, so a huge file
// with a sheet's extension is not pulled into memory; a file of exactly this size still passes.
constexpr std::size_t kSheetMax = 1 << 20;
// Counted in bytes, as std::string::size gives them, not in characters: 100 characters of three
// bytes each make 300 and are refused.
constexpr std::size_t kNameMax = 255;

// load_sheet parses whatever is not Ccd, Cue or Gdi as a playlist, so its callers sort out None
// beforehand.
enum class SheetKind : unsigned char { None, Cue, Gdi, M3u, Ccd };

// Goes by the last dot and ignores ASCII case: "Game.CUE" is a Cue. A name that is just ".cue" has
// its dot at 0 and counts as a hidden file without extension; split_ext follows the same rule, so
// the two agree on what the stem is.
SheetKind sheet_kind(std::string_view name) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return SheetKind::None;
    std::string ext = to_lower_ascii(name.substr(dot + 1));
    if (ext == "cue") return SheetKind::Cue;
    if (ext == "gdi") return SheetKind::Gdi;
    if (ext == "m3u") return SheetKind::M3u;
    if (ext == "ccd") return SheetKind::Ccd;
    return SheetKind::None;
}

// A bare name such as "game.cue" has no parent, and an empty string could not be listed or opened,
// so "." stands in for it, or "/" for an absolute path.
std::string sheet_folder(const std::string& path) {
    std::string p = parent_path(path);
    return p.empty() ? (path.starts_with("/") ? "/" : ".") : p;
}

// The name without its last extension; the extension with its dot.
std::pair<std::string, std::string> split_ext(const std::string& name) {
    // "a.b.cue" gives "a.b" and ".cue", while ".cue" stays whole as the stem. The two parts joined
    // give the name back byte for byte, which the rename relies on when it builds stem + ext.
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {name, ""};
    return {name.substr(0, dot), name.substr(dot)};
}

std::string quoted(std::string_view name) {
    return "'" + lossy_utf8(name) + "'";
}

// The line end is not among them: each_line has already cut it off before the parsers look for
// blanks.
bool is_space(char c) {
    return c == ' ' || c == '\t';
}

// Missing is a usable name with no entry behind it; Refused is a name that resolve() will not
// follow at all, and it is carried as written, without a path.
enum class RefState : unsigned char { Found, Missing, Refused };

// pos and len are byte offsets into Sheet::text and leave out the surrounding quotes, so
// rewritten() can cut out exactly the name. They hold only as long as that text is unchanged.
struct Ref {
    std::size_t pos = std::string::npos; // in the sheet's text; npos for a ccd's files
    std::size_t len = 0;
    bool quoted = false;
    std::string written; // the name as the sheet has it
    RefState state = RefState::Refused;
    std::string path; // resolved (Found) or meant (Missing)
};

// For a ccd the text stays empty, because its file names come from its own name. The refs read
// from a text stand in ascending position, and rewritten() depends on that.
struct Sheet {
    std::string path, folder, text;
    SheetKind kind = SheetKind::None;
    std::vector<Ref> refs;
};

// Folder listings and case-insensitive look-ups, each folder listed once.
class Resolver {
  public:
    // The name in `folder` that `name` stands for: itself when it exists, else
    // the first (in byte order) whose lower case is the same.
    std::optional<std::string> find(const std::string& folder, const std::string& name) {
        // The exact name is asked of the disk each time; the fallback below uses the remembered
        // listing. An exact match wins even when other spellings exist.
        if (exists_no_follow(join_path(folder, name))) return name;
        auto it = lowered_.find(folder);
        if (it == lowered_.end()) {
            std::map<std::string, std::string> by_lower;
            // names() is sorted and emplace does not overwrite, so with "Track.bin" and
            // "track.bin" in the folder a look-up of "TRACK.BIN" gives "Track.bin", as "T" sorts
            // before "t".
            for (const auto& n : names(folder))
                by_lower.emplace(unicode_lower(n), n); // the first in byte order stays
            it = lowered_.emplace(folder, std::move(by_lower)).first;
        }
        auto hit = it->second.find(unicode_lower(name));
        if (hit == it->second.end()) return std::nullopt;
        return hit->second;
    }
    const std::vector<std::string>& names(const std::string& folder) {
        auto it = listed_.find(folder);
        if (it == listed_.end()) {
            auto r = folder_names(folder);
            // A folder that cannot be listed counts as empty and is remembered so: look-ups in it
            // find nothing instead of failing.
            std::vector<std::string> v = r ? std::move(*r) : std::vector<std::string>{};
            std::sort(v.begin(), v.end());
            it = listed_.emplace(folder, std::move(v)).first;
        }
        // A std::map does not move its elements when it grows, so this reference stays good while
        // other folders are added. build_set needs that: it loops over one listing while
        // res.sheet() may list more.
        return it->second;
    }

    // A sheet read once (its names resolved); later asks get the same.
    const std::expected<Sheet, std::string>& sheet(const std::string& path);

  private:
    // None of the three maps is refreshed. A Resolver shows the folders as they were when first
    // asked and must not be consulted for names after a rename.
    std::map<std::string, std::vector<std::string>> listed_;
    std::map<std::string, std::map<std::string, std::string>> lowered_;
    // Failures are stored as well, so an unreadable or oversized sheet is tried once and gives the
    // same error afterwards.
    std::map<std::string, std::expected<Sheet, std::string>> sheets_;
};

// With a null buffer realpath allocates the result with malloc, hence the free. Nothing comes back
// when a part of the path does not exist or a link dangles.
std::optional<std::string> real_path(const std::string& p) {
    char* r = ::realpath(p.c_str(), nullptr);
    if (!r) return std::nullopt;
    std::string out(r);
    std::free(r);
    return out;
}

// Resolves a name from a sheet in `folder`: relative, no "..", no control
// characters, each piece found exactly or by letter case, not a folder, and
// (through subfolders) still inside `folder` once links are followed.
void resolve(Resolver& res, const std::string& folder, Ref& ref) {
    // The work is done on a copy, so ref.written keeps its backslashes and a rewritten sheet keeps
    // the separators it had.
    std::string t = ref.written;
    std::replace(t.begin(), t.end(), '\\', '/');
    // Set first, so that each plain return below means a refusal; Missing and Found are set just
    // before their own exits.
    ref.state = RefState::Refused;
    if (t.empty() || t.front() == '/') return;
    // Drive letters such as "C:\game.bin". Or-ing 0x20 folds an ASCII capital to lower case, "C"
    // (0x43) to "c" (0x63), so one range test covers both.
    if (t.size() >= 2 && t[1] == ':' && ((t[0] | 0x20) >= 'a' && (t[0] | 0x20) <= 'z')) return;
    if (std::any_of(t.begin(), t.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) return;
    std::vector<std::string> pieces;
    // The bound is <= so that the last piece is handled too. "a//b" gives "a" with i = 2, an empty
    // piece with i = 3, then "b" with i = 5, which is past the size of 4.
    for (std::size_t i = 0; i <= t.size();) {
        std::size_t s = t.find('/', i);
        if (s == std::string::npos) s = t.size();
        std::string piece = t.substr(i, s - i);
        i = s + 1;
        if (piece.empty() || piece == ".") continue;
        // Refused wherever it stands, so even "a/../b.bin", which would end up inside the folder,
        // is turned down.
        if (piece == "..") return;
        pieces.push_back(std::move(piece));
    }
    if (pieces.empty()) return;
    std::string cur = folder;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        auto actual = res.find(cur, pieces[k]);
        if (!actual) {
            // The pieces found so far keep their spelling on disk and the rest is added as
            // written. "CD1/t.bin" with a folder "cd1" but no such file in it is reported missing
            // as "cd1/t.bin" below the sheet's folder.
            for (std::size_t m = k; m < pieces.size(); ++m)
                cur = join_path(cur, pieces[m]);
            ref.state = RefState::Missing;
            ref.path = cur;
            return;
        }
        cur = join_path(cur, *actual);
    }
    struct stat sb{};
    // stat follows links, so a link to a folder is refused like a folder.
    if (::stat(cur.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode)) return;
    // A single piece lies directly in the folder. With more pieces a subfolder on the way may be a
    // link leading elsewhere, so the real paths are compared; if either cannot be worked out, the
    // name is refused.
    if (pieces.size() > 1) {
        auto inner = real_path(parent_path(cur));
        auto outer = real_path(folder);
        if (!inner || !outer || !path_within(*inner, *outer)) return;
    }
    ref.state = RefState::Found;
    ref.path = cur;
}

// Lines of a text: [begin, end) without the line end, a UTF-8 mark skipped.
template <class Fn> void each_line(const std::string& text, Fn fn) {
    // Starting at 3 instead of cutting the mark off keeps the offsets counted from the start of
    // the text, so the stored positions fit the text as it was read.
    std::size_t i = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    while (i < text.size()) {
        std::size_t nl = text.find('\n', i);
        std::size_t end = nl == std::string::npos ? text.size() : nl;
        std::size_t e = end;
        // Takes one carriage return off, so texts with "\r\n" and "\n" parse alike. It stays in
        // the text itself and survives a rewrite.
        if (e > i && text[e - 1] == '\r') --e;
        fn(i, e);
        i = end + 1;
    }
}

std::size_t skip_space(const std::string& t, std::size_t i, std::size_t e) {
    while (i < e && is_space(t[i]))
        ++i;
    return i;
}

// Stops at b, so a range of blanks alone gives an empty range and not one that ends before it
// begins.
std::size_t trim_end(const std::string& t, std::size_t b, std::size_t e) {
    while (e > b && is_space(t[e - 1]))
        --e;
    return e;
}

// The new Ref starts as Refused with no path; load_sheet resolves the refs once the whole text has
// been parsed.
void add_ref(std::vector<Ref>& refs, const std::string& t, std::size_t pos, std::size_t len, bool q) {
    Ref r;
    r.pos = pos;
    r.len = len;
    r.quoted = q;
    r.written = t.substr(pos, len);
    refs.push_back(std::move(r));
}

// FILE "name" TYPE, or FILE name TYPE where the name runs to the last word.
std::vector<Ref> cue_refs(const std::string& t) {
    std::vector<Ref> refs;
    each_line(t, [&](std::size_t b, std::size_t e) {
        std::size_t i = skip_space(t, b, e);
        // The length test comes first because t[i + 4] is read last: "FILE" and one blank need
        // five bytes. The blank keeps a longer word such as "FILES" from matching.
        if (e - i < 5 || to_lower_ascii(std::string_view(t).substr(i, 4)) != "file" || !is_space(t[i + 4]))
            return;
        i = skip_space(t, i + 4, e);
        std::size_t r = trim_end(t, i, e);
        if (i < r && t[i] == '"') {
            std::size_t q = t.find('"', i + 1);
            if (q == std::string::npos || q >= r) q = r; // unclosed: to the end of the line
            add_ref(refs, t, i + 1, q - i - 1, true);
            return;
        }
        // Walks back over the last word, the type. "FILE my game.bin BINARY" leaves "my game.bin";
        // in "FILE game.bin" the walk reaches i, and that one word is taken as the name.
        std::size_t last = r;
        while (last > i && !is_space(t[last - 1]))
            --last;
        std::size_t name_end = last > i ? trim_end(t, i, last) : r;
        add_ref(refs, t, i, name_end - i, false);
    });
    return refs;
}

// A count line, then "N lba type sector name offset" with the name quoted or one word.
std::vector<Ref> gdi_refs(const std::string& t) {
    std::vector<Ref> refs;
    bool counted = false;
    each_line(t, [&](std::size_t b, std::size_t e) {
        std::size_t i = skip_space(t, b, e);
        if (i >= e) return;
        // The first line that is not blank is dropped as the count; its number is not compared
        // with the tracks that follow.
        if (!counted) {
            counted = true;
            return;
        }
        // Each round passes one word and the blanks after it, so i ends on the fifth field: in "1
        // 0 4 2352 track01.bin 0" on "track01.bin". A line with fewer fields ends at e and gives
        // no ref.
        for (int k = 0; k < 4; ++k) {
            while (i < e && !is_space(t[i]))
                ++i;
            i = skip_space(t, i, e);
        }
        if (i >= e) return;
        if (t[i] == '"') {
            std::size_t q = t.find('"', i + 1);
            // Unlike in a cue sheet, a line with an unclosed quote is skipped, since the offset
            // after the name could not be told from the name.
            if (q == std::string::npos || q >= e) return;
            add_ref(refs, t, i + 1, q - i - 1, true);
            return;
        }
        std::size_t j = i;
        while (j < e && !is_space(t[j]))
            ++j;
        add_ref(refs, t, i, j - i, false);
    });
    return refs;
}

// Every line that is neither empty nor a comment.
std::vector<Ref> m3u_refs(const std::string& t) {
    std::vector<Ref> refs;
    each_line(t, [&](std::size_t b, std::size_t e) {
        std::size_t i = skip_space(t, b, e);
        std::size_t r = trim_end(t, i, e);
        if (i >= r || t[i] == '#') return;
        // Blanks inside the line belong to the name, and so do quotes: a playlist has no quoting,
        // which is why rewritten() adds none for it.
        add_ref(refs, t, i, r - i, false);
    });
    return refs;
}

std::expected<Sheet, std::string> load_sheet(Resolver& res, const std::string& path) {
    Sheet s;
    s.path = path;
    s.folder = sheet_folder(path);
    s.kind = sheet_kind(last_component(path));
    if (s.kind == SheetKind::Ccd) {
        // The image, its subchannel and the cue sheet that may come with them.
        std::string stem = split_ext(last_component(path)).first;
        // "Game.ccd" looks for "Game.img", "Game.sub" and "Game.cue" in any letter case. The first
        // two are reported missing when absent; the cue sheet is optional and then left out. The
        // refs have no position, so a rename leaves no text to change.
        for (const char* ext : {".img", ".sub", ".cue"}) {
            Ref r;
            r.written = stem + ext;
            if (auto actual = res.find(s.folder, r.written)) {
                r.state = RefState::Found;
                r.path = join_path(s.folder, *actual);
            } else if (std::string_view(ext) != ".cue") {
                r.state = RefState::Missing;
                r.path = join_path(s.folder, r.written);
            } else {
                continue;
            }
            s.refs.push_back(std::move(r));
        }
        return s;
    }
    struct stat sb{};
    if (::stat(path.c_str(), &sb) != 0)
        return std::unexpected(quoted(last_component(path)) + ": " + last_os_error());
    if (static_cast<std::uint64_t>(sb.st_size) > kSheetMax)
        return std::unexpected(quoted(last_component(path)) + ": too large for a disc sheet");
    auto text = read_file_or_error(path);
    if (!text) return std::unexpected(quoted(last_component(path)) + ": " + text.error());
    s.text = std::move(*text);
    s.refs = s.kind == SheetKind::Cue   ? cue_refs(s.text)
             : s.kind == SheetKind::Gdi ? gdi_refs(s.text)
                                        : m3u_refs(s.text);
    for (auto& r : s.refs)
        resolve(res, s.folder, r);
    return s;
}

// load_sheet uses this Resolver for look-ups but does not come back to sheet(), so sheets_ is
// untouched while the new value is made. References given out stay good as more sheets are loaded;
// build_set holds one to the top sheet meanwhile.
const std::expected<Sheet, std::string>& Resolver::sheet(const std::string& path) {
    auto it = sheets_.find(path);
    if (it == sheets_.end()) it = sheets_.emplace(path, load_sheet(*this, path)).first;
    return it->second;
}

// Holds copies of the sheets, so it can outlive the Resolver that read them. The rename keeps
// pointers to these copies, so a Built must not be changed while one is in progress.
struct Built {
    GameSet set;
    Sheet top;
    std::vector<Sheet> nested; // sheets among an .m3u's or a .ccd's members
    std::vector<Sheet> others; // other sheets of the folders naming the head or a member
};

// Brings a typed path into the form join_path gives to members, so that plain string comparison in
// the sets below recognises the same entry.
std::string normal_path(const std::string& p) {
    return join_path(sheet_folder(p), last_component(p));
}

// The set of `head`; sheets in `ours` (besides the set's own) do not make
// members shared.
std::expected<Built, std::string> build_set(Resolver& res, const std::string& head_typed,
                                            const std::set<std::string>& ours) {
    const std::string head = normal_path(head_typed);
    if (sheet_kind(last_component(head)) == SheetKind::None)
        return std::unexpected(quoted(last_component(head)) + ": not a disc sheet");
    const auto& top = res.sheet(head);
    if (!top) return std::unexpected(top.error());
    Built b;
    b.top = *top;
    b.set.head = head;

    std::vector<std::string> order; // members with the sheet each came from
    // The head is in from the start, so a sheet that names it does not make it a member of its own
    // set. Further down this also lets a playlist naming the head be noticed as one of the other
    // sheets.
    std::set<std::string> seen{head};
    std::map<std::string, std::string> from_sheet; // nested member -> its sheet
    // True only when a found file is new to the set, so a file named on several lines is one
    // member and a nested sheet is opened once. Missing paths are listed once too, refused names
    // as often as they occur.
    auto take = [&](const Sheet& s, const Ref& r, bool nested) {
        if (r.state == RefState::Refused) {
            b.set.refused.push_back(r.written);
        } else if (r.state == RefState::Missing) {
            if (std::find(b.set.missing.begin(), b.set.missing.end(), r.path) == b.set.missing.end())
                b.set.missing.push_back(r.path);
        } else if (seen.insert(r.path).second) {
            order.push_back(r.path);
            if (nested) from_sheet[r.path] = s.path;
            return true;
        }
        return false;
    };
    // Members in sheet order; a sheet an .m3u or a .ccd names brings its own
    // members right after it (one level).
    const bool expands = b.top.kind == SheetKind::M3u || b.top.kind == SheetKind::Ccd;
    for (const auto& r : b.top.refs) {
        if (!take(b.top, r, false) || !expands) continue;
        SheetKind k = sheet_kind(last_component(r.path));
        // A playlist inside a playlist is kept as a member but not opened, which holds the nesting
        // to one level and rules out loops of lists naming each other.
        if (k == SheetKind::None || k == SheetKind::M3u) continue;
        const auto& n = res.sheet(r.path);
        // A nested sheet that cannot be read stays a member; just the files it would have named
        // are left out.
        if (!n) continue;
        for (const auto& nr : n->refs)
            take(*n, nr, true);
        b.nested.push_back(*n);
    }

    // Other sheets in the folders of this set's sheets naming a member.
    std::set<std::string> folders{b.top.folder};
    for (const auto& n : b.nested)
        folders.insert(n.folder);
    std::map<std::string, std::string> named_by;
    for (const auto& folder : folders) {
        for (const auto& name : res.names(folder)) {
            if (!is_set_head(name)) continue;
            std::string p = join_path(folder, name);
            // Passes over the set's own sheets and those the caller is handling as well, since
            // being named by those is no reason to leave a file behind.
            if (seen.count(p) || ours.count(p)) continue;
            const auto& other = res.sheet(p);
            if (!other) continue;
            bool names_ours = false;
            for (const auto& r : other->refs) {
                if (r.state != RefState::Found || !seen.count(r.path)) continue;
                // emplace keeps the first entry, so a file named by several other sheets is
                // reported with the first of them in folder and name order.
                named_by.emplace(r.path, p);
                names_ours = true;
            }
            if (names_ours) b.others.push_back(*other);
        }
    }
    for (const auto& m : order) {
        auto it = named_by.find(m);
        if (it == named_by.end()) {
            // A nested sheet left alone keeps its own members.
            auto fs = from_sheet.find(m);
            if (fs != from_sheet.end()) {
                // Suppose an .m3u names "a.cue", which names "a.bin", and a second list names
                // "a.cue" too. "a.cue" is then shared, and "a.bin" follows it with the same other
                // sheet. This works because a nested sheet precedes its members in `order` and is
                // therefore already in `shared`.
                auto up = std::find_if(b.set.shared.begin(), b.set.shared.end(),
                                       [&](const SharedMember& s) { return s.path == fs->second; });
                if (up != b.set.shared.end()) {
                    b.set.shared.push_back({m, up->other});
                    continue;
                }
            }
            b.set.members.push_back(m);
        } else {
            b.set.shared.push_back({m, it->second});
        }
    }
    return b;
}

// Compares as many bytes as the stem has, exactly or by letter case. The rename cuts that same
// number of bytes off the name, so a spelling that takes another length must not match.
bool starts_with_stem(const std::string& name, const std::string& stem) {
    if (name.size() < stem.size()) return false;
    if (name.compare(0, stem.size(), stem) == 0) return true;
    return unicode_lower(name.substr(0, stem.size())) == unicode_lower(stem);
}

// The sheet's text with the names of renamed members replaced; quotes added
// around a cue or gdi name that gains a space.
std::string rewritten(const Sheet& s, const std::map<std::string, std::string>& new_path) {
    std::string out;
    // The first byte of the old text not yet copied. In FILE "a.bin" BINARY the name has pos 6 and
    // len 5: bytes 0 to 5 are copied, the new name is added, and copying goes on at 11.
    std::size_t at = 0;
    for (const auto& r : s.refs) {
        if (r.pos == std::string::npos || r.state != RefState::Found) continue;
        auto it = new_path.find(r.path);
        if (it == new_path.end()) continue;
        // Just the last piece changes, as a rename stays within its folder: "sub\a.bin" becomes
        // "sub\b.bin" with the folder and separator as written.
        std::size_t slash = r.written.find_last_of("/\\");
        std::string name =
            (slash == std::string::npos ? "" : r.written.substr(0, slash + 1)) + last_component(it->second);
        // Without quotes gdi_refs would read "b c.bin" as "b". A name that was quoted still has
        // its quotes in the text around it, so none are added there.
        if (!r.quoted && s.kind != SheetKind::M3u && name.find_first_of(" \t") != std::string::npos)
            name = "\"" + name + "\"";
        out.append(s.text, at, r.pos - at);
        out += name;
        at = r.pos + r.len;
    }
    // When no ref matched, this copies the whole text, and the result equals the old one; the
    // rename uses that to tell which sheets need writing.
    out.append(s.text, at, std::string::npos);
    return out;
}

// A rename is recorded in the folder and not in the file, so it is the folder that has to be
// flushed.
void flush_folder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd); // best effort: the renames themselves have succeeded
    ::close(fd);
}

// A new file in `folder` under a temporary name, written and flushed.
std::expected<std::string, std::string> write_temp(const std::string& folder, const std::string& content) {
    // O_EXCL makes open fail on a name already taken, so nothing is overwritten; after 64 taken
    // names the error is returned. On success the file belongs to the caller, who has to rename or
    // unlink it.
    for (int tries = 0;; ++tries) {
        std::string temp = join_path(folder, part_file_name());
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0 && errno == EEXIST && tries < 63) continue;
        if (fd < 0) return std::unexpected(last_os_error());
        auto w = write_all(fd, content.data(), content.size());
        // The content is flushed before the file can be renamed over a sheet, so that a crash does
        // not leave the final name on unwritten data. close() runs in any case and its error
        // counts when none came before.
        std::string err = !w ? w.error() : ::fsync(fd) != 0 ? last_os_error() : "";
        if (::close(fd) != 0 && err.empty()) err = last_os_error();
        if (!err.empty()) {
            ::unlink(temp.c_str());
            return std::unexpected(err);
        }
        return temp;
    }
}

std::expected<void, std::string> move_name(const std::string& from, const std::string& to) {
    // Where case is not told apart, the new name already leads to the entry itself and would look
    // taken, so such a change goes its own way. Other renames refuse to replace an existing entry.
    if (is_case_only_change(from, to)) return rename_letter_case(from, to);
    return rename_no_replace(from, to);
}

// Steps done so far and how to take each back.
class Undo {
  public:
    // Push a step right after the change it takes back has succeeded. Nothing runs by itself: when
    // the object goes out of scope with steps left, the changes stay, which is how a successful
    // rename ends.
    void push(std::function<std::expected<void, std::string>()> f) { steps_.push_back(std::move(f)); }
    // The failure of `what`, the earlier steps taken back.
    std::unexpected<std::string> fail(const std::string& what) {
        std::string left;
        // Newest first, because a later step builds on an earlier one: a sheet gets its old text
        // back under the new name before that name is changed back. A step that fails does not
        // stop the rest, and the first such error is the one reported.
        while (!steps_.empty()) {
            auto r = steps_.back()();
            steps_.pop_back();
            if (!r && left.empty()) left = r.error();
        }
        return std::unexpected(what + (left.empty() ? "; nothing was changed" : "; could not undo: " + left));
    }

  private:
    std::vector<std::function<std::expected<void, std::string>()>> steps_;
};

// Reads up to six digits, so the value is at most 999999 and cannot overflow; a seventh digit or
// no digit gives nothing. Leading zeros are fine: "02" is 2. The index moves on even when the
// result is empty.
std::optional<unsigned> parse_number(std::string_view s, std::size_t& i) {
    std::size_t b = i;
    unsigned long n = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - b < 6)
        n = n * 10 + static_cast<unsigned>(s[i++] - '0');
    if (i == b || (i < s.size() && s[i] >= '0' && s[i] <= '9')) return std::nullopt;
    return static_cast<unsigned>(n);
}

// Closes the gap left where a disc mark was cut out: "Game  (USA)" becomes "Game (USA)".
std::string collapse_spaces(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += c;
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return trim(out);
}

} // namespace

bool is_set_head(std::string_view name) {
    return sheet_kind(name) != SheetKind::None;
}

std::expected<GameSet, std::string> read_game_set(const std::string& head) {
    Resolver res;
    // With no other heads given, a file that another sheet in these folders also names is listed
    // as shared and not as a member.
    auto b = build_set(res, head, {});
    if (!b) return std::unexpected(b.error());
    return std::move(b->set);
}

std::vector<std::string> with_sets(const std::vector<std::string>& paths) {
    // All chosen heads are gathered before the first set is built. Otherwise two chosen sets
    // naming the same file would each see it as shared with the other, and it would be left out of
    // both.
    std::set<std::string> heads;
    for (const auto& p : paths)
        if (is_set_head(last_component(p))) heads.insert(normal_path(p));
    std::vector<std::string> out;
    std::set<std::string> seen;
    // The given paths come first, in their order and as typed; the normal form serves just to drop
    // duplicates, including members found later that were chosen by hand.
    for (const auto& p : paths)
        if (seen.insert(normal_path(p)).second) out.push_back(p);
    Resolver res;
    for (const auto& p : paths) {
        if (!is_set_head(last_component(p))) continue;
        auto b = build_set(res, p, heads);
        // A sheet that cannot be read adds no members, but its own path is already in the result.
        if (!b) continue;
        for (const auto& m : b->set.members)
            if (seen.insert(m).second) out.push_back(m);
    }
    return out;
}

std::expected<RenamedSet, std::string> rename_game_set(const std::string& head_typed,
                                                       std::string_view typed) {
    Resolver res;
    auto built = build_set(res, head_typed, {});
    if (!built) return std::unexpected(built.error());
    const Built& b = *built;
    const std::string& head = b.set.head;
    const std::string folder = b.top.folder;
    auto [old_stem, ext] = split_ext(last_component(head));

    auto checked = check_name(typed, true);
    if (!checked) return std::unexpected(checked.error());
    std::string stem = *checked;
    // The user may type the extension too: for "Old.cue" both "New" and "New.CUE" give the stem
    // "New", and the head keeps its own extension as it was spelled.
    if (stem.size() > ext.size() &&
        to_lower_ascii(std::string_view(stem).substr(stem.size() - ext.size())) == to_lower_ascii(ext))
        stem = trim(stem.substr(0, stem.size() - ext.size()));
    if (stem.empty()) return std::unexpected(std::string("empty name"));
    // A sheet could not hold such a name: a quote would end a quoted name early, and resolve()
    // refuses control characters, so the renamed set could not be read back.
    if (stem.find('"') != std::string::npos ||
        std::any_of(stem.begin(), stem.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
        return std::unexpected(std::string("invalid name"));
    // Byte comparison, so a change of letter case alone does not stop here and goes through the
    // full rename.
    if (stem == old_stem) return RenamedSet{head, {}};

    // Every new name, checked before anything changes.
    std::vector<std::pair<std::string, std::string>> moves;
    // With "Old" renamed to "New", "Old (Track 1).bin" becomes "New (Track 1).bin". Members that
    // do not begin with the old stem keep their names, and shared files are not in this list at
    // all.
    for (const auto& m : b.set.members) {
        std::string name = last_component(m);
        if (starts_with_stem(name, old_stem))
            moves.emplace_back(m, join_path(sheet_folder(m), stem + name.substr(old_stem.size())));
    }
    moves.emplace_back(head, join_path(folder, stem + ext));
    std::set<std::string> targets;
    for (const auto& [from, to] : moves) {
        std::string name = last_component(to);
        if (name.size() > kNameMax) return std::unexpected(quoted(name) + ": " + os_error(ENAMETOOLONG));
        if (!name_allowed_on(dest_fs_kind(sheet_folder(to)), name))
            return std::unexpected(name_refused_text(name, false));
        // Compared in lower case, so names that would clash on a file system ignoring case are
        // refused too. "Old.bin" and "OLD.bin" both match the stem "Old" and would both become
        // "New.bin". An existing target is fine only if it is the entry itself in other letter
        // case.
        if (!targets.insert(unicode_lower(to)).second ||
            (exists_no_follow(to) && !is_case_only_change(from, to)))
            return std::unexpected(quoted(name) + ": exists");
    }
    std::map<std::string, std::string> new_path(moves.begin(), moves.end());

    // The sheets whose text may change: the nested ones, others, then the head.
    struct SheetStep {
        const Sheet* sheet;
        std::string text, temp;
    };
    std::vector<SheetStep> sheets;
    // A nested sheet that is shared keeps both its name and its text, since another set relies on
    // it; its own files were counted as shared along with it.
    for (const auto& n : b.nested)
        if (std::find(b.set.members.begin(), b.set.members.end(), n.path) != b.set.members.end())
            sheets.push_back({&n, rewritten(n, new_path), ""});
    // Another sheet naming the head (a playlist naming this disc) follows the new name.
    for (const auto& o : b.others)
        sheets.push_back({&o, rewritten(o, new_path), ""});
    sheets.push_back({&b.top, rewritten(b.top, new_path), ""});

    // Order: (1) every new sheet text goes to a temporary file beside its
    // sheet, so no write is left to fail once names change; (2) the members
    // other than sheets get their new names; (3) each sheet, nested ones
    // first and the head last, is renamed and then replaced by its new text. Each step is a
    // single rename (or the temporary file) that the failure of a later one
    // takes back, newest first, so a failure leaves the set as it was.
    Undo undo;
    for (auto& s : sheets) {
        // temp stays empty for a sheet whose text does not change; the last loop then gives it at
        // most a new name.
        if (s.text == s.sheet->text) continue;
        // Written in the sheet's own folder, because rename() works only within one file system.
        auto t = write_temp(s.sheet->folder, s.text);
        if (!t) return undo.fail("writing " + quoted(last_component(s.sheet->path)) + ": " + t.error());
        s.temp = *t;
        // Keeps the leftover sweep of this process from removing the file while it waits to be
        // used. The mark is taken back either after the rename into place or by the undo step.
        note_live_part(s.temp, true);
        undo.push([temp = s.temp]() -> std::expected<void, std::string> {
            note_live_part(temp, false);
            // The file may already have been renamed over its sheet when this runs, so its absence
            // is not an error.
            if (::unlink(temp.c_str()) != 0 && errno != ENOENT) return std::unexpected(last_os_error());
            return {};
        });
    }
    auto is_sheet = [&](const std::string& p) {
        return std::any_of(sheets.begin(), sheets.end(),
                           [&](const SheetStep& s) { return s.sheet->path == p; });
    };
    RenamedSet done;
    for (const auto& [from, to] : moves) {
        // Sheets wait for the next loop, where the new name and the new text of each are handled
        // together.
        if (is_sheet(from)) continue;
        if (auto r = move_name(from, to); !r)
            return undo.fail("renaming " + quoted(last_component(from)) + ": " + r.error());
        // Copies of the two paths are captured, since the loop variables are gone when the step
        // runs.
        undo.push([from = from, to = to] { return move_name(to, from); });
        done.moved.emplace_back(from, to);
    }
    for (const auto& s : sheets) {
        const std::string& from = s.sheet->path;
        // The other sheets are not in new_path: they keep their names and just get their new text.
        auto it = new_path.find(from);
        std::string to = it == new_path.end() ? from : it->second;
        if (to != from) {
            if (auto r = move_name(from, to); !r)
                return undo.fail("renaming " + quoted(last_component(from)) + ": " + r.error());
            undo.push([from, to] { return move_name(to, from); });
        }
        if (!s.temp.empty()) {
            // rename() replaces the sheet in one step, so a reader finds either the old text or
            // the new one, not half of it. This is the one rename here that is meant to replace a
            // file.
            if (::rename(s.temp.c_str(), to.c_str()) != 0)
                return undo.fail("writing " + quoted(last_component(to)) + ": " + last_os_error());
            note_live_part(s.temp, false);
            undo.push([to, old = s.sheet->text] { return write_file_atomic(to, old); });
        }
        if (to != from) done.moved.emplace_back(from, to);
    }
    // Each entry was renamed within its folder, so flushing the folder of the new name covers the
    // old one as well; the set avoids flushing a folder twice.
    std::set<std::string> folders;
    for (const auto& [from, to] : done.moved)
        folders.insert(sheet_folder(to));
    for (const auto& f : folders)
        flush_folder(f);
    // The head is always among the moves, so at() finds it.
    done.head = new_path.at(head);
    return done;
}

// "Game (Disc 2 of 3) (USA).cue" gives the game "Game (USA)" and the number 2. The region stays in
// the game name, so releases for different regions are kept apart.
std::optional<DiscName> disc_name(std::string_view file_name) {
    std::string name = split_ext(std::string(file_name)).first;
    // Lowering ASCII letters alone keeps the length, so the offsets found here also fit `name`,
    // from which the game is cut in its own spelling.
    std::string lower = to_lower_ascii(name);
    // A bracket that turns out not to be a disc mark, such as "(CD Version)", is passed over and
    // the search goes on at the next one.
    for (std::size_t open = lower.find('('); open != std::string::npos; open = lower.find('(', open + 1)) {
        std::size_t i = open + 1;
        while (i < lower.size() && lower[i] == ' ')
            ++i;
        std::size_t word = 0;
        for (std::string_view w : {"disc", "disk", "cd"})
            if (std::string_view(lower).substr(i).starts_with(w)) word = w.size();
        if (word == 0) continue;
        i += word;
        while (i < lower.size() && lower[i] == ' ')
            ++i;
        auto n = parse_number(lower, i);
        if (!n) continue;
        while (i < lower.size() && lower[i] == ' ')
            ++i;
        // The total is read past but not returned. If no number follows "of", i stays where it is
        // and the test for ")" below rejects the bracket.
        if (std::string_view(lower).substr(i).starts_with("of")) {
            std::size_t j = i + 2;
            while (j < lower.size() && lower[j] == ' ')
                ++j;
            if (parse_number(lower, j)) i = j;
            while (i < lower.size() && lower[i] == ' ')
                ++i;
        }
        if (i >= lower.size() || lower[i] != ')') continue;
        std::string game = collapse_spaces(name.substr(0, open) + name.substr(i + 1));
        // A file called just "(Disc 1).cue" names no game and does not count as a disc.
        if (game.empty()) continue;
        return DiscName{game, *n};
    }
    return std::nullopt;
}

std::expected<std::string, std::string> make_m3u(const std::vector<std::string>& discs) {
    if (discs.empty()) return std::unexpected(std::string("no discs"));
    struct Disc {
        std::string name;
        DiscName dn;
    };
    std::vector<Disc> list;
    // The playlist holds bare names, which lead to the discs only from their own folder, so the
    // first disc sets the folder and the others must lie in it.
    const std::string folder = sheet_folder(discs.front());
    for (const auto& p : discs) {
        std::string name = last_component(p);
        auto dn = disc_name(name);
        if (!dn) return std::unexpected(quoted(name) + ": no disc number");
        if (!same_path(sheet_folder(p), folder)) return std::unexpected(quoted(name) + ": in another folder");
        if (!list.empty() && unicode_lower(dn->game) != unicode_lower(list.front().dn.game))
            return std::unexpected(quoted(name) + ": another game than " + quoted(list.front().name));
        list.push_back({name, *dn});
    }
    // The order of the selection does not matter. Sorting also puts equal numbers side by side, so
    // the check below compares neighbours; gaps such as 1 and 3 are accepted.
    std::stable_sort(list.begin(), list.end(),
                     [](const Disc& a, const Disc& b) { return a.dn.number < b.dn.number; });
    for (std::size_t k = 1; k < list.size(); ++k)
        if (list[k].dn.number == list[k - 1].dn.number)
            return std::unexpected(quoted(list[k - 1].name) + " and " + quoted(list[k].name) +
                                   ": the same disc number");
    // Spelled as on the disc with the lowest number, since the names may differ in letter case.
    std::string m3u_name = list.front().dn.game + ".m3u";
    if (m3u_name.size() > kNameMax) return std::unexpected(quoted(m3u_name) + ": " + os_error(ENAMETOOLONG));
    if (!name_allowed_on(dest_fs_kind(folder), m3u_name))
        return std::unexpected(name_refused_text(m3u_name, false));
    Resolver res;
    // Looks by letter case too, so "GAME.M3U" stands in the way of "Game.m3u" even where both
    // could exist.
    if (auto held = res.find(folder, m3u_name)) return std::unexpected(quoted(*held) + ": exists");
    std::string text;
    for (const auto& d : list)
        text += d.name + "\n";
    std::string target = join_path(folder, m3u_name);
    auto temp = write_temp(folder, text);
    if (!temp) return std::unexpected(quoted(m3u_name) + ": " + temp.error());
    // The name was free when checked, but another program may have taken it since; the rename then
    // fails instead of replacing that file, and the temporary one is removed.
    if (auto r = rename_no_replace(*temp, target); !r) {
        ::unlink(temp->c_str());
        return std::unexpected(quoted(m3u_name) + ": " + r.error());
    }
    flush_folder(folder);
    return target;
}

namespace {
// Discs of the folder by (game in lower case, extension in lower case).
std::map<std::pair<std::string, std::string>, std::vector<std::pair<unsigned, std::string>>>
discs_by_game(const std::string& folder) {
    std::map<std::pair<std::string, std::string>, std::vector<std::pair<unsigned, std::string>>> groups;
    auto names = folder_names(folder);
    if (!names) return groups;
    // Sorted by name first and then stably by number, so files with the same number stay in byte
    // order and the result does not depend on the order the system lists them in.
    std::sort(names->begin(), names->end());
    for (const auto& n : *names) {
        auto dn = disc_name(n);
        if (!dn || is_folder(join_path(folder, n))) continue;
        // The extension is part of the key, so "Game (Disc 1).cue" and "Game (Disc 1).bin" land in
        // different groups and do not pass for two discs.
        groups[{unicode_lower(dn->game), to_lower_ascii(split_ext(n).second)}].emplace_back(dn->number, n);
    }
    for (auto& [key, v] : groups)
        std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return groups;
}
} // namespace

// Just the last component of one_disc counts, and the search runs in `folder`. The disc itself is
// in the result if it lies there, so a single entry means it has no siblings; a name without a
// disc number gives an empty list.
std::vector<std::string> disc_siblings(const std::string& folder, std::string_view one_disc) {
    std::string name = last_component(std::string(one_disc));
    auto dn = disc_name(name);
    if (!dn) return {};
    auto groups = discs_by_game(folder);
    auto it = groups.find({unicode_lower(dn->game), to_lower_ascii(split_ext(name).second)});
    std::vector<std::string> out;
    if (it == groups.end()) return out;
    for (const auto& [n, file] : it->second)
        out.push_back(join_path(folder, file));
    return out;
}

std::vector<std::vector<std::string>> disc_groups(const std::string& folder) {
    std::vector<std::vector<std::string>> out;
    for (const auto& [key, v] : discs_by_game(folder)) {
        // A lone disc needs no playlist. Files are counted here, not numbers, so two files with
        // the same disc number still form a group.
        if (v.size() < 2) continue;
        std::vector<std::string> g;
        for (const auto& [n, file] : v)
            g.push_back(join_path(folder, file));
        out.push_back(std::move(g));
    }
    return out;
}
