/*
 * Edits one line of text in a modal, from typed characters or an on-screen keyboard, and hands the
 * accepted request to finish_text_entry. open_text_entry stores the request in the state with its
 * first selection; text_entry_input then changes it through the entry_ functions until it is
 * accepted or cancelled. Caret and selection are byte offsets into the UTF-8 text, and edits move
 * them by whole code points. For painting, entry_line turns them into x positions in a line cut to
 * fit the box.
 */
#include "screens/text_entry.h"
#include "base/text.h"
#include "screens/views.h"
#include "state/state.h"
#include "texts/texts.h"
#include "ui/font.h"
#include "ui/textfit.h"

#include <algorithm>
#include <sys/stat.h>

// Routing of a confirmed text entry by its purpose (screens/menu).
void finish_text_entry(AppState& st, TextEntryRequest req);

namespace {

// Refuses control characters, including DEL and 0x80 to 0x9F, and surrogates, which have no valid
// UTF-8 form.
bool typeable(char32_t c) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    return c <= 0x10FFFF;
}

// A key that types a character also stands for a button on the desktop
// keyboard (Q is L1, E is R1, Space is X, WASD are the arrows); the button
// is not acted on in the frame that typed its character.
struct TypedKeys {
    bool q = false, e = false, space = false, w = false, a = false, s = false, d = false;
    // Upper and lower case set the same flag, because both come from the same key.
    explicit TypedKeys(const std::vector<char32_t>& chars) {
        for (char32_t c : chars) {
            switch (c) {
            case U'q':
            case U'Q':
                q = true;
                break;
            case U'e':
            case U'E':
                e = true;
                break;
            case U' ':
                space = true;
                break;
            case U'w':
            case U'W':
                w = true;
                break;
            case U'a':
            case U'A':
                a = true;
                break;
            case U's':
            case U'S':
                s = true;
                break;
            case U'd':
            case U'D':
                d = true;
                break;
            default:
                break;
            }
        }
    }
};

// The selection is the half-open byte range from sel_begin to sel_end; equal offsets mean none. A
// range that runs past the text also counts as none, so callers may erase it without further
// checks.
bool has_selection(const TextEntryRequest& req) {
    return req.sel_begin < req.sel_end && req.sel_end <= req.text.size();
}

void clear_selection(TextEntryRequest& req) {
    req.sel_begin = req.sel_end = 0;
    req.replace_on_edit = false;
}

void cancel_entry(AppState& st) {
    st.text_entry.reset();
    st.screen = Screen::ListScreen;
}

} // namespace

std::size_t entry_cursor(const TextEntryRequest& req) {
    // The stored cursor may lie past the end of the text, so the other functions read it through
    // here.
    return std::min(req.cursor, req.text.size());
}

void select_on_open(TextEntryRequest& req, bool is_folder) {
    req.cursor = req.text.size();
    req.sel_begin = req.sel_end = 0;
    // Without replace_on_edit the caret just waits at the end, with nothing selected.
    if (!req.replace_on_edit) return;
    std::size_t end = req.text.size();
    if (req.purpose == EntryPurpose::Rename && !is_folder) {
        std::size_t dot = req.text.rfind('.');
        // Renaming "photo.jpg" selects bytes 0 to 5, so typing replaces "photo" and keeps ".jpg";
        // "a.tar.gz" selects "a.tar". ".profile" and "name." are selected whole, since a dot in
        // first or last place starts no extension.
        if (dot != std::string::npos && dot > 0 && dot + 1 < req.text.size()) end = dot;
    }
    req.sel_end = end;
    req.cursor = end;
}

