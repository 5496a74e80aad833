// Entries of a games folder's list found by a small well-formedness-checking
// scan of the text; edits cut whole entries or replace a value's text and
// leave every other byte as it was.
#include "ports/gamelist_edit.h"

#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "fileops/fsops.h"
#include "ports/ports.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Values of these elements are treated as file paths: a rename rewrites them, and orphan_media may
// report their files. A name added here takes part in both.
constexpr std::array<std::string_view, 16> kMediaElements = {
    "image",   "video",     "marquee", "thumbnail", "fanart", "screenshot", "titleshot", "boxart",
    "boxback", "cartridge", "wheel",   "mix",       "bezel",  "manual",     "map",       "magazine"};

bool is_media(std::string_view name) {
    return std::find(kMediaElements.begin(), kMediaElements.end(), name) != kMediaElements.end();
}

bool space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool blank(std::string_view s) {
    return s.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// A child element of an entry: its content's span and its text, entities and
// CDATA decoded; no text when it holds elements or is empty-tagged.
struct Field {
    std::string name;
    // Half-open span of the raw bytes between the tags, entities still encoded. For an empty tag
    // both are the position just past it.
    std::size_t begin = 0, end = 0;
    // An empty string is a value that is there but empty; no value means that the content must not
    // be rewritten as text.
    std::optional<std::string> text;
};

struct Entry {
    // Offsets into the text that was parsed, good only for that same text.
    std::size_t begin = 0, end = 0; // from "<game" to past its closing tag
    std::vector<Field> fields;
    // With several fields of one name the first wins. The pointer goes into `fields` and lasts as
    // long as that stays unchanged.
    const Field* field(std::string_view name) const {
        for (const Field& f : fields)
            if (f.name == name) return &f;
        return nullptr;
    }
    // Nothing both for an absent field and for one without plain text, so callers treat the two
    // alike.
    std::optional<std::string> value(std::string_view name) const {
        const Field* f = field(name);
        return f ? f->text : std::nullopt;
    }
};

// The characters XML 1.0 allows. "&#0;" or a surrogate such as "&#xD800;" is refused by this test.
bool xml_char(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// Character data with its references decoded into `out` (when given); false
// for a stray "&" or an unknown or invalid reference.
bool decode_text(std::string_view s, std::string* out) {
    // Checks in the same pass as it decodes, so on false `out` may already hold the part before
    // the bad reference.
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] != '&') {
            std::size_t amp = s.find('&', i);
            if (amp == std::string_view::npos) amp = s.size();
            if (out) out->append(s.substr(i, amp - i));
            i = amp;
            continue;
        }
        std::size_t semi = s.find(';', i);
        // At most 11 characters may stand between "&" and ";", so a stray "&" is not paired with a
        // semicolon far behind it.
        if (semi == std::string_view::npos || semi - i > 12) return false;
        std::string_view ref = s.substr(i + 1, semi - i - 1);
        i = semi + 1;
        std::string_view plain;
        if (ref == "amp")
            plain = "&";
        else if (ref == "lt")
            plain = "<";
        else if (ref == "gt")
            plain = ">";
        else if (ref == "quot")
            plain = "\"";
        else if (ref == "apos")
            plain = "'";
        if (!plain.empty()) {
            if (out) out->append(plain);
            continue;
        }
        // Past the five named references only numeric ones are left, and those need "#" and at
        // least one more character.
        if (ref.size() < 2 || ref[0] != '#') return false;
        const bool hex = ref[1] == 'x';
        std::string_view digits = ref.substr(hex ? 2 : 1);
        if (digits.empty()) return false;
        char32_t c = 0;
        for (char d : digits) {
            unsigned v = 0;
            if (d >= '0' && d <= '9')
                v = static_cast<unsigned>(d - '0');
            else if (hex && d >= 'a' && d <= 'f')
                v = static_cast<unsigned>(d - 'a' + 10);
            else if (hex && d >= 'A' && d <= 'F')
                v = static_cast<unsigned>(d - 'A' + 10);
            else
                return false;
            // For "&#x41;" this runs 4, then 4 * 16 + 1 = 65, the letter "A". The limit is tested
            // after each digit, so `c` cannot overflow on a long number.
            c = c * (hex ? 16 : 10) + v;
            if (c > 0x10FFFF) return false;
        }
        if (!xml_char(c)) return false;
        if (out) append_utf8(*out, c);
    }
    return true;
}

