// Drawing of the text entry: title, input line with caret, key grid, footer.
#include "ui/draw.h"
#include "ui/textentry.h"

#include <cmath>

// Draws nothing unless a text entry is open. The layout supplies the panel size, and
// draw_modal_frame returns where that panel landed. Everything below, including the key rectangles
// from osk_key_rect, is placed relative to that origin.
void draw_text_entry_overlay(AppState& st) {
    if (!st.text_entry) return;
    const TextEntryRequest& req = *st.text_entry;
    const Palette& c = modal_palette();
    const float s = st.ui_scale;
    EntryLayout l = text_entry_layout(st.screen_w, st.screen_h, s, st.osk);
    Vector2 o = draw_modal_frame(st, l.w, l.h, 153);
    // The frame's origin replaces the one in the layout before anything is placed, so text, box
    // and keys stay inside the drawn panel.
    l.x = o.x;
    l.y = o.y;

    draw_text(st, st.t(req.title), to_color(c.accent), l.x + 18 * s, l.y + 16 * s, 17 * s, 0.4f * s);
    if (st.osk) {
        // The double modulo keeps the index in 0..2 for a negative page too: -1 % 3 is -1, plus 3
        // is 2.
        std::string_view page = st.t(tr::osk_pages[((st.osk_page % kOskPages) + kOskPages) % kOskPages]);
        float pw = measure_text(st, page, 13 * s, 0.3f * s).x;
        draw_text(st, page, to_color(c.text_dim), l.x + l.w - 18 * s - pw, l.y + 20 * s, 13 * s, 0.3f * s);
    }

    Rectangle box{l.x + 16 * s, l.y + 52 * s, l.w - 32 * s, 40 * s};
    DrawRectangleRounded(box, 0.15f, 8, to_color(c.panel_raised));
    DrawRectangleRoundedLines(box, 0.15f, 8, to_color(faded(c.accent, 0.7f)));
    UiMeasure m(st);
    std::string shown = entry_line_text(m, req, l.w, s);
    float tw = draw_text(st, shown, to_color(c.text), l.x + 26 * s, l.y + 61 * s, 19 * s, 0.4f * s);
    // The caret shows in the first half of each second: clock 3.2 gives floor(6.4) = 6, even and
    // drawn, while 3.7 gives 7 and leaves it out.
    if (static_cast<long long>(std::floor(st.clock * 2)) % 2 == 0)
        DrawRectangleRec({l.x + 28 * s + tw, l.y + 61 * s, 2 * s, 22 * s}, to_color(c.accent));

    if (st.osk) {
        for (int k = 0; k < kOskKeys; ++k) {
            KeyRect r = osk_key_rect(l, s, k);
            Rectangle kr{r.x, r.y, r.w, r.h};
            bool sel = k == st.osk_key;
            if (sel) {
                DrawRectangleRounded(kr, 0.2f, 8, to_color(c.accent_dim));
                DrawRectangleRoundedLines(kr, 0.2f, 8, to_color(c.accent));
            } else {
                DrawRectangleRounded(kr, 0.2f, 8, to_color(c.panel_raised));
            }
            std::string_view ch = osk_key_char(st.osk_page, k);
            float cw = measure_text(st, ch, 20 * s, 0.2f * s).x;
            draw_text(st, ch, to_color(sel ? c.text : c.text_dim), r.x + (r.w - cw) / 2, r.y + 5 * s, 20 * s,
                      0.2f * s);
        }
    }
    draw_text(st, st.t(st.osk ? tr::osk_footer_on : tr::osk_footer_off), to_color(c.text_dim), l.x + 18 * s,
              l.y + l.h - 30 * s, 13 * s, 0.3f * s);
}
