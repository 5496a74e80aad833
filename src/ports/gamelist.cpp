// The front-end's "gamelist.xml", edited as text: one block per port, found by
// its path element, with the previous text kept as "gamelist.xml.bak".
#include "base/files.h"
#include "base/text.h"
#include "fileops/fsops.h"
#include "ports/ports.h"

#include <algorithm>
#include <unistd.h>

namespace {
// The search resumes past the inserted text, so a replacement that contains `from` is not matched
// again: with "&" to "&amp;" the new "&" is skipped and the loop ends. `from` must not be empty.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

// Entries are found by this exact text, so a path with other spacing inside the element counts as
// another entry. For "a&b" it is "<path>./a&amp;b.sh</path>".
std::string path_element(std::string_view name) {
    return "<path>./" + escape_game_name(name) + ".sh</path>";
}

bool space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Position of a "<game>" or "<game ...>" opening tag at `at` ("<gameList>" is not one).
bool opening_at(std::string_view text, std::size_t at) {
    if (text.compare(at, 5, "<game") != 0) return false;
    // Five is the length of "<game". A tag cut off at the end of the text fails the size test, and
    // "<game/>" fails too, since "/" is neither ">" nor a space.
    std::size_t next = at + 5;
    return next < text.size() && (text[next] == '>' || space(text[next]));
}

std::size_t last_opening_before(std::string_view text, std::size_t end) {
    // A match starting at `end` itself counts. At position 0 the loop has to stop by hand: `at -
    // 1` would wrap round to npos and rfind would begin again from the end of the text.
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

// Spans of "<!-- ... -->" (an open one runs to the end).
std::vector<std::pair<std::size_t, std::size_t>> comments(std::string_view text) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    for (std::size_t at = text.find("<!--"); at != std::string_view::npos;) {
        // Searching from behind the four characters of "<!--" keeps the opening's own dashes from
        // closing it. `end` is one past the "-->".
        std::size_t end = text.find("-->", at + 4);
        end = end == std::string_view::npos ? text.size() : end + 3;
        out.emplace_back(at, end);
        // Going on from `end` skips a "<!--" inside the comment, which keeps the spans in text
        // order and apart from each other.
        at = text.find("<!--", end);
    }
    return out;
}

bool in_comment(const std::vector<std::pair<std::size_t, std::size_t>>& spans, std::size_t at) {
    for (const auto& [a, b] : spans)
        if (at >= a && at < b) return true;
    return false;
}

std::size_t find_outside(std::string_view text, std::string_view needle, std::size_t from = 0) {
    // The spans come from the whole text, not from `from` on, so a search that begins in the
    // middle of a comment still knows it is in one. A hit is judged by its first character.
    auto spans = comments(text);
    for (std::size_t at = text.find(needle, from); at != std::string_view::npos;
         at = text.find(needle, at + 1))
        if (!in_comment(spans, at)) return at;
    return std::string_view::npos;
}

std::size_t rfind_outside(std::string_view text, std::string_view needle) {
    auto spans = comments(text);
    for (std::size_t at = text.rfind(needle); at != std::string_view::npos;
         at = at == 0 ? std::string_view::npos : text.rfind(needle, at - 1))
        if (!in_comment(spans, at)) return at;
    return std::string_view::npos;
}

// The block with the file's own line ending.
std::string with_line_ending(std::string block, const std::string& text) {
    // One CRLF anywhere in the list is enough to give the whole block CRLF.
    if (text.find("\r\n") == std::string::npos) return block;
    std::string out;
    for (char c : block) {
        // A "\n" that already follows "\r" stays as it is, so a block that comes with CRLF does
        // not get a second "\r".
        if (c == '\n' && (out.empty() || out.back() != '\r')) out += '\r';
        out += c;
    }
    return out;
}

bool blank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

std::string list_path(const std::string& folder) {
    return folder + "/gamelist.xml";
}
} // namespace

// "&" has to go first: escaped last, it would turn the "&lt;" just made from "<" into "&amp;lt;".
// "a<b&c" becomes "a&lt;b&amp;c".
std::string escape_game_name(std::string_view name) {
    std::string e(name);
    replace_all(e, "&", "&amp;");
    replace_all(e, "<", "&lt;");
    replace_all(e, ">", "&gt;");
    return e;
}