// Serves opening and closing tags alike and gives the text's size when nothing ends the name. For
// "<game id=" it stops at the space.
std::size_t name_end(std::string_view t, std::size_t at) {
    while (at < t.size() && !space(t[at]) && t[at] != '>' && t[at] != '/' && t[at] != '<' && t[at] != '=')
        ++at;
    return at;
}

// The encoding an XML declaration names, lower-cased; empty when it names none.
std::string declared_encoding(std::string_view decl) {
    std::size_t at = decl.find("encoding");
    if (at == std::string_view::npos) return {};
    // Takes the first quote after the word, single or double, and looks for the same one as the
    // end: encoding='UTF-8' gives "utf-8".
    at = decl.find_first_of("\"'", at);
    if (at == std::string_view::npos) return {};
    std::size_t end = decl.find(decl[at], at + 1);
    if (end == std::string_view::npos) return {};
    return to_lower_ascii(decl.substr(at + 1, end - at - 1));
}

// The entries of a list, or the reason it is not one to edit. A blank text is
// a list without entries.
std::expected<std::vector<Entry>, std::string> parse_entries(std::string_view t,
                                                             std::size_t* root_close = nullptr) {
    // One pass over the text. The depth of `open` tells where the scan is: 1 inside the root, 2
    // inside an entry, 3 inside a field. `root_close` is set when the root has a closing tag and
    // stays untouched for a blank text or an empty-tagged root.
    std::vector<Entry> entries;
    const auto damaged = std::unexpected(std::string(kGameListDamaged));
    // A UTF-8 byte order mark is stepped over, and offsets still count from the start of `t`.
    std::size_t i = t.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    if (blank(t.substr(i))) return entries;
    std::vector<std::string> open;
    bool root_done = false;
    // Set while the scan is inside a "game" or "folder" element. Other children of the root leave
    // it empty, so their content is checked but not recorded.
    std::optional<Entry> entry;
    std::optional<Field> field;
    while (i < t.size()) {
        if (t[i] != '<') {
            std::size_t lt = t.find('<', i);
            if (lt == std::string_view::npos) lt = t.size();
            std::string_view chunk = t.substr(i, lt - i);
            // Outside the root only blanks may stand. Inside, all text is decoded for the check,
            // but it is kept only when it lies directly in a field.
            if (open.empty()
                    ? !blank(chunk)
                    : !decode_text(chunk, field && field->text && open.size() == 3 ? &*field->text : nullptr))
                return damaged;
            i = lt;
            continue;
        }
        std::string_view rest = t.substr(i);
        // Comments and CDATA are tested before the plain "<!" below, which would match them too.
        if (rest.starts_with("<!--")) {
            std::size_t end = t.find("-->", i + 4);
            if (end == std::string_view::npos) return damaged;
            i = end + 3;
        } else if (rest.starts_with("<![CDATA[")) {
            std::size_t end = t.find("]]>", i + 9);
            if (end == std::string_view::npos || open.empty()) return damaged;
            // CDATA is taken as it stands, since "&" begins no reference in it.
            if (field && field->text && open.size() == 3) field->text->append(t.substr(i + 9, end - i - 9));
            i = end + 3;
        } else if (rest.starts_with("<?")) {
            std::size_t end = t.find("?>", i + 2);
            if (end == std::string_view::npos) return damaged;
            std::string_view pi = t.substr(i + 2, end - i - 2);
            // What follows "xml" has to be a space or the end, so that "<?xml-stylesheet" is not
            // read as the declaration.
            if (pi.starts_with("xml") && (pi.size() == 3 || space(pi[3]))) {
                std::string enc = declared_encoding(pi);
                // A declaration that names no encoding passes, as UTF-8 is XML's default.
                if (!enc.empty() && enc != "utf-8" && enc != "utf8") return std::unexpected(kGameListNotUtf8);
            }
            i = end + 2;
        } else if (rest.starts_with("<!")) {
            // A document type declaration, its internal subset included.
            if (!open.empty() || root_done) return damaged;
            std::size_t gt = t.find('>', i);
            std::size_t sq = t.find('[', i);
            // An internal subset may hold ">" of its own, so the end is looked for behind its "]".
            // A "[" after the first ">" belongs to later text.
            if (sq != std::string_view::npos && sq < gt) {
                std::size_t close = t.find(']', sq);
                gt = close == std::string_view::npos ? close : t.find('>', close);
            }
            if (gt == std::string_view::npos) return damaged;
            i = gt + 1;
        } else if (rest.starts_with("</")) {
            std::size_t ne = name_end(t, i + 2);
            std::string_view name = t.substr(i + 2, ne - i - 2);
            std::size_t gt = ne;
            while (gt < t.size() && space(t[gt]))
                ++gt;
            // A closing tag must name the innermost open element, so "<a><b></a></b>" is refused.
            if (gt >= t.size() || t[gt] != '>' || open.empty() || open.back() != name) return damaged;
            // The depth is read before the pop below: 3 means that a field is closing, 2 an entry.
            if (open.size() == 3 && field) {
                field->end = i;
                entry->fields.push_back(std::move(*field));
                field.reset();
            } else if (open.size() == 2 && entry) {
                entry->end = gt + 1;
                entries.push_back(std::move(*entry));
                entry.reset();
            }
            open.pop_back();
            if (open.empty()) {
                root_done = true;
                // The offset of the "<" of the closing tag. It is above 0, since the opening tag
                // comes first, so a caller can use 0 for "not found".
                if (root_close) *root_close = i;
            }
            i = gt + 1;
        } else {
            std::size_t ne = name_end(t, i + 1);
            std::string name(t.substr(i + 1, ne - i - 1));
            if (name.empty() || root_done) return damaged;
            std::size_t gt = ne;
            // Quoted attribute values are jumped over, so a ">" inside one does not end the tag.
            for (; gt < t.size() && t[gt] != '>'; ++gt) {
                if (t[gt] == '<') return damaged;
                if (t[gt] == '"' || t[gt] == '\'') {
                    gt = t.find(t[gt], gt + 1);
                    if (gt == std::string_view::npos) return damaged;
                }
            }
            if (gt >= t.size()) return damaged;
            const bool empty_tag = t[gt - 1] == '/';
            // Comments, a declaration and a document type may come before, but the first element
            // has to be the root.
            if (open.empty() && name != "gameList") return std::unexpected(kGameListNotGameList);
            if (open.size() == 1 && (name == "game" || name == "folder")) {
                entry = Entry{.begin = i, .end = 0, .fields = {}};
                if (empty_tag) {
                    entry->end = gt + 1;
                    entries.push_back(std::move(*entry));
                    entry.reset();
                }
            } else if (open.size() == 2 && entry) {
                // The text starts as an empty string, not as nothing, which lets the scan collect
                // into it.
                Field f{.name = name, .begin = gt + 1, .end = gt + 1, .text = std::string()};
                if (empty_tag) {
                    f.text.reset(); // nothing to rewrite in place
                    entry->fields.push_back(std::move(f));
                } else {
                    field = std::move(f);
                }
            } else if (open.size() == 3 && field) {
                // An element inside a field ends its use as plain text. Text after the inner
                // element is then not collected either.
                field->text.reset();
            }
            // An empty tag has no closing tag to wait for and is not pushed; as the root it ends
            // the document at once.
            if (!empty_tag)
                open.push_back(std::move(name));
            else if (open.empty())
                root_done = true;
            i = gt + 1;
        }
    }
    // Also refuses a text of only comments or declarations, where no root was found.
    if (!open.empty() || !root_done) return damaged;
    return entries;
}

