/*
 * Lets the user pick one of four sort keys in a modal over the list. The input function moves
 * sort_cursor, and a pick turns that row number into sort_key, reloads the listing and goes back
 * to the list. The paint function only reads the same state, marking the cursor row and the arrow
 * on the active key.
 */
#include "screens/sort.h"
#include "screens/list.h"
#include "screens/views.h"
#include "state/labels.h"
#include "state/state.h"
#include "texts/texts.h"
#include "ui/layout.h"

namespace {
const Tr& sort_label(int key) {
    static constexpr const Tr* labels[] = {&tr::sort_name, &tr::sort_size, &tr::sort_time, &tr::sort_type};
    // The mask keeps the index within 0 to 3 whatever key holds.
    return *labels[key & 3];
}
} // namespace

void sort_screen_input(AppState& st, const InputFrame& in) {
    if (in.was_pressed(Button::B)) {
        st.screen = Screen::ListScreen;
        return;
    }
    // Adding 3 modulo 4 steps back without going negative: 0 becomes 3, 3 becomes 2.
    if (in.was_pressed(Button::Up)) st.sort_cursor = (st.sort_cursor + 3) % 4;
    if (in.was_pressed(Button::Down)) st.sort_cursor = (st.sort_cursor + 1) % 4;
    if (in.was_pressed(Button::A) || in.was_pressed(Button::X) || in.was_pressed(Button::Right)) {
        int k = st.sort_cursor;
        if (k == st.sort_key)
            st.sort_desc = !st.sort_desc;
        else {
            st.sort_key = k;
            // A newly chosen size or time starts descending, name or type ascending; picking the
            // active key flips the direction instead.
            st.sort_desc = k == 1 || k == 2;
        }
        reload_listing(st);
        st.screen = Screen::ListScreen;
        set_toast(st, std::string(st.t(tr::sort)) + ": " + std::string(st.t(sort_label(k))) + " " +
                          (st.sort_desc ? "▼" : "▲"));
    }
}

void paint_sort_overlay(const AppState& st, Painter& p) {
    const Palette& c = modal_palette();
    const float s = st.ui_scale;
    ModalSize m = sort_modal(st.screen_w, st.screen_h, s);
    RectF r = paint_modal_frame(st, p, m.w, m.h, m.scrim);
    p.text(st.t(tr::sort_title), c.accent, r.x + 16 * s, r.y + 12 * s, 16 * s, 0.4f * s);
    // Same order as in sort_label, since the row number is the key.
    const Tr* keys[] = {&tr::sort_name, &tr::sort_size, &tr::sort_time, &tr::sort_type};
    for (int i = 0; i < 4; ++i) {
        float top = r.y + 40 * s + 32 * s * static_cast<float>(i);
        bool cur = i == st.sort_cursor;
        if (cur) highlight(p, r, s, top, 32 * s);
        p.text(st.t(*keys[i]), cur ? c.text : c.text_dim, r.x + 22 * s, top + 6 * s, 17 * s, 0.3f * s);
        if (i == st.sort_key)
            p.text(sort_arrow(st.sort_desc), c.accent, r.x + m.w - 34 * s, top + 6 * s, 17 * s, 0.3f * s);
    }
    p.text(st.t(tr::sort_footer), c.text_dim, r.x + 16 * s, r.y + m.h - 26 * s, 15 * s, 0.3f * s);
}