// The path line has to stay in step with path_element, which is how the entry is found again
// later.
std::string game_entry_block(std::string_view name) {
    std::string e = escape_game_name(name);
    return "  <game>\n    <path>./" + e + ".sh</path>\n    <name>" + e + "</name>\n    <image>./" + e +
           ".png</image>\n  </game>\n";
}

// A blank text is not damaged, since game_list_with_block starts a new list from it. Otherwise the
// test is for a closing root tag outside comments, and nothing else about the text is checked.
bool game_list_damaged(const std::string& text) {
    return !blank(text) && rfind_outside(text, "</gameList>") == std::string::npos;
}

// Three results: the list with the block added, the same text when the name's path element is
// already there, or nothing when there is no closing tag to insert before.
std::optional<std::string> game_list_with_block(const std::string& text, std::string_view name,
                                                const std::string& block) {
    // 12 is the length of "</gameList>" and its newline. kEmptyGameList has to end in just these
    // for the block to land inside the root.
    if (blank(text))
        return std::string(kEmptyGameList.substr(0, kEmptyGameList.size() - 12)) + block + "</gameList>\n";
    // Tested before the closing tag, so a list that holds the entry comes back unchanged even when
    // its end is lost.
    if (find_outside(text, path_element(name)) != std::string::npos) return text;
    std::size_t close = rfind_outside(text, "</gameList>");
    if (close == std::string::npos) return std::nullopt;
    return text.substr(0, close) + with_line_ending(block, text) + text.substr(close);
}

// The caller cannot tell a damaged list from one that already has the entry: both give `text`
// back.
std::string game_list_with(const std::string& text, std::string_view name) {
    auto r = game_list_with_block(text, name, game_entry_block(name));
    return r ? *r : text;
}

namespace {
// The cut of each of the port's blocks: from its opening tag to past its
// closing one; a path element outside a block of its own is not cut.
std::vector<std::pair<std::size_t, std::size_t>> block_spans(const std::string& text, std::string_view name) {
    // The spans come out in text order and never overlap, which game_list_without relies on when
    // it copies the text between them.
    const std::string needle = path_element(name);
    std::vector<std::pair<std::size_t, std::size_t>> out;
    std::string_view all = text;
    for (std::size_t from = 0;;) {
        std::size_t q = find_outside(all, needle, from);
        if (q == std::string_view::npos) break;
        std::size_t after = q + needle.size();
        // Moves past the hit before any test, so every `continue` below still makes progress.
        from = after;
        std::string_view rest = all;
        std::size_t start = last_opening_before(rest, q);
        // The nearest opening tag lies in a block already taken, so this path element stands
        // behind that block and has no opening tag of its own.
        if (!out.empty() && start != std::string_view::npos && start < out.back().second) continue;
        std::size_t close = rest.find("</game>", after);
        std::size_t next_open = first_opening_after(rest, after);
        // A "</game>" between the opening tag and the path means that the entry ended before the
        // path, which is then a stray element.
        bool closed_before = start != std::string_view::npos &&
                             rest.substr(start, q - start).find("</game>") != std::string_view::npos;
        // The closing tag must come before the next opening one. Otherwise it belongs to the
        // following entry, and the cut would take that one along.
        bool block = start != std::string_view::npos && !closed_before && close != std::string_view::npos &&
                     (next_open == std::string_view::npos || close < next_open);
        if (!block) continue;
        out.emplace_back(start, close + 7);
        from = close + 7;
    }
    return out;
}
} // namespace

// Spans run from tag to tag, so the indent before a block and the line break after it stay in the
// list. Without a block of that name the result equals `text`, which callers use to see that
// nothing changed.
std::string game_list_without(const std::string& text, std::string_view name) {
    std::string out;
    std::size_t at = 0;
    for (const auto& [a, b] : block_spans(text, name)) {
        out.append(text, at, a - at);
        at = b;
    }
    out.append(text, at, std::string::npos);
    return out;
}

std::string game_blocks_of(const std::string& text, std::string_view name) {
    std::string out;
    for (const auto& [a, b] : block_spans(text, name)) {
        std::size_t line = text.rfind('\n', a);
        line = line == std::string::npos ? 0 : line + 1;
        // The indent goes along when only blanks stand before the tag on its line; after other
        // content the copy starts at the tag itself.
        std::size_t lead = blank(std::string_view(text).substr(line, a - line)) ? line : a;
        out.append(text, lead, b - lead);
        out += '\n';
    }
    return out;
}