// "a/./b//c/../d" as "/a/b/d"; `path` is absolute.
std::string normal_path(std::string_view path) {
    // Works on the text alone: links are not followed, so ".." removes the part written before it.
    // At the top it has no effect: "/a/../../b" gives "/b".
    std::vector<std::string_view> parts;
    for (std::size_t i = 0; i < path.size();) {
        std::size_t s = path.find('/', i);
        if (s == std::string_view::npos) s = path.size();
        std::string_view p = path.substr(i, s - i);
        if (p == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!p.empty() && p != ".") {
            parts.push_back(p);
        }
        i = s + 1;
    }
    std::string out;
    for (std::string_view p : parts) {
        out += '/';
        out += p;
    }
    return out.empty() ? "/" : out;
}

std::string absolute_path(const std::string& path) {
    if (path.starts_with('/')) return normal_path(path);
    std::string cwd(PATH_MAX, '\0');
    // With no working folder to be had, a relative path is taken as one from the root.
    if (::getcwd(cwd.data(), cwd.size()) == nullptr) return normal_path("/" + path);
    cwd.resize(std::char_traits<char>::length(cwd.c_str()));
    return normal_path(cwd + "/" + path);
}

std::optional<std::string> real_path(const std::string& path) {
    char* r = ::realpath(path.c_str(), nullptr);
    // realpath fails when part of the path does not exist, so callers need a fallback or have to
    // skip the path.
    if (r == nullptr) return std::nullopt;
    std::string out(r);
    std::free(r); // NOLINT(cppcoreguidelines-no-malloc): realpath's own buffer
    return out;
}