bool entry_insert(TextEntryRequest& req, char32_t c) {
    std::string ch;
    append_utf8(ch, c);
    bool sel = has_selection(req);
    // The selected part is about to be replaced, so it does not count towards the limit: a full
    // text with three characters selected still accepts a new one. Both limits are checked before
    // anything changes, so a refusal leaves text, caret and selection as they were. Paths are
    // limited in bytes, everything else in code points.
    std::size_t b = sel ? req.sel_begin : 0, n = sel ? req.sel_end - req.sel_begin : 0;
    if (req.purpose == EntryPurpose::GoToPath) {
        if (req.text.size() - n + ch.size() > kEntryMaxPathBytes) return false;
    } else if (code_points(req.text) - code_points(std::string_view(req.text).substr(b, n)) >=
               kEntryMaxChars) {
        return false;
    }
    std::size_t at = entry_cursor(req);
    if (sel) {
        req.text.erase(b, n);
        // The caret may stand at the selection's end, which no longer exists after the erase, so
        // insertion goes to its start.
        at = b;
    }
    req.text.insert(at, ch);
    req.cursor = at + ch.size();
    clear_selection(req);
    return true;
}

void entry_erase(TextEntryRequest& req) {
    if (has_selection(req)) {
        req.text.erase(req.sel_begin, req.sel_end - req.sel_begin);
        req.cursor = req.sel_begin;
        clear_selection(req);
        return;
    }
    clear_selection(req);
    std::size_t at = entry_cursor(req);
    if (at == 0) return;
    // Removes a whole code point: with the caret behind a two-byte "é", both bytes go.
    std::size_t from = prev_point(req.text, at);
    req.text.erase(from, at - from);
    req.cursor = from;
}

void entry_move(TextEntryRequest& req, int dir) {
    std::size_t at = entry_cursor(req);
    // With a selection, a move only collapses it to the edge on that side; the caret does not step
    // beyond it.
    if (has_selection(req))
        at = dir < 0 ? req.sel_begin : req.sel_end;
    else
        at = dir < 0 ? prev_point(req.text, at) : next_point(req.text, at);
    req.cursor = at;
    clear_selection(req);
}

std::string shown_entry_text(const TextEntryRequest& req) {
    if (req.purpose == EntryPurpose::FtpPassword || req.purpose == EntryPurpose::SmbPassword ||
        req.purpose == EntryPurpose::ZipPassword)
        return std::string(code_points(req.text), '*');
    return req.text;
}

EntryLine entry_line(TextMeasure& m, const TextEntryRequest& req, float panel_w, float s) {
    const float size = 19 * s, spacing = 0.4f * s, avail = panel_w - 60 * s;
    bool masked = req.purpose == EntryPurpose::FtpPassword || req.purpose == EntryPurpose::SmbPassword;
    const std::string shown = shown_entry_text(req);
    // Offsets in the text as offsets in what is shown (one '*' per character when masked).
    auto to_shown = [&](std::size_t byte) {
        byte = std::min(byte, req.text.size());
        return masked ? code_points(std::string_view(req.text).substr(0, byte)) : byte;
    };
    const std::size_t cs = to_shown(entry_cursor(req));
    std::size_t from = 0, to = shown.size();
    std::string lead, trail;
    // Empty text is taken as zero wide without asking the measure.
    auto width = [&](std::string_view t) { return t.empty() ? 0.0f : m.width(t, size, spacing); };
    if (width(shown) > avail) {
        std::string_view before(shown.data(), cs), after(shown.data() + cs, shown.size() - cs);
        // Some of what follows the caret stays in view; the rest of the line is before it.
        float right_budget = std::min(width(after), avail * 0.35f);
        std::string left = fit_start(m, before, avail - right_budget, size, spacing);
        // Measured against what the left part really took, so room it left over goes to the right
        // part.
        std::string right = fit_end(m, after, avail - width(left), size, spacing);
        bool left_cut = left != before, right_cut = right != after;
        const std::size_t mark = std::string_view("…").size();
        // The kept length excludes the "…", which is three bytes in UTF-8: with the caret at 40
        // and a cut left part of 23 bytes, 20 are kept and the line starts at offset 20.
        from = cs - (left.size() - (left_cut ? mark : 0));
        to = cs + (right.size() - (right_cut ? mark : 0));
        if (left_cut) lead = "…";
        if (right_cut) trail = "…";
    }
    EntryLine line;
    line.text = lead + shown.substr(from, to - from) + trail;
    auto x_of = [&](std::size_t pos) {
        // A selection edge that was cut away is drawn at the end of the visible part. The width
        // includes the leading "…", so positions match the line as drawn.
        pos = std::clamp(pos, from, to);
        return width(lead + shown.substr(from, pos - from));
    };
    line.caret_x = x_of(cs);
    if (has_selection(req)) {
        line.sel_x0 = x_of(to_shown(req.sel_begin));
        line.sel_x1 = x_of(to_shown(req.sel_end));
    }
    return line;
}

