// The file list screen: cursor movement with key repeat, paging, going up and
// into folders, marks, and the menu, help and quit buttons.
#include "app/app.h"
#include "app/screens.h"
#include "app/texts.h"
#include "base/paths.h"
#include "browser/browser.h"
#include "fileops/fileops.h"
#include "fileops/fsops.h"
#include "fileops/menu.h"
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

// With a search open, this closes it by reloading the current folder and goes no higher. Otherwise
// it opens the parent and puts the cursor on the folder just left; if that is not listed, the
// cursor stays on the first row.
void go_up(AppState& st) {
    if (st.search) {
        reload_listing(st);
        return;
    }
    std::string parent = parent_path(st.cwd);
    if (parent.empty() || st.cwd == "/") return;
    // Copied now because enter_folder overwrites st.cwd.
    std::string left = st.cwd;
    enter_folder(st, parent);
    // enter_folder returns nothing, so an unchanged cwd is the sign that it refused the parent.
    if (st.cwd != parent) return;
    for (std::size_t i = 0; i < st.entries.size(); ++i) {
        if (same_path(st.entries[i].path, left)) {
            set_cursor(st, i);
            return;
        }
    }
}

// The cursor must be on an existing row; list_screen_input checks that before the call.
void open_entry(AppState& st) {
    const FsEntry& e = st.entries[st.cursor];
    if (e.is_dir) {
        enter_folder(st, e.path);
        return;
    }
    if (e.kind == FileKind::Image || e.kind == FileKind::Text) {
        open_preview(st, e);
        return;
    }
    set_toast(st, std::string(st.t(tr::cannot_preview)) + " " + e.name);
}
} // namespace

std::vector<std::string> selected_paths(const AppState& st) {
    // Marks take precedence over the cursor row. The result is empty when there are no marks and
    // the cursor is on no entry.
    if (!st.marks.empty()) return {st.marks.begin(), st.marks.end()};
    if (st.cursor < st.entries.size()) return {st.entries[st.cursor].path};
    return {};
}

// The row is stored unchecked, so callers clamp it to the list first.
void set_cursor(AppState& st, std::size_t row) {
    st.cursor = row;
    repair_scroll(st);
}

void list_screen_input(AppState& st, const InputFrame& in, double dt) {
    const std::size_t n = st.entries.size();
    const std::size_t r = rows_of(st);
    if (n > 0) {
        if (in.was_pressed(Button::Up)) {
            // The test against 0 keeps the unsigned subtraction from wrapping, and min brings a
            // cursor beyond the list back to its last row.
            set_cursor(st, st.cursor > 0 ? std::min(st.cursor - 1, n - 1) : 0);
            st.repeat_timer = kRepeatDelay;
        } else if (in.was_pressed(Button::Down)) {
            set_cursor(st, std::min(st.cursor + 1, n - 1));
            st.repeat_timer = kRepeatDelay;
        } else {
            // A press moves at once and sets the 0.34 s delay; after that a held button steps each
            // time the timer runs out and is set to 0.06 s. There is at most one step a frame,
            // however large dt is.
            st.repeat_timer -= dt;
            if (st.repeat_timer <= 0) {
                bool moved = false;
                if (in.is_held(Button::Up)) {
                    set_cursor(st, st.cursor > 0 ? std::min(st.cursor - 1, n - 1) : 0);
                    moved = true;
                } else if (in.is_held(Button::Down)) {
                    set_cursor(st, std::min(st.cursor + 1, n - 1));
                    moved = true;
                }
                if (moved) st.repeat_timer = kRepeatStep;
            }
        }
        // The comparison comes before the subtraction because the rows are unsigned. With pages of
        // 10, row 25 goes to 15 and row 7 goes to 0.
        if (in.was_pressed(Button::L1)) set_cursor(st, std::min(st.cursor > r ? st.cursor - r : 0, n - 1));
        if (in.was_pressed(Button::R1)) set_cursor(st, std::min(st.cursor + r, n - 1));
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
    // go_up may have replaced st.entries just before, so from here on the size is read again and n
    // no longer counts.
    if ((in.was_pressed(Button::Right) || in.was_pressed(Button::A)) && st.cursor < st.entries.size())
        open_entry(st);
    if (in.was_pressed(Button::X) && st.cursor < st.entries.size()) {
        const std::string& path = st.entries[st.cursor].path;
        // erase tells whether the path was marked; if it was not, it is added. The cursor then
        // moves down one row, so repeated presses mark neighbouring entries.
        if (!st.marks.erase(path)) st.marks.insert(path);
        set_cursor(st, std::min(st.cursor + 1, st.entries.size() - 1));
    }
    if (in.was_pressed(Button::Y)) build_action_menu(st);
    if (in.was_pressed(Button::Select)) {
        st.help_scroll = 0;
        st.screen = Screen::HelpScreen;
    }
    if (in.was_pressed(Button::Start)) st.quit = true;
}

// Ends a search and reads the current folder again. The cursor is kept by row number, not by path:
// if 10 rows shrink to 6, row 9 becomes 5. Marks are left as they are.
void reload_listing(AppState& st) {
    st.search.reset();
    st.disk_space = disk_space(st.cwd);
    st.entries = list_folder(st.cwd, st.show_hidden, st.sort_key, st.sort_desc, st.settings.dirs_first);
    std::size_t count = st.entries.size();
    if (st.cursor >= count) st.cursor = count ? count - 1 : 0;
    repair_scroll(st);
}

void repair_scroll(AppState& st) {
    st.scroll_top =
        repaired_top(st.cursor, st.scroll_top, st.entries.size(), rows_per_page(st.screen_h, st.ui_scale));
}

void enter_folder(AppState& st, const std::string& path) {
    // Refusing before anything changes leaves the current listing, marks and cursor intact.
    if (!is_folder(path)) return;
    st.cwd = path;
    st.marks.clear();
    st.cursor = 0;
    st.scroll_top = 0;
    st.search.reset();
    // This runs before the folder is read, so the new listing shows the folder as the sweep leaves
    // it.
    sweep_leftovers(path); // what a killed job left here
    // path may refer to an entry of st.entries, as in open_entry, and the reload replaces those.
    // It must not be read after this call.
    reload_listing(st);
}