// The rest of `path` below `folder` ("" for the folder itself); nothing when
// it lies outside.
std::optional<std::string> below(const std::string& path, const std::string& folder) {
    if (path == folder) return std::string();
    if (folder == "/") return path.substr(1);
    // The "/" test keeps "/roms2/a" from counting as below "/roms".
    if (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/')
        return path.substr(folder.size() + 1);
    return std::nullopt;
}

// Where a list sits. A key names a file for comparison: its path below the
// list's folder (no leading "/") inside the tree, else its absolute path.
struct Place {
    // The order of these members matters: `folder` is initialised from `list` and `real` from
    // `folder`.
    std::string list;   // absolute
    std::string folder; // absolute, as the list was named
    std::string real;   // the folder's real path
    std::string home;   // for "~/" values; empty when unknown

    // When the folder does not resolve, `real` is the same as `folder`. A HOME that is not
    // absolute is ignored.
    explicit Place(const std::string& gamelist)
        : list(absolute_path(gamelist)), folder(parent_path(list)), real(real_path(folder).value_or(folder)) {
        if (const char* h = std::getenv("HOME"); h != nullptr && h[0] == '/') home = normal_path(h);
    }

    // Tries both spellings of the folder so that they give one key. With folder "/roms" and real
    // path "/sd/roms", "/roms/a.sh" and "/sd/roms/a.sh" both become "a.sh".
    std::string key_of_absolute(const std::string& abs) const {
        if (auto r = below(abs, folder)) return *r;
        if (auto r = below(abs, real)) return *r;
        return abs;
    }
    std::string key_of(const std::string& path) const { return key_of_absolute(absolute_path(path)); }
    // The key of a list value; nothing for an empty one or "~" without a home.
    std::optional<std::string> key_of_value(std::string_view value) const {
        if (value.empty()) return std::nullopt;
        if (value == "~" || value.starts_with("~/")) {
            if (home.empty()) return std::nullopt;
            return key_of_absolute(normal_path(home + std::string(value.substr(1))));
        }
        if (value.starts_with('/')) return key_of_absolute(normal_path(value));
        // "a.sh" and "./a.sh" give the same key, while "../x" can leave the folder and then gives
        // an absolute one.
        return key_of_absolute(normal_path(folder + "/" + std::string(value)));
    }
    static bool inside(const std::string& key) { return !key.starts_with('/'); }
    std::string absolute_of(const std::string& key) const {
        if (!inside(key)) return key;
        return key.empty() ? folder : join_path(folder, key);
    }
    // The value naming `key` in the style of `old_value`.
    std::string value_for(const std::string& key, std::string_view old_value) const {
        if (!inside(key)) {
            // A "~" value keeps its style as long as the target is below the home folder; other
            // values that point outside become absolute.
            if ((old_value == "~" || old_value.starts_with("~/")) && !home.empty())
                if (auto r = below(key, home)) return r->empty() ? "~" : "~/" + *r;
            return key;
        }
        if (old_value.starts_with('/')) {
            // The same folder spelling the old value used.
            const std::string& base =
                below(normal_path(old_value), real) && !below(normal_path(old_value), folder) ? real : folder;
            return key.empty() ? base : join_path(base, key);
        }
        // absolute_of gives a path with a leading "/", so the inner call takes the branch for
        // outside keys and goes no deeper.
        if (old_value == "~" || old_value.starts_with("~/")) return value_for(absolute_of(key), old_value);
        if (old_value.starts_with("./") || old_value == ".") return key.empty() ? "." : "./" + key;
        return key.empty() ? "." : key;
    }
};

// The base "" stands for the list's folder and holds every inside key; "/" holds every absolute
// one. "ab" is not within "a", as a "/" must follow the base.
bool key_within(const std::string& key, const std::string& base) {
    if (key == base) return true;
    if (base.empty()) return Place::inside(key);
    if (base == "/") return !Place::inside(key);
    return key.size() > base.size() && key.starts_with(base) && key[base.size()] == '/';
}

// An edit of the text: [begin, end) becomes `with`.
struct Cut {
    // Offsets refer to the unedited text. An empty `with` marks a deletion, which
    // repath_game_entries uses to count.
    std::size_t begin, end;
    std::string with;
};

// The entry's span widened to its whole lines when it stands alone on them.
std::pair<std::size_t, std::size_t> whole_lines(std::string_view t, std::size_t a, std::size_t b) {
    // At offset 0 there is no line break before the entry, and `a - 1` would wrap round.
    std::size_t line = a == 0 ? std::string_view::npos : t.rfind('\n', a - 1);
    line = line == std::string_view::npos ? 0 : line + 1;
    std::size_t eol = t.find('\n', b);
    std::size_t after = eol == std::string_view::npos ? t.size() : eol + 1;
    std::size_t tail = eol == std::string_view::npos ? t.size() : eol;
    // `tail` leaves the line break out for the test, `after` takes it into the cut, so removing
    // the entry leaves no empty line. An entry that shares its line with other content keeps its
    // exact span.
    if (blank(t.substr(line, a - line)) && blank(t.substr(b, tail - b))) return {line, after};
    return {a, b};
}

std::string apply_cuts(const std::string& text, std::vector<Cut> cuts) {
    // Cuts may come in any order, and sorting lets one pass copy the text between them.
    std::sort(cuts.begin(), cuts.end(), [](const Cut& x, const Cut& y) { return x.begin < y.begin; });
    std::string out;
    std::size_t at = 0;
    for (const Cut& c : cuts) {
        if (c.begin < at) continue; // inside an entry already cut
        out.append(text, at, c.begin - at);
        out += c.with;
        at = c.end;
    }
    out.append(text, at, std::string::npos);
    return out;
}

std::string shown_name(const Entry& e, const std::string& abs) {
    if (auto n = e.value("name"); n && !trim(*n).empty()) return trim(*n);
    return last_component(abs);
}

// The text read, or nothing when there is no list.
std::expected<std::optional<std::string>, std::string> read_list(const std::string& path) {
    // No list is a success with an empty value, so callers can tell it from a list that could not
    // be read.
    if (!exists_no_follow(path)) return std::optional<std::string>();
    auto r = read_file_or_error(path);
    if (!r) return std::unexpected(r.error());
    if (!valid_utf8(*r)) return std::unexpected(kGameListNotUtf8);
    return std::optional<std::string>(std::move(*r));
}

// `entries` holds offsets into `text`, so the two belong together and `text` must not be edited in
// place.
struct Session {
    Place place;
    std::string text;
    std::vector<Entry> entries;
};

// The list read and scanned; nothing when it does not exist.
std::expected<std::optional<Session>, std::string> open_list(const std::string& gamelist) {
    Place place(gamelist);
    auto text = read_list(place.list);
    if (!text) return std::unexpected(text.error());
    if (!*text) return std::optional<Session>();
    auto entries = parse_entries(**text);
    if (!entries) return std::unexpected(entries.error());
    // The entries own their strings and point into the text by offset, so moving the text leaves
    // them valid.
    return std::optional<Session>(Session{std::move(place), std::move(**text), std::move(*entries)});
}

// Media files of the dropped entries that only they name; keys are the
// media's keys after any renames (`media_key`).
template <class KeyOf>
std::vector<std::string> orphan_media(const Session& s, const std::vector<bool>& dropped, KeyOf media_key) {
    // First gathers the keys the remaining entries use, paths included, then goes through the
    // dropped ones. It only reports files and deletes nothing. `dropped` has one flag per entry.
    std::vector<std::string> used;
    for (std::size_t k = 0; k < s.entries.size(); ++k) {
        if (dropped[k]) continue;
        for (const Field& f : s.entries[k].fields)
            if (f.name == "path" || is_media(f.name))
                if (auto key = media_key(f)) used.push_back(*key);
    }
    // binary_search below needs the keys sorted.
    std::sort(used.begin(), used.end());
    const std::string real_folder = s.place.real;
    std::vector<std::string> out;
    for (std::size_t k = 0; k < s.entries.size(); ++k) {
        if (!dropped[k]) continue;
        for (const Field& f : s.entries[k].fields) {
            if (!is_media(f.name)) continue;
            auto key = media_key(f);
            if (!key || key->empty() || !Place::inside(*key) ||
                std::binary_search(used.begin(), used.end(), *key))
                continue;
            const std::string abs = s.place.absolute_of(*key);
            // The list itself is not reported even if an entry names it as media, and a file named
            // twice comes out once.
            if (abs == s.place.list || std::find(out.begin(), out.end(), abs) != out.end()) continue;
            struct stat sb{};
            // lstat looks at the link, not its target, so a link to a folder counts as a file
            // here. Files that are gone and real folders are left out.
            if (::lstat(abs.c_str(), &sb) != 0 || S_ISDIR(sb.st_mode)) continue;
            // A folder link inside the tree must not lead the deletion out of it.
            auto parent = real_path(parent_path(abs));
            if (!parent || !below(*parent, real_folder)) continue;
            out.push_back(abs);
        }
    }
    return out;
}

// Shared end of the edits. `written` becomes true only after the list was replaced, so a dry run
// or an edit without effect returns the same report with it unset.
std::expected<GameListChange, std::string> finish(const Session& s, std::vector<Cut> cuts,
                                                  GameListChange change, bool dry_run) {
    if (dry_run || cuts.empty()) return change;
    std::string out = apply_cuts(s.text, std::move(cuts));
    if (out == s.text) return change;
    // The cuts keep the document whole; anything else is never written.
    if (!parse_entries(out)) return std::unexpected(std::string(kGameListDamaged));
    if (auto w = replace_game_list_file(s.place.list, s.text, out); !w) return std::unexpected(w.error());
    change.written = true;
    return change;
}

// Builds the report and the cuts together. `removed_paths` and `removed_names` have the same
// order, one item per dropped entry.
std::expected<GameListChange, std::string> drop_entries(const Session& s, const std::vector<bool>& dropped,
                                                        bool dry_run) {
    GameListChange change;
    std::vector<Cut> cuts;
    for (std::size_t k = 0; k < s.entries.size(); ++k) {
        if (!dropped[k]) continue;
        const Entry& e = s.entries[k];
        auto [a, b] = whole_lines(s.text, e.begin, e.end);
        cuts.push_back({a, b, {}});
        change.removed_text.append(s.text, a, b - a);
        // Each piece ends its line, so entries that shared a line in the list stand apart in the
        // collected text.
        if (!change.removed_text.ends_with('\n')) change.removed_text += '\n';
        // An entry with no path to resolve is reported under the list's own folder, the place the
        // empty key stands for.
        const std::string abs =
            s.place.absolute_of(s.place.key_of_value(e.value("path").value_or("")).value_or(""));
        ++change.removed;
        change.removed_paths.push_back(abs);
        change.removed_names.push_back(shown_name(e, abs));
    }
    change.orphan_media = orphan_media(s, dropped, [&](const Field& f) {
        return f.text ? s.place.key_of_value(trim(*f.text)) : std::nullopt;
    });
    return finish(s, std::move(cuts), std::move(change), dry_run);
}

// Nothing when the entry has no plain-text path or a blank one. Callers leave such entries in the
// list.
std::optional<std::string> path_key(const Session& s, const Entry& e) {
    auto v = e.value("path");
    if (!v) return std::nullopt;
    return s.place.key_of_value(trim(*v));
}
} // namespace

