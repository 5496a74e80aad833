// The file list screen: cursor movement with key repeat, paging, going up and
// into folders, marks, and the menu, help and quit buttons.
#include "app/screens.h"
#include "base/paths.h"
#include "base/text.h"
#include "browser/browser.h"
#include "fileops/fileops.h"
#include "fileops/fsops.h"
#include "fileops/trash.h"
#include "screens/extract.h"
#include "screens/menu.h"
#include "state/state.h"
#include "texts/texts.h"
#include "ui/layout.h"
#include "ui/preview.h"

#include <algorithm>

namespace {
constexpr double kRepeatDelay = 0.34;
constexpr double kRepeatStep = 0.06;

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
    // A zip asks to be extracted.
    if (std::string low = unicode_lower(e.name); low.size() >= 4 && low.ends_with(".zip")) {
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

double hold_step_interval(double held) {
    return held < 1.0 ? kRepeatStep : 1.0 / 60;
}

std::size_t hold_step_rows(double held, std::size_t page_rows) {
    return held < 2.5 ? 1 : std::max<std::size_t>(page_rows, 1);
}

std::string initial_of(std::string_view name) {
    if (name.empty()) return {};
    std::size_t len = 1;
    while (len < name.size() && (static_cast<unsigned char>(name[len]) & 0xC0) == 0x80)
        ++len;
    std::string first(name.substr(0, len));
    if (first.size() == 1 && first[0] >= 'a' && first[0] <= 'z') first[0] = static_cast<char>(first[0] - 32);
    return first;
}

std::size_t letter_step(const std::vector<FsEntry>& entries, std::size_t cursor, int dir) {
    std::size_t n = entries.size();
    if (n == 0) return 0;
    std::size_t at = std::min(cursor, n - 1);
    auto initial = [&](std::size_t i) { return initial_of(entries[i].name); };
    if (dir > 0) {
        std::string here = initial(at);
        for (std::size_t i = at + 1; i < n; ++i)
            if (initial(i) != here) return i;
        return n - 1;
    }
    if (at == 0) return 0;
    // To the start of this run, or from its start to the start of the previous run.
    std::size_t start = at;
    while (start > 0 && initial(start - 1) == initial(at))
        --start;
    if (start < at) return start;
    std::size_t prev = start - 1;
    std::string before = initial(prev);
    while (prev > 0 && initial(prev - 1) == before)
        --prev;
    return prev;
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