std::string entry_line_text(TextMeasure& m, const TextEntryRequest& req, float panel_w, float s) {
    return entry_line(m, req, panel_w, s).text;
}

void open_text_entry(AppState& st, TextEntryRequest req) {
    struct stat sb;
    // Only a rename looks at the disk, and only at its first path. If stat fails the entry is
    // treated as a file, so the extension stays outside the selection.
    bool folder = req.purpose == EntryPurpose::Rename && !req.paths.empty() &&
                  ::stat(req.paths.front().c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
    select_on_open(req, folder);
    st.text_entry = std::move(req);
    st.screen = Screen::TextEntryScreen;
}

void text_entry_input(AppState& st, const InputFrame& in, double) {
    if (!st.text_entry) {
        st.screen = Screen::ListScreen;
        return;
    }
    // B wins over everything else in the frame, including characters typed in it.
    if (in.was_pressed(Button::B)) {
        cancel_entry(st);
        return;
    }
    TextEntryRequest& req = *st.text_entry;
    TypedKeys typed(in.chars);
    // Ignores a button whose key has just typed its character, so typing "q" does not move the
    // caret as L1 would.
    auto pressed = [&](Button b, bool typed_key) { return !typed_key && in.was_pressed(b); };
    bool refused = false;
    // One refused character marks the whole frame, so several of them still give a single toast.
    auto type = [&](char32_t c) { refused |= !entry_insert(req, c); };
    for (char32_t c : in.chars)
        if (typeable(c)) type(c);
    // L1/R1 move the caret; so do Left/Right while the D-pad does not walk the keys.
    if (pressed(Button::L1, typed.q) || (!st.osk && pressed(Button::Left, typed.a))) entry_move(req, -1);
    if (pressed(Button::R1, typed.e) || (!st.osk && pressed(Button::Right, typed.d))) entry_move(req, 1);
    bool accept = false;
    if (st.osk) {
        if (pressed(Button::Up, typed.w)) st.osk_key = osk_step(st.osk_key, 0, -1);
        if (pressed(Button::Down, typed.s)) st.osk_key = osk_step(st.osk_key, 0, 1);
        if (pressed(Button::Left, typed.a)) st.osk_key = osk_step(st.osk_key, -1, 0);
        if (pressed(Button::Right, typed.d)) st.osk_key = osk_step(st.osk_key, 1, 0);
        if (in.was_pressed(Button::Y)) st.osk_page = (st.osk_page + 1) % kOskPages;
        // Only the first byte is taken, so each key has to stand for a single ASCII character.
        if (in.was_pressed(Button::A)) type(static_cast<char32_t>(osk_key_char(st.osk_page, st.osk_key)[0]));
        if (in.was_pressed(Button::Select)) type(U' ');
        // With the on-screen keyboard A types the chosen key, so Start accepts; without it A
        // accepts.
        accept = in.was_pressed(Button::Start);
    } else {
        if (pressed(Button::X, typed.space)) type(U' ');
        accept = in.was_pressed(Button::A);
    }
    // Only a path that is too long is reported; other entries drop the extra character silently.
    if (refused && req.purpose == EntryPurpose::GoToPath)
        set_toast(st, std::string(st.t(tr::path_too_long)) + " " + std::to_string(kEntryMaxPathBytes) + " " +
                          std::string(st.t(tr::bytes_unit)));
    if (in.was_pressed(Button::Erase) || (st.osk && pressed(Button::X, typed.space))) {
        // A press erases at once and sets the longer wait before repeating. The held check below
        // runs in the same frame and already takes one step off it.
        st.repeat_timer = kEraseFirstDelay;
        entry_erase(req);
    }
    if (in.is_held(Button::Erase)) {
        // The timer drops by a fixed step per call, so the repeat rate follows the frame rate
        // rather than the clock.
        st.repeat_timer -= kEraseFrameStep;
        if (st.repeat_timer <= 0) {
            st.repeat_timer = kEraseRepeat;
            entry_erase(req);
        }
    }
    if (accept) {
        // The request is moved out and the state cleared before the handover, so a screen or a new
        // entry set by finish_text_entry is not overwritten. req dangles after the reset. The text
        // is passed on even when empty.
        TextEntryRequest done = std::move(req);
        st.text_entry.reset();
        st.screen = Screen::ListScreen;
        finish_text_entry(st, std::move(done));
    }
}

void paint_text_entry_overlay(const AppState& st, Painter& p) {
    if (!st.text_entry) return;
    const TextEntryRequest& req = *st.text_entry;
    const Palette& c = modal_palette();
    const float s = st.ui_scale;
    EntryLayout l = text_entry_layout(st.screen_w, st.screen_h, s, st.osk);
    RectF o = paint_modal_frame(st, p, l.w, l.h, 153);
    // The frame's real origin replaces the layout's, because the box, the text and the key
    // rectangles are all placed from l.
    l.x = o.x;
    l.y = o.y;

    p.text(st.t(req.title), c.accent, l.x + 18 * s, l.y + 16 * s, 17 * s, 0.4f * s);
    if (st.osk) {
        // The double modulo keeps the index in range even for a negative page: -1 becomes the last
        // page.
        std::string_view page = st.t(tr::osk_pages[((st.osk_page % kOskPages) + kOskPages) % kOskPages]);
        float pw = p.width(page, 13 * s, 0.3f * s);
        p.text(page, c.text_dim, l.x + l.w - 18 * s - pw, l.y + 20 * s, 13 * s, 0.3f * s);
    }

    RectF box{l.x + 16 * s, l.y + 52 * s, l.w - 32 * s, 40 * s};
    p.rounded(box, 0.15f, c.panel_raised);
    p.rounded_lines(box, 0.15f, faded(c.accent, 0.7f));
    EntryLine line = entry_line(p.measure, req, l.w, s);
    // The offsets from entry_line count from the text's left edge, 26 S into the panel. Without a
    // selection the two are not in order and nothing is drawn.
    if (line.sel_x1 > line.sel_x0)
        p.rect({l.x + 26 * s + line.sel_x0, l.y + 59 * s, line.sel_x1 - line.sel_x0, 26 * s},
               faded(c.accent, 0.35f));
    p.text(line.text, c.text, l.x + 26 * s, l.y + 61 * s, 19 * s, 0.4f * s);
    // After the last character the caret keeps a small gap; inside the text it
    // stands just before the next character.
    bool at_end = entry_cursor(req) >= req.text.size();
    float caret_x = l.x + line.caret_x + (at_end ? 28 * s : 25 * s);
    if (caret_shown(st.clock)) p.rect({caret_x, l.y + 61 * s, 2 * s, 22 * s}, c.accent);

    if (st.osk) {
        for (int k = 0; k < kOskKeys; ++k) {
            KeyRect r = osk_key_rect(l, s, k);
            RectF kr{r.x, r.y, r.w, r.h};
            bool sel = k == st.osk_key;
            if (sel) {
                p.rounded(kr, 0.2f, c.accent_dim);
                p.rounded_lines(kr, 0.2f, c.accent);
            } else {
                p.rounded(kr, 0.2f, c.panel_raised);
            }
            std::string_view ch = osk_key_char(st.osk_page, k);
            // The character is measured first so that it can be centred in its key.
            float cw = p.width(ch, 20 * s, 0.2f * s);
            p.text(ch, sel ? c.text : c.text_dim, r.x + (r.w - cw) / 2, r.y + 5 * s, 20 * s, 0.2f * s);
        }
    }
    p.text(st.t(st.osk ? tr::osk_footer_cursor_on : tr::osk_footer_cursor_off), c.text_dim, l.x + 18 * s,
           l.y + l.h - 30 * s, 13 * s, 0.3f * s);
}

void text_entry_glyphs(const AppState& st, GlyphOffer& o) {
    // Typed text can hold characters that the app's own strings lack; with no entry open nothing
    // is offered.
    if (st.text_entry) o.text(st.text_entry->text);
}