// A list without a block of this name gets it appended through game_list_with_block. Of several
// blocks with the name the first is replaced and the others stay.
std::optional<std::string> game_list_refreshed(const std::string& text, std::string_view name,
                                               const std::string& block) {
    if (game_list_damaged(text)) return std::nullopt;
    auto spans = block_spans(text, name);
    if (spans.empty()) return game_list_with_block(text, name, block);
    // The first block takes the new one's place; its indent and line stay the list's own.
    std::size_t a = block.find_first_not_of(" \t\r\n");
    std::size_t b = block.find_last_not_of(" \t\r\n");
    // A blank `block` gives an empty body, and the old block is then simply taken out.
    std::string body = a == std::string::npos ? std::string() : block.substr(a, b + 1 - a);
    const auto [from, to] = spans.front();
    return text.substr(0, from) + with_line_ending(body, text) + text.substr(to);
}

// Without refresh, an entry already in the list keeps its content and the call succeeds.
std::expected<void, std::string> add_game_block(const std::string& folder, const std::string& name,
                                                const std::string& block) {
    return add_game_block(folder, name, block, false);
}

std::expected<void, std::string> add_game_block(const std::string& folder, const std::string& name,
                                                const std::string& block, bool refresh,
                                                const std::vector<std::string>& drop) {
    const std::string path = list_path(folder);
    std::string text(kEmptyGameList);
    // A list that exists but cannot be read, or is not UTF-8, ends in an error here, so it is not
    // overwritten with a new one. A missing or blank one starts from kEmptyGameList.
    if (exists_no_follow(path)) {
        auto r = read_file_or_error(path);
        if (!r) return std::unexpected(r.error());
        if (!valid_utf8(*r)) return std::unexpected(kGameListNotUtf8);
        if (!blank(*r)) text = std::move(*r);
    }
    // The drops work on a copy, because `text` is still needed as read: for the comparison below
    // and as the content of the backup.
    std::string kept = text;
    for (const std::string& gone : drop)
        kept = game_list_without(kept, gone);
    auto changed = refresh ? game_list_refreshed(kept, name, block) : game_list_with_block(kept, name, block);
    if (!changed) return std::unexpected(kGameListDamaged);
    // With nothing changed there is no write, and the earlier backup is not replaced by a copy of
    // the current list.
    if (*changed == text) return {};
    return replace_game_list(folder, text, *changed);
}

std::expected<void, std::string> replace_game_list(const std::string& folder, const std::string& old_text,
                                                   const std::string& new_text) {
    return replace_game_list_file(list_path(folder), old_text, new_text);
}

std::expected<void, std::string> replace_game_list_file(const std::string& list, const std::string& old_text,
                                                        const std::string& new_text) {
    const std::string backup = list + ".bak";
    // A backup of a damaged list may hold what the list lost: it stays.
    auto old_backup = read_file(backup);
    // The backup is extra: the list's own write decides the result.
    if (!old_backup || !game_list_damaged(*old_backup)) (void)write_file_atomic(backup, old_text);
    return write_file_atomic(list, new_text);
}

std::expected<void, std::string> add_game_entry(const std::string& folder, const std::string& name) {
    return add_game_block(folder, name, game_entry_block(name));
}

std::expected<void, std::string> remove_game_entries(const std::string& folder, const std::string& name) {
    const std::string path = list_path(folder);
    auto r = read_file_or_error(path);
    // A list that is missing, unreadable or not UTF-8 is left alone and counts as success: there
    // is nothing to remove from it.
    if (!r || !valid_utf8(*r)) return {};
    std::string out = game_list_without(*r, name);
    if (out == *r) return {};
    return replace_game_list(folder, *r, out);
}

