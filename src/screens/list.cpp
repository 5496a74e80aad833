// The file list screen: cursor movement with key repeat, paging, going up and
#include "ui/font.h"
// into folders, marks, and the menu, help and quit buttons.
#include "base/format.h"
#include "base/paths.h"
#include "base/text.h"
#include "browser/browser.h"
#include "fileops/fsops.h"
#include "fileops/trash.h"
#include "screens/extract.h"
#include "screens/file_actions.h"
#include "screens/list.h"
#include "screens/menu.h"
#include "screens/preview.h"
#include "screens/properties.h"
#include "screens/views.h"
#include "state/state.h"
#include "texts/texts.h"
#include "ui/layout.h"
#include "ui/preview.h"
#include "ui/textfit.h"
#include "zip/extract.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kRepeatDelay = 0.34;

std::size_t rows_of(const AppState& st) {
    return rows_per_page(st.screen_h, st.ui_scale);
}
std::size_t last_row(const AppState& st) {
    return st.entries.empty() ? 0 : st.entries.size() - 1;
}

void go_up(AppState& st) {
    if (st.search) {
        reload_listing(st);
        return;
    }
    // Back from a folder opened among search results: the results again.
    if (st.search_return && same_path(st.search_return->folder, st.cwd)) {
        SearchReturn r = std::move(*st.search_return);
        st.search_return.reset();
        st.cwd = r.cwd;
        st.disk_space = disk_space(st.cwd);
        st.marks.clear();
        st.entries = std::move(r.entries);
        st.search = std::move(r.query);
        st.cursor = std::min(r.cursor, st.entries.empty() ? 0 : st.entries.size() - 1);
        st.scroll_top = r.scroll_top;
        repair_scroll(st);
        return;
    }
    std::string parent = parent_path(st.cwd);
    if (parent.empty() || st.cwd == "/") return;
    std::string left = st.cwd;
    enter_folder(st, parent);
    if (st.cwd != parent) return;
    for (std::size_t i = 0; i < st.entries.size(); ++i) {
        if (same_path(st.entries[i].path, left)) {
            set_cursor(st, i);
            return;
        }
    }
}

void step_cursor(AppState& st, int dir, std::size_t rows) {
    std::size_t n = st.entries.size();
    if (n == 0) return;
    std::size_t at = std::min(st.cursor, n - 1);
    set_cursor(st, dir < 0 ? (at > rows ? at - rows : 0) : std::min(at + rows, n - 1));
}

// Up/Down: a step on the press, then steps while held, faster the longer it is held.
void held_direction(AppState& st, const InputFrame& in, double dt) {
    const std::size_t page = rows_of(st);
    if (in.was_pressed(Button::Up) || in.was_pressed(Button::Down)) {
        step_cursor(st, in.was_pressed(Button::Up) ? -1 : 1, 1);
        st.repeat_timer = kRepeatDelay;
        st.hold_seconds = 0;
        return;
    }
    int dir = in.is_held(Button::Up) ? -1 : in.is_held(Button::Down) ? 1 : 0;
    if (dir == 0) {
        st.hold_seconds = 0;
        st.repeat_timer -= dt;
        return;
    }
    st.hold_seconds += dt;
    st.repeat_timer -= dt;
    // A long frame catches up a few steps, not all of them.
    for (int steps = 0; st.repeat_timer <= 0 && steps < 4; ++steps) {
        step_cursor(st, dir, hold_step_rows(st.hold_seconds, page));
        st.repeat_timer += hold_step_interval(st.hold_seconds);
    }
    if (st.repeat_timer <= 0) st.repeat_timer = hold_step_interval(st.hold_seconds);
}

// L1/R1: a page on the press; held past half a second, steps by initial letter.
void held_page(AppState& st, const InputFrame& in, double dt) {
    const std::size_t page = rows_of(st);
    if (in.was_pressed(Button::L1) || in.was_pressed(Button::R1)) {
        if (in.was_pressed(Button::L1)) step_cursor(st, -1, page);
        if (in.was_pressed(Button::R1)) step_cursor(st, 1, page);
        st.page_hold = 0;
        st.letter_timer = kLetterHoldSeconds;
        return;
    }
    int dir = in.is_held(Button::L1) ? -1 : in.is_held(Button::R1) ? 1 : 0;
    if (dir == 0 || st.entries.empty()) {
        st.page_hold = 0;
        return;
    }
    st.page_hold += dt;
    st.letter_timer -= dt;
    if (st.letter_timer > 0) return;
    st.letter_timer = kLetterStepSeconds;
    set_cursor(st, letter_step(st.entries, st.cursor, dir));
    st.jump_letter = initial_of(st.entries[st.cursor].name);
    st.jump_letter_seconds = kLetterShowSeconds;
}