std::vector<std::string> game_lists_for(const std::string& path) {
    std::vector<std::string> out;
    std::string folder = parent_path(absolute_path(path));
    // Looks in the folder holding `path` and in the one above, nearest first. For
    // "/roms/ports/a.sh" these are "/roms/ports" and "/roms".
    for (int up = 0; up < 2 && !folder.empty(); ++up) {
        std::string list = join_path(folder, kGameListFile);
        if (exists_no_follow(list)) out.push_back(list);
        if (folder == "/") break;
        folder = parent_path(folder);
    }
    return out;
}

std::vector<std::pair<std::string, std::vector<std::string>>>
game_lists_for_paths(const std::vector<std::string>& paths) {
    // A path appears under each list that may name it, so it can be there twice. Lists keep the
    // order in which they were first met.
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    for (const std::string& p : paths)
        for (const std::string& list : game_lists_for(p)) {
            auto it = std::find_if(out.begin(), out.end(), [&](const auto& g) { return g.first == list; });
            // insert returns the place of the new group, which makes `it` usable even when the
            // vector had to grow.
            if (it == out.end()) it = out.insert(out.end(), {list, {}});
            it->second.push_back(p);
        }
    return out;
}

// A path may be a folder: entries for anything below it go as well. No list or no paths is a
// success with an empty report.
std::expected<GameListChange, std::string> remove_game_list_entries(const std::string& gamelist,
                                                                    const std::vector<std::string>& paths) {
    auto s = open_list(gamelist);
    if (!s) return std::unexpected(s.error());
    if (!*s || paths.empty()) return GameListChange{};
    std::vector<std::string> keys;
    keys.reserve(paths.size());
    for (const std::string& p : paths)
        keys.push_back((*s)->place.key_of(p));
    // The list's own folder going takes the list with it: nothing to edit.
    std::erase(keys, std::string());
    std::vector<bool> dropped((*s)->entries.size(), false);
    // An entry without a path key keeps its false flag and stays.
    for (std::size_t k = 0; k < dropped.size(); ++k)
        if (auto key = path_key(**s, (*s)->entries[k]))
            dropped[k] = std::any_of(keys.begin(), keys.end(),
                                     [&](const std::string& b) { return key_within(*key, b); });
    return drop_entries(**s, dropped, false);
}

