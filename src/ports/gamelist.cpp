// The front-end's "gamelist.xml", edited as text: one block per port, found by
// its path element, with the previous text kept as "gamelist.xml.bak".
#include "base/files.h"
#include "base/text.h"
#include "fileops/fsops.h"
#include "ports/ports.h"

namespace {
// The search resumes behind the inserted text, so replacing "&" with "&amp;" does not match its
// own output forever. `from` must not be empty.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

// The exact text game_entry_block writes for the path. Adding and removing both search for it, so
// the two must stay identical; the leading "./" and closing tag keep "Foo" from matching "BigFoo"
// or "Foo2".
std::string path_element(std::string_view name) {
    return "<path>./" + escape_game_name(name) + ".sh</path>";
}

bool space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Position of a "<game>" or "<game ...>" opening tag at `at` ("<gameList>" is not one).
bool opening_at(std::string_view text, std::size_t at) {
    if (text.compare(at, 5, "<game") != 0) return false;
    std::size_t next = at + 5;
    return next < text.size() && (text[next] == '>' || space(text[next]));
}

// rfind accepts a match starting at `end` or before it. The check for position 0 matters: at - 1
// would wrap around to npos and restart the search from the end of the text.
std::size_t last_opening_before(std::string_view text, std::size_t end) {
    for (std::size_t at = text.rfind("<game", end); at != std::string_view::npos;
         at = at == 0 ? std::string_view::npos : text.rfind("<game", at - 1))
        if (opening_at(text, at)) return at;
    return std::string_view::npos;
}

std::size_t first_opening_after(std::string_view text, std::size_t from) {
    for (std::size_t at = text.find("<game", from); at != std::string_view::npos;
         at = text.find("<game", at + 1))
        if (opening_at(text, at)) return at;
    return std::string_view::npos;
}

std::string list_path(const std::string& folder) {
    return folder + "/gamelist.xml";
}
std::string backup_path(const std::string& folder) {
    return folder + "/gamelist.xml.bak";
}
} // namespace

std::string escape_game_name(std::string_view name) {
    std::string e(name);
    // The ampersand goes first; done later it would turn "&lt;" into "&amp;lt;". "A&B<" becomes
    // "A&amp;B&lt;".
    replace_all(e, "&", "&amp;");
    replace_all(e, "<", "&lt;");
    replace_all(e, ">", "&gt;");
    return e;
}

std::string game_entry_block(std::string_view name) {
    std::string e = escape_game_name(name);
    return "  <game>\n    <path>./" + e + ".sh</path>\n    <name>" + e + "</name>\n    <image>./" + e +
           ".png</image>\n  </game>\n";
}

std::string game_list_with(const std::string& text, std::string_view name) {
    // A port already listed returns the text unchanged, which makes adding idempotent.
    if (text.find(path_element(name)) != std::string::npos) return text;
    std::string block = game_entry_block(name);
    // The last closing tag is used, so the new block lands at the end of the list.
    std::size_t close = text.rfind("</gameList>");
    if (close != std::string::npos) return text.substr(0, close) + block + text.substr(close);
    return "<?xml version=\"1.0\"?>\n<gameList>\n" + block + "</gameList>\n";
}

// Copies the text to `out` piece by piece, leaving out each block that holds the path element.
// Positions are relative to `rest`, which shrinks after every match. For
// "<game><path>./A.sh</path></game>", start is 0, q 6, after and close 25, and 32 characters are
// dropped.
std::string game_list_without(const std::string& text, std::string_view name) {
    const std::string needle = path_element(name);
    std::string out;
    std::string_view rest = text;
    for (;;) {
        std::size_t q = rest.find(needle);
        if (q == std::string_view::npos) break;
        std::size_t after = q + needle.size();
        std::size_t start = last_opening_before(rest, q);
        std::size_t close = rest.find("</game>", after);
        std::size_t next_open = first_opening_after(rest, after);
        // A "</game>" between the nearest opening tag and the path means that block had already
        // ended, so the path does not belong to it.
        bool closed_before = start != std::string_view::npos &&
                             rest.substr(start, q - start).find("</game>") != std::string_view::npos;
        // The closing tag must also come before the next opening one; otherwise it belongs to
        // another entry, and cutting up to it would take that entry along.
        bool block = start != std::string_view::npos && !closed_before && close != std::string_view::npos &&
                     (next_open == std::string_view::npos || close < next_open);
        if (!block) { // not inside a block of its own: left as it is
            out.append(rest.substr(0, after));
            rest.remove_prefix(after);
            continue;
        }
        out.append(rest.substr(0, start));
        // 7 is the length of "</game>". Whitespace around the block stays.
        rest.remove_prefix(close + 7);
    }
    out.append(rest);
    return out;
}

std::expected<void, std::string> add_game_entry(const std::string& folder, const std::string& name) {
    const std::string path = list_path(folder);
    std::string text(kEmptyGameList);
    if (exists_no_follow(path)) {
        auto r = read_file_or_error(path);
        if (!r) return std::unexpected(r.error());
        // A list that is not UTF-8 is refused before anything is written, backup included.
        if (!valid_utf8(*r)) return std::unexpected(kGameListNotUtf8);
        text = std::move(*r);
    }
    // When the text already holds the launcher path, the existing backup is kept. A failed backup
    // does not stop the update.
    if (text.find("./" + name + ".sh") == std::string::npos)
        (void)write_file_atomic(backup_path(folder), text);
    if (auto w = write_file_atomic(path, game_list_with(text, name)); !w) return std::unexpected(w.error());
    return {};
}

std::expected<void, std::string> remove_game_entries(const std::string& folder, const std::string& name) {
    const std::string path = list_path(folder);
    auto r = read_file_or_error(path);
    // A missing, unreadable or non-UTF-8 list counts as success and is left untouched, so
    // uninstalling does not fail over it.
    if (!r || !valid_utf8(*r)) return {};
    (void)write_file_atomic(backup_path(folder), *r);
    if (auto w = write_file_atomic(path, game_list_without(*r, name)); !w) return std::unexpected(w.error());
    return {};
}