void open_entry(AppState& st) {
    const FsEntry& e = st.entries[st.cursor];
    if (e.is_dir) {
        std::optional<SearchReturn> back;
        if (st.search && is_folder(e.path))
            back = SearchReturn{st.entries, st.cursor, st.scroll_top, *st.search, e.path, st.cwd};
        std::string path = e.path;
        enter_folder(st, path);
        if (back && st.cwd == path) st.search_return = std::move(back);
        return;
    }
    if (e.kind == FileKind::Image || e.kind == FileKind::Text) {
        open_preview(st, e);
        return;
    }
    // An archive asks to be extracted.
    if (extracts_here(e.name)) {
        open_extract_confirm(st);
        return;
    }
    set_toast(st, std::string(st.t(tr::cannot_preview)) + " " + e.name);
}
} // namespace

std::vector<std::string> selected_paths(const AppState& st) {
    if (!st.marks.empty()) return {st.marks.begin(), st.marks.end()};
    if (st.cursor < st.entries.size()) return {st.entries[st.cursor].path};
    return {};
}

void set_cursor(AppState& st, std::size_t row) {
    st.cursor = row;
    repair_scroll(st);
}

void list_screen_input(AppState& st, const InputFrame& in, double dt) {
    const std::size_t n = st.entries.size();
    if (n > 0) {
        held_direction(st, in, dt);
        held_page(st, in, dt);
    }
    if (in.was_pressed(Button::Home) || in.was_pressed(Button::L2)) {
        st.cursor = 0;
        st.scroll_top = 0;
    }
    if (in.was_pressed(Button::R2)) set_cursor(st, last_row(st));
    if (in.was_pressed(Button::L3)) {
        st.settings.detail = !st.settings.detail;
        (void)save_settings(st.settings);
    }
    if (in.was_pressed(Button::R3) && st.cursor < st.entries.size()) show_properties(st);
    if (in.was_pressed(Button::End)) set_cursor(st, last_row(st));
    if (in.was_pressed(Button::Left) || in.was_pressed(Button::B)) go_up(st);
    if ((in.was_pressed(Button::Right) || in.was_pressed(Button::A)) && st.cursor < st.entries.size())
        open_entry(st);
    if (in.was_pressed(Button::X) && st.cursor < st.entries.size()) {
        const std::string& path = st.entries[st.cursor].path;
        if (!st.marks.erase(path)) st.marks.insert(path);
        set_cursor(st, std::min(st.cursor + 1, st.entries.size() - 1));
    }
    if (in.was_pressed(Button::Y)) build_action_menu(st);
    if (in.was_pressed(Button::Select) && st.undo_seconds > 0) {
        // The toast after a delete offers this undo.
        st.undo_seconds = 0;
        restore_last_delete(st);
    } else if (in.was_pressed(Button::Select)) {
        st.help_scroll = 0;
        st.screen = Screen::HelpScreen;
    }
    if (in.was_pressed(Button::Start)) st.quit = true;
}

namespace {
// Lists cwd; with `sweep`, first removes what a killed job left there. The
// folder is read once: only a name of a job's part makes the sweep run and
// the folder read again.
void list_cwd(AppState& st, bool sweep) {
    st.search.reset();
    bool parts = false;
    st.entries = list_folder(st.cwd, st.show_hidden, st.sort_key, st.sort_desc, st.settings.dirs_first,
                             sweep ? std::string_view(kPartPrefix) : std::string_view(), parts);
    if (parts) {
        sweep_leftovers(st.cwd);
        st.entries = list_folder(st.cwd, st.show_hidden, st.sort_key, st.sort_desc, st.settings.dirs_first);
    }
    st.disk_space = disk_space(st.cwd);
    std::size_t count = st.entries.size();
    if (st.cursor >= count) st.cursor = count ? count - 1 : 0;
    repair_scroll(st);
}
} // namespace

void reload_listing(AppState& st) {
    list_cwd(st, false);
}

void repair_scroll(AppState& st) {
    st.scroll_top =
        repaired_top(st.cursor, st.scroll_top, st.entries.size(), rows_per_page(st.screen_h, st.ui_scale));
}