std::expected<std::size_t, std::string> put_back_game_entries(const std::string& gamelist,
                                                              const std::string& entries) {
    // The root around the entries lets parse_entries check them like a list. Offsets in `back`
    // therefore refer to `saved`, not to the list's text.
    const std::string saved = "<gameList>\n" + entries + "</gameList>\n";
    auto back = parse_entries(saved);
    if (!back) return std::unexpected(back.error());
    auto s = open_list(gamelist);
    if (!s) return std::unexpected(s.error());
    const Place place(gamelist);
    std::string text = *s ? (*s)->text : std::string(kEmptyGameList);
    std::size_t close = 0;
    // Scanned again although open_list did so, because the position of the closing tag is needed
    // and a new list has not been scanned yet.
    auto now = parse_entries(text, &close);
    if (!now) return std::unexpected(now.error());
    if (close == 0) return std::unexpected(std::string(kGameListDamaged)); // an empty <gameList/>
    std::vector<std::string> held;
    for (const Entry& e : *now)
        if (auto v = e.value("path"))
            if (auto key = place.key_of_value(trim(*v))) held.push_back(*key);
    // The closing tag goes on a line of its own after what comes back.
    std::size_t line = text.rfind('\n', close - 1);
    line = line == std::string::npos ? 0 : line + 1;
    const bool own_line = blank(std::string_view(text).substr(line, close - line));
    std::string in;
    std::size_t n = 0;
    for (const Entry& e : *back) {
        auto v = e.value("path");
        auto key = v ? place.key_of_value(trim(*v)) : std::nullopt;
        // An entry whose file the list already names is skipped. Keys put back join `held`, so one
        // given twice returns once; an entry without a key cannot be compared and always goes in.
        if (key && std::find(held.begin(), held.end(), *key) != held.end()) continue;
        auto [a, b] = whole_lines(saved, e.begin, e.end);
        in.append(saved, a, b - a);
        if (!in.ends_with('\n')) in += '\n';
        if (key) held.push_back(*key);
        ++n;
    }
    // Nothing to add means no write and no new backup.
    if (n == 0) return n;
    const bool crlf = text.find("\r\n") != std::string::npos;
    if (crlf) {
        std::string with;
        for (char c : in) {
            if (c == '\n' && !with.ends_with('\r')) with += '\r';
            with += c;
        }
        in = std::move(with);
    }
    // With the closing tag alone on its line the entries go in before that line, which keeps its
    // indent. Otherwise a line break comes first, as the closing tag follows other content.
    std::string out = own_line ? text.substr(0, line) + in + text.substr(line)
                               : text.substr(0, close) + (crlf ? "\r\n" : "\n") + in + text.substr(close);
    if (!parse_entries(out)) return std::unexpected(std::string(kGameListDamaged));
    // Only a list that was there has an old text to keep as backup.
    if (*s) {
        if (auto w = replace_game_list_file(place.list, text, out); !w) return std::unexpected(w.error());
    } else if (auto w = write_file_atomic(place.list, out); !w) {
        return std::unexpected(w.error());
    }
    return n;
}

