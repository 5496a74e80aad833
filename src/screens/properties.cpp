#include "screens/properties.h"
#include "fileops/fileops.h"
#include "screens/views.h"
#include "state/state.h"
#include "texts/texts.h"
#include "ui/font.h"
#include "ui/layout.h"
#include "ui/textfit.h"

void show_properties(AppState& st) {
    if (st.cursor >= st.entries.size()) return;
    st.properties = build_properties(st.entries[st.cursor], st.lang_zh);
    st.screen = Screen::PropertiesScreen;
}

void properties_screen_input(AppState& st, const InputFrame& in) {
    if (in.was_pressed(Button::A) || in.was_pressed(Button::B) || in.was_pressed(Button::Y))
        st.screen = Screen::ListScreen;
}

void paint_properties_overlay(const AppState& st, Painter& p) {
    const auto& rows = st.properties.rows;
    if (rows.empty()) return;
    const Palette& c = modal_palette();
    const float s = st.ui_scale;
    ModalSize m = properties_modal(st.screen_w, st.screen_h, s);
    RectF r = paint_modal_frame(st, p, m.w, m.h, m.scrim);
    p.text(st.t(tr::props_title), c.accent, r.x + 18 * s, r.y + 14 * s, 17 * s, 0.4f * s);
    for (std::size_t i = 0; i < rows.size() && i < 7; ++i) {
        const auto& [label, value] = rows[i];
        float y = r.y + 46 * s + 29 * s * static_cast<float>(i);
        p.text(label, c.text_dim, r.x + 18 * s, y, 14 * s, 0.3f * s);
        p.text(fit_end(p.measure, value, m.w - 140 * s, 15 * s, 0.3f * s), c.text, r.x + 118 * s, y, 15 * s,
               0.3f * s);
    }
    p.text(st.t(tr::props_footer), faded(c.text_dim, 0.9f), r.x + 18 * s, r.y + m.h - 24 * s, 13 * s,
           0.3f * s);
}

void properties_glyphs(const AppState& st, GlyphOffer& o) {
    o.text(st.properties.title);
    for (const auto& [label, value] : st.properties.rows) {
        o.text(label);
        o.text(value);
    }
}