void enter_folder(AppState& st, const std::string& path) {
    if (!is_folder(path)) return;
    st.cwd = path;
    st.marks.clear();
    st.cursor = 0;
    st.scroll_top = 0;
    st.search.reset();
    list_cwd(st, true); // and what a killed job left here
}

namespace {
void paint_rows(const AppState& st, Painter& p, const ListLayout& l) {
    const Palette& c = palette();
    const float s = st.ui_scale, W = st.screen_w;
    const float full_w = W - 20 * s - 2;
    std::size_t count = st.entries.size();
    std::size_t end = std::min(count, st.scroll_top + l.rows);
    for (std::size_t i = st.scroll_top; i < end; ++i) {
        const FsEntry& e = st.entries[i];
        float y = 52 * s + l.row_h * static_cast<float>(i - st.scroll_top);
        RectF row{10 * s + 1, y, full_w, l.row_h};
        bool cur = i == st.cursor;
        if (cur) {
            p.rect(row, faded(c.accent, 0.14f));
            p.rect({10 * s + 1, y, 3 * s, l.row_h}, c.accent);
        } else if (i % 2 == 1) {
            p.rect(row, faded(c.panel_raised, 0.5f));
        }
        RectF box{18 * s, y + 8.5f * s, 13 * s, 13 * s};
        if (st.marks.contains(e.path)) {
            p.rect(row, faded(c.accent, 0.08f));
            p.rounded(box, 0.4f, c.accent);
            p.rounded_lines(box, 0.4f, c.accent);
            p.text("✓", c.bg_bottom, 20.5f * s, y + 6.5f * s, 13 * s, 0);
        } else {
            p.rounded(box, 0.4f, c.panel_raised);
            p.rounded_lines(box, 0.4f, c.border);
        }
        float name_w = list_name_width(l, W, s, e.is_dir);
        std::string size = e.is_dir ? std::string() : format_size(e.size);
        float size_x = W - 22 * s - l.date_col - p.width(size, 15 * s, 0.3f * s);
        // A name stops short of the size, which has no column of its own in the compact list.
        if (!e.is_dir) name_w = std::min(name_w, size_x - 10 * s - kNameX * s);
        // A search hit shows its folder after the name; the name keeps at least 60 % of the room.
        std::string folder = hit_folder(st, e);
        float folder_room = 0;
        if (!folder.empty()) {
            float nw = p.width(e.name, 18 * s, 0.4f * s);
            folder_room = name_w - nw;
            if (nw + 12 * s + p.width(folder, 13 * s, 0.3f * s) > name_w) {
                folder_room = std::max(folder_room, name_w * 0.4f);
                name_w -= folder_room;
            }
        }
        std::string name = fit_end(p.measure, e.name, name_w, 18 * s, 0.4f * s);
        p.text(name, (e.is_dir && !cur) ? folder_name_color() : c.text, kNameX * s, y + 5.5f * s, 18 * s,
               0.4f * s);
        if (!folder.empty() && folder_room > 12 * s) {
            float x = kNameX * s + p.width(name, 18 * s, 0.4f * s) + 12 * s;
            std::string shown = fit_start(p.measure, folder, folder_room - 12 * s, 13 * s, 0.3f * s);
            p.text(shown, c.text_dim, x, y + 8.5f * s, 13 * s, 0.3f * s);
        }
        if (e.is_dir)
            p.text(S(st, tr::folder_word), c.accent, list_tag_x(l, W, s), y + 6.5f * s, 13 * s, 0.3f * s);
        else
            p.text(size, c.text_dim, size_x, y + 6.5f * s, 15 * s, 0.3f * s);
        if (l.date_col > 0 && e.mtime != 0)
            p.text(format_time(static_cast<std::int64_t>(e.mtime)), faded(c.text_dim, 0.85f), W - 126 * s,
                   y + 7.5f * s, 13 * s, 0.2f * s);
    }
}

void paint_footer(const AppState& st, Painter& p) {
    const Palette& c = palette();
    const float s = st.ui_scale, W = st.screen_w, H = st.screen_h;
    std::string counter;
    if (st.marks.empty())
        counter = tr::items_text(st.entries.size(), st.lang_zh);
    else
        counter = std::to_string(st.marks.size()) + " " + S(st, tr::marked_word) + " / " +
                  tr::items_text(st.entries.size(), st.lang_zh);
    float cw = p.width(counter, 14 * s, 0.3f * s);
    std::string free;
    float fw = 0;
    if (st.disk_space) {
        free = format_size(st.disk_space->available) + " " + S(st, tr::free_word);
        fw = p.width(free, 14 * s, 0.3f * s);
    }
    // The hints stop short of everything on the right: the counter and the free space.
    const float right_w = cw + (free.empty() ? 0 : fw + 14 * s);

    static constexpr std::string_view keys[] = {"A", "B", "X", "Y", "L/R", "SEL", "STA"};
    const Tr* labels[] = {&tr::hint_open, &tr::hint_back, &tr::hint_mark, &tr::hint_menu,
                          &tr::hint_page, &tr::hint_help, &tr::hint_quit};
    HintWidths widths[7];
    for (int i = 0; i < 7; ++i)
        widths[i] = {p.width(keys[i], 12 * s, 0.2f * s), p.width(st.t(*labels[i]), 14 * s, 0.3f * s)};
    std::vector<HintPlace> places = footer_hints(W, s, right_w, widths);
    for (std::size_t i = 0; i < places.size(); ++i) {
        RectF pill{places[i].x, H - 29 * s, places[i].pill_w, 19 * s};
        p.rounded(pill, 0.45f, faded(c.accent, 0.16f));
        p.rounded_lines(pill, 0.45f, faded(c.accent, 0.85f));
        p.text(keys[i], c.accent, pill.x + (pill.w - widths[i].key) / 2, H - 26 * s, 12 * s, 0.2f * s);
        p.text(st.t(*labels[i]), c.text_dim, pill.x + pill.w + 5 * s, H - 28 * s, 14 * s, 0.3f * s);
    }

    float right = W - 12 * s;
    if (!free.empty()) {
        p.text(free, c.accent, right - fw, H - 28 * s, 14 * s, 0.3f * s);
        right -= fw + 14 * s;
    }
    p.text(counter, c.text_dim, right - cw, H - 28 * s, 14 * s, 0.3f * s);
}
} // namespace

