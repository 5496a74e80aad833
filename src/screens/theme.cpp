/*
 * Lets the user pick a colour theme, with a cursor that starts on the active theme both at program
 * start and when the chooser opens. Moving the cursor applies the theme under it at once, so the
 * whole screen serves as the preview. Only A or Right writes the choice to the configuration
 * folder; B just goes back to the list. Painting marks the cursor row and the active theme
 * separately.
 */
#include "screens/theme.h"
#include "screens/views.h"
#include "state/settings.h"
#include "state/state.h"
#include "texts/texts.h"
#include "ui/layout.h"
#include "ui/theme.h"

void init_theme(AppState& st) {
    load_theme_from(ensure_config_dir());
    st.theme_cursor = active_theme_index();
}

void open_theme_chooser(AppState& st) {
    st.theme_cursor = active_theme_index();
    st.screen = Screen::ThemeScreen;
}

void theme_screen_input(AppState& st, const InputFrame& in) {
    if (in.was_pressed(Button::B)) {
        st.screen = Screen::ListScreen;
        return;
    }
    // Brings the cursor into the table's range before it is used in a step or passed to
    // apply_theme.
    st.theme_cursor %= kThemeCount;
    if (in.was_pressed(Button::Up)) {
        // Adding the count before subtracting keeps the sum from going below zero. With 5 themes,
        // cursor 0 becomes (0 + 5 - 1) % 5 = 4, the last row.
        st.theme_cursor = (st.theme_cursor + kThemeCount - 1) % kThemeCount;
        apply_theme(st.theme_cursor);
    }
    if (in.was_pressed(Button::Down)) {
        st.theme_cursor = (st.theme_cursor + 1) % kThemeCount;
        apply_theme(st.theme_cursor);
    }
    if (in.was_pressed(Button::A) || in.was_pressed(Button::Right)) {
        apply_theme(st.theme_cursor);
        (void)save_theme_to(ensure_config_dir(),
                            st.theme_cursor); // a failed write keeps the theme for this run
        set_toast(st, std::string(st.t(tr::theme_saved)));
        st.screen = Screen::ListScreen;
    }
}

void paint_theme_overlay(const AppState& st, Painter& p) {
    const Palette& c = modal_palette();
    const float s = st.ui_scale;
    ModalSize m = theme_modal(st.screen_w, st.screen_h, s);
    RectF r = paint_modal_frame(st, p, m.w, m.h, m.scrim);
    p.text(st.t(tr::theme_title), c.accent, r.x + 16 * s, r.y + 12 * s, 16 * s, 0.4f * s);
    for (unsigned i = 0; i < kThemeCount; ++i) {
        float ry = r.y + 40 * s + static_cast<float>(i) * 34 * s;
        bool cur = i == st.theme_cursor;
        if (cur) highlight(p, r, s, ry, 34 * s);
        const Theme& t = theme_at(i);
        const Rgba sw[] = {t.colors.bg_top, t.colors.panel_raised, t.colors.accent};
        for (int k = 0; k < 3; ++k) {
            // At scale 1 the swatches start 20, 38 and 56 into the panel and end at 70, clear of
            // the name at 82.
            RectF box{r.x + 20 * s + 18 * s * static_cast<float>(k), ry + 8 * s, 14 * s, 14 * s};
            p.rounded(box, 0.3f, sw[k]);
            p.rounded_lines(box, 0.3f, c.border);
        }
        p.text(st.lang_zh ? t.name_zh : t.name_en, cur ? c.text : c.text_dim, r.x + 82 * s, ry + 6 * s,
               17 * s, 0.3f * s);
        if (i == active_theme_index()) {
            std::string tag = S(st, tr::theme_in_use);
            // Measured first, so that the tag's right edge stays 16 units inside the panel in
            // either language.
            float w = p.width(tag, 13 * s, 0.3f * s);
            p.text(tag, c.accent, r.x + m.w - 16 * s - w, ry + 9 * s, 13 * s, 0.3f * s);
        }
    }
    p.text(st.t(tr::theme_footer), c.text_dim, r.x + 16 * s, r.y + m.h - 26 * s, 15 * s, 0.3f * s);
}