std::expected<GameListChange, std::string>
repath_game_entries(const std::string& gamelist,
                    const std::vector<std::pair<std::string, std::string>>& renames) {
    auto s = open_list(gamelist);
    if (!s) return std::unexpected(s.error());
    if (!*s || renames.empty()) return GameListChange{};
    const Session& ses = **s;
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(renames.size());
    // Both sides become keys, so old and new paths compare with list values whatever spelling was
    // used.
    for (const auto& [from, to] : renames)
        keyed.emplace_back(ses.place.key_of(from), ses.place.key_of(to));
    // The list's own folder moving takes the list along, values and all.
    std::erase_if(keyed, [](const auto& r) { return r.first.empty(); });
    // The longest matching old path wins, so a file's own rename beats its folder's.
    std::sort(keyed.begin(), keyed.end(),
              [](const auto& x, const auto& y) { return x.first.size() > y.first.size(); });
    // The remainder after the old path is carried over with its "/". Renaming "old" to "new" turns
    // the key "old/a.sh" into "new/a.sh".
    auto renamed = [&](const std::string& key) -> std::optional<std::string> {
        for (const auto& [from, to] : keyed)
            if (key_within(key, from))
                return ses.place.key_of_absolute(
                    normal_path(ses.place.absolute_of(to) + key.substr(from.size())));
        return std::nullopt;
    };
    // The field's key after the renames, or its present key when none applies.
    auto new_key = [&](const Field& f) -> std::optional<std::string> {
        if (!f.text) return std::nullopt;
        auto key = ses.place.key_of_value(trim(*f.text));
        if (!key) return key;
        return renamed(*key).value_or(*key);
    };
    std::vector<bool> dropped(ses.entries.size(), false);
    std::vector<Cut> cuts;
    for (std::size_t k = 0; k < ses.entries.size(); ++k) {
        // The value edits are gathered per entry first, because an entry that leaves the tree is
        // cut whole and they are then not needed.
        std::vector<Cut> own;
        for (const Field& f : ses.entries[k].fields) {
            if ((f.name != "path" && !is_media(f.name)) || !f.text) continue;
            const std::string old_value = trim(*f.text);
            auto old_key = ses.place.key_of_value(old_value);
            if (!old_key) continue;
            auto to = renamed(*old_key);
            // A value no rename touches keeps its bytes, spacing and entities included.
            if (!to || *to == *old_key) continue;
            // An entry goes when its path moves out of the list's folder. A media file that moves
            // out only gets its value rewritten.
            if (f.name == "path" && Place::inside(*old_key) && !Place::inside(*to)) dropped[k] = true;
            own.push_back({f.begin, f.end, escape_game_name(ses.place.value_for(*to, old_value))});
        }
        if (dropped[k]) {
            auto [a, b] = whole_lines(ses.text, ses.entries[k].begin, ses.entries[k].end);
            cuts.push_back({a, b, {}});
        } else {
            cuts.insert(cuts.end(), own.begin(), own.end());
        }
    }
    // Run dry for its report alone. The deletions are already in `cuts`, so they and the new
    // values reach the file in one write.
    auto change = drop_entries(ses, dropped, true);
    if (!change) return change;
    change->moved_out = change->removed_paths;
    // Replaces the result from drop_entries, which used the old keys. Files are looked up under
    // their new names, so the renames have to be done on disk before this call.
    change->orphan_media = orphan_media(ses, dropped, new_key);
    // Counts rewritten values, not entries: one with a new path and a new image adds 2. Cuts of
    // whole entries have an empty `with` and are left out.
    change->repathed = static_cast<std::size_t>(
        std::count_if(cuts.begin(), cuts.end(), [](const Cut& c) { return !c.with.empty(); }));
    return finish(ses, std::move(cuts), std::move(*change), false);
}