void paint_list_screen(const AppState& st, Painter& p) {
    const Palette& c = palette();
    const float s = st.ui_scale, W = st.screen_w, H = st.screen_h;
    paint_header(st, p);
    ListLayout l = list_layout(W, H, s, st.settings.detail);
    paint_page_panel(st, p);
    p.scissor({trunc_px(10 * s), trunc_px(52 * s), trunc_px(std::max(W - 20 * s, 0.0f)),
               trunc_px(std::max(H - 92 * s, 0.0f))});
    paint_rows(st, p, l);
    p.end_scissor();
    if (st.entries.empty()) {
        std::string msg = S(st, tr::folder_empty);
        float w = p.width(msg, 17 * s, 0.4f * s);
        p.text(msg, c.text_dim, 10 * s + (W - 20 * s - w) / 2, 52 * s + 0.45f * (H - 92 * s), 17 * s,
               0.4f * s);
    }
    if (auto thumb = list_thumb(W, H, s, st.entries.size(), l.rows, st.scroll_top))
        p.rounded(*thumb, 1.0f, faded(c.accent, 0.6f));
    paint_footer(st, p);
    // The initial a held L1/R1 stepped to, large in the middle of the list.
    if (st.jump_letter_seconds > 0 && !st.jump_letter.empty() && st.screen == Screen::ListScreen) {
        const Palette& m = modal_palette();
        RectF box = centred(W, H, 96 * s, 96 * s);
        p.rounded(box, 0.2f, kModalPanel);
        p.rounded_lines(box, 0.2f, faded(m.accent, 0.45f));
        float lw = p.width(st.jump_letter, 60 * s, 0);
        p.text(st.jump_letter, m.text, box.x + (box.w - lw) / 2, box.y + 14 * s, 60 * s, 0);
    }
}

void list_glyphs(const AppState& st, GlyphOffer& o) {
    o.list(&st.entries, [](const FsEntry& e, std::vector<char32_t>& out) { append_codepoints(e.name, out); });
    // A name edited in place keeps the listing's identity: the rows on screen
    // are checked against the cached set every frame.
    std::size_t rows = rows_per_page(st.screen_h, st.ui_scale);
    for (std::size_t i = st.scroll_top; i < st.entries.size() && i < st.scroll_top + rows; ++i)
        o.add_to_last(st.entries[i].name);
    o.text(st.cwd);
    if (st.search) o.text(*st.search);
    for (const std::string& b : st.bookmarks)
        o.text(b);
}
