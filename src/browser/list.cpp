#include "app/app.h"
#include "app/screens.h"
#include "browser/browser.h"
#include "fileops/menu.h"

std::vector<std::string> selected_paths(const AppState& st) {
    if (!st.marks.empty()) return {st.marks.begin(), st.marks.end()};
    if (st.cursor < st.entries.size()) return {st.entries[st.cursor].path};
    return {};
}

// Placeholder until the full list screen is built.
void list_screen_input(AppState& st, const InputFrame& in, double) {
    std::size_t n = st.entries.size();
    if (in.was_pressed(Button::Up) && st.cursor > 0) --st.cursor;
    if (in.was_pressed(Button::Down) && st.cursor + 1 < n) ++st.cursor;
    if (in.was_pressed(Button::A) && st.cursor < n && st.entries[st.cursor].is_dir)
        enter_folder(st, st.entries[st.cursor].path);
    else if (in.was_pressed(Button::B)) {
        std::string parent = parent_path(st.cwd);
        if (!parent.empty()) enter_folder(st, parent);
    } else if (in.was_pressed(Button::Y)) build_action_menu(st);
    else if (in.was_pressed(Button::Start)) st.quit = true;
}
