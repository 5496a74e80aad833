#include "app/screens.h"
#include "browser/browser.h"
#include "state/state.h"
#include "texts/texts.h"

namespace {
const Tr& sort_label(int key) {
    static constexpr const Tr* labels[] = {&tr::sort_name, &tr::sort_size, &tr::sort_time, &tr::sort_type};
    return *labels[key & 3];
}
} // namespace

void sort_screen_input(AppState& st, const InputFrame& in) {
    if (in.was_pressed(Button::B)) {
        st.screen = Screen::ListScreen;
        return;
    }
    if (in.was_pressed(Button::Up)) st.sort_cursor = (st.sort_cursor + 3) % 4;
    if (in.was_pressed(Button::Down)) st.sort_cursor = (st.sort_cursor + 1) % 4;
    if (in.was_pressed(Button::A) || in.was_pressed(Button::X) || in.was_pressed(Button::Right)) {
        int k = st.sort_cursor;
        if (k == st.sort_key)
            st.sort_desc = !st.sort_desc;
        else {
            st.sort_key = k;
            st.sort_desc = k == 1 || k == 2;
        }
        reload_listing(st);
        st.screen = Screen::ListScreen;
        set_toast(st, std::string(st.t(tr::sort)) + ": " + std::string(st.t(sort_label(k))) + " " +
                          (st.sort_desc ? "▼" : "▲"));
    }
}