// Takes the first entry outside comments; nothing when there is no opening tag or no closing one
// after it. `own_folder` is a folder name below `ports`.
std::optional<std::string> gameinfo_block(const std::string& text, const std::string& own_folder,
                                          const std::string& ports) {
    std::size_t start = std::string::npos;
    for (std::size_t at = find_outside(text, "<game"); at != std::string::npos;
         at = find_outside(text, "<game", at + 1))
        if (opening_at(text, at)) {
            start = at;
            break;
        }
    if (start == std::string::npos) return std::nullopt;
    std::size_t end = find_outside(text, "</game>", start);
    if (end == std::string::npos) return std::nullopt;
    std::string block = text.substr(start, end + 7 - start);
    // "./x" values name files beside the launcher; ones that are only in the
    // port's own folder get that folder in front.
    std::string out;
    std::size_t at = 0;
    // `v` stands on the ">" that ends a tag, so the value starts at v + 3. With own folder "foo",
    // "<image>./a.png</image>" becomes "<image>./foo/a.png</image>" when a.png is in ports/foo and
    // not in ports.
    for (std::size_t v = block.find(">./"); v != std::string::npos; v = block.find(">./", v + 1)) {
        std::size_t close = block.find('<', v + 1);
        if (close == std::string::npos) break;
        std::string value = block.substr(v + 3, close - v - 3);
        std::string file = value;
        // `file` is the name looked for on disk, while `value` keeps its escapes because it goes
        // back into the text.
        replace_all(file, "&amp;", "&");
        if (value.empty() || exists_no_follow(ports + "/" + file) ||
            !exists_no_follow(ports + "/" + own_folder + "/" + file))
            continue;
        out.append(block, at, v + 3 - at);
        out += escape_game_name(own_folder) + "/" + value;
        at = close;
    }
    out.append(block, at, std::string::npos);
    // The cut began at the tag itself, so the indent and line end are added to match the form
    // game_entry_block gives.
    return "  " + out + "\n";
}

// Each record line is split at its first tab into a parent folder and a name. The result holds
// each parent once, in order of first appearance, and is empty without a readable record.
std::vector<std::string> pending_entry_folders(const std::string& batch) {
    std::vector<std::string> out;
    auto record = read_file(batch + "/.restore");
    if (!record) return out;
    std::size_t at = 0;
    while (at < record->size()) {
        std::size_t end = record->find('\n', at);
        // A last line without a newline still counts.
        if (end == std::string::npos) end = record->size();
        std::string_view line(record->data() + at, end - at);
        at = end + 1;
        std::size_t tab = line.find('\t');
        if (tab == std::string_view::npos || !line.substr(tab + 1).starts_with(kPendingEntryPrefix)) continue;
        std::string parent(line.substr(0, tab));
        if (std::find(out.begin(), out.end(), parent) == out.end()) out.push_back(parent);
    }
    return out;
}

// Returns how many pending files were worked through and removed, not how many entries came back.
std::size_t settle_pending_entries(const std::string& folder) {
    auto names = folder_names(folder);
    if (!names) return 0;
    std::size_t taken = 0;
    for (const std::string& n : *names) {
        if (!n.starts_with(kPendingEntryPrefix) || !n.ends_with(".xml")) continue;
        const std::string file = folder + "/" + n;
        auto blocks = read_file(file);
        if (!blocks || !valid_utf8(*blocks)) continue;
        // Each block goes back under the name of its own path element.
        bool ok = true;
        for (std::size_t at = 0; ok;) {
            std::size_t open = blocks->find("<path>./", at);
            if (open == std::string::npos) break;
            std::size_t close = blocks->find(".sh</path>", open);
            std::size_t end = blocks->find("</game>", open);
            if (close == std::string::npos || end == std::string::npos) break;
            // The block starts where the last one ended, not at its path, so the "<game>" line and
            // its indent go along.
            std::size_t begin = at;
            std::size_t next = blocks->find('\n', end);
            next = next == std::string::npos ? blocks->size() : next + 1;
            std::string escaped = blocks->substr(open + 8, close - open - 8);
            std::string block = blocks->substr(begin, next - begin);
            std::string unescaped = escaped;
            replace_all(unescaped, "&lt;", "<");
            replace_all(unescaped, "&gt;", ">");
            // "&amp;" comes last, the reverse of escape_game_name: decoded first, "&amp;lt;" would
            // become "&lt;" and then "<".
            replace_all(unescaped, "&amp;", "&");
            // An entry already in the list is left as it is and counts as added, so a file kept
            // after a failure can be run again without doubling the entries that got in.
            ok = static_cast<bool>(add_game_block(folder, unescaped, block));
            at = next;
        }
        // After a failed block the file stays for a later call.
        if (ok && ::unlink(file.c_str()) == 0) ++taken;
    }
    return taken;
}