std::expected<GameListChange, std::string> clean_game_list(const std::string& gamelist, bool dry_run) {
    auto s = open_list(gamelist);
    if (!s) return std::unexpected(s.error());
    if (!*s) return GameListChange{};
    const Session& ses = **s;
    std::vector<bool> dropped(ses.entries.size(), false);
    for (std::size_t k = 0; k < ses.entries.size(); ++k) {
        auto key = path_key(ses, ses.entries[k]);
        if (!key || key->empty()) continue;
        const std::string abs = ses.place.absolute_of(*key);
        struct stat sb{};
        // Only "no such file" and a non-folder in the path count as gone. With another error, such
        // as a refused permission, the entry stays. A link counts as present even when its target
        // is gone.
        if (::lstat(abs.c_str(), &sb) == 0 || (errno != ENOENT && errno != ENOTDIR)) continue;
        // For a file outside the list's folder, the folder that held it must still exist. If that
        // is gone too, as with a drive that is not mounted, the entry is kept.
        if (!Place::inside(*key)) {
            struct stat pb{};
            if (::stat(parent_path(abs).c_str(), &pb) != 0 || !S_ISDIR(pb.st_mode)) continue;
        }
        dropped[k] = true;
    }
    // A dry run gives the same report, removed entries and orphaned media included, without
    // touching the list.
    return drop_entries(ses, dropped, dry_run);
}
