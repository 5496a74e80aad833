// The controls panel, the about page and the settings page.
#include "app/settings_screen.h"
#include "ui/about.h"
#include "ui/draw.h"
#include "ui/help.h"

#include <algorithm>
#include <cmath>


// Draws the controls panel over the current screen, placing everything relative to the origin that
// draw_modal_frame returns, so the frame has to come first.
void draw_help_overlay(AppState& st) {
    const Palette& pal = modal_palette();
    float s = st.ui_scale, w = st.screen_w, h = st.screen_h;
    float pw = std::min(470 * s, w - 36 * s), ph = std::min(320 * s, h - 30 * s);
    Vector2 o = draw_modal_frame(st, pw, ph, 153);
    float x = o.x, y = o.y;
    draw_text(st, st.t(tr::help_title), to_color(pal.accent), x + 18 * s, y + 14 * s, 17 * s, 0.4f * s);
    std::vector<HelpRow> rows = help_rows(st.lang_zh);
    std::size_t n = rows.size();
    std::size_t v = help_visible_rows(h, s);
    // The stored scroll is limited for this frame only and not written back; when all rows fit,
    // top is 0.
    std::size_t top = std::min(st.help_scroll, n > v ? n - v : 0);
    // Clips the rows to the area between title and footer. The scissor stays active until
    // EndScissorMode, so the scrollbar and footer must be drawn after that call.
    BeginScissorMode(static_cast<int>(x + 4 * s), static_cast<int>(y + 42 * s), static_cast<int>(pw - 16 * s),
                     static_cast<int>(ph - 72 * s));
    for (std::size_t i = 0; i < v && top + i < n; ++i) {
        float ry = y + 46 * s + 26 * s * static_cast<float>(i);
        draw_text(st, rows[top + i].key, to_color(pal.accent), x + 18 * s, ry, 15 * s, 0.3f * s);
        draw_text(st, rows[top + i].text, to_color(pal.text), x + 108 * s, ry, 15 * s, 0.3f * s);
    }
    EndScissorMode();
    if (v < n) {
        float track = ph - 82 * s;
        DrawRectangleRounded({x + pw - 14 * s, y + 46 * s, 4 * s, track}, 0.9f, 8, to_color(faded(pal.border, 0.6f)));
        float t = std::max(track * static_cast<float>(v) / static_cast<float>(n), 16 * s);
        // v < n guarantees a nonzero divisor. With a track of 238 at s = 1, 10 of 20 rows visible
        // and top 5, t is 119 and the thumb starts 59.5 below the track's top.
        float ty = y + 46 * s + static_cast<float>(top) * (track - t) / static_cast<float>(n - v);
        DrawRectangleRounded({x + pw - 14 * s, ty, 4 * s, t}, 0.9f, 8, to_color(faded(pal.accent, 0.85f)));
    }
    draw_text(st, st.t(tr::help_footer), to_color(faded(pal.text_dim, 0.9f)), x + 18 * s, y + ph - 26 * s, 13 * s,
              0.3f * s);
}

void draw_about_page(AppState& st) {
    draw_header(st);
    draw_page_panel(st);
    const Palette& pal = palette();
    float s = st.ui_scale, w = st.screen_w, h = st.screen_h;
    float y = 68 * s;
    for (const AboutRow& row : about_rows(st)) {
        draw_text(st, row.label, to_color(pal.text_dim), 28 * s, y, 14 * s, 0.25f * s);
        // Values start at 102 * s, so this wrap width leaves 40 * s free on the right.
        std::vector<std::string> lines = wrap_lines(st, row.value, w - 142 * s, 15 * s, 0.3f * s);
        for (std::size_t j = 0; j < lines.size(); ++j)
            draw_text(st, lines[j], to_color(pal.text), 102 * s, y + 20 * s * static_cast<float>(j), 15 * s, 0.3f * s);
        // Row height depends on how many lines the value wrapped to, so y is carried from row to
        // row instead of computed from an index.
        y = about_next_row_y(y, s, lines.size());
    }
    draw_text(st, st.t(tr::about_footer), to_color(faded(pal.text_dim, 0.9f)), 28 * s, h - 64 * s, 12 * s, 0.2f * s);
}

// Draws the header and panel first because later drawing covers earlier, then the visible settings
// rows, a scrollbar when needed and the footer.
void draw_settings_page(AppState& st) {
    draw_header(st);
    draw_page_panel(st);
    const Palette& pal = palette();
    float s = st.ui_scale, w = st.screen_w, h = st.screen_h;
    std::vector<SettingsRow> rows = settings_rows(st);
    std::size_t n = rows.size();
    std::size_t v = settings_visible_rows(h, s);
    // Limits the scroll but does not bring the cursor into view; a cursor outside the window
    // simply gets no highlight.
    std::size_t top = std::min(st.settings_scroll, n > v ? n - v : 0);
    for (std::size_t i = 0; i < v && top + i < n; ++i) {
        std::size_t r = top + i;
        float y = 70 * s + 36 * s * static_cast<float>(i);
        // The cursor is an index into all rows, hence the comparison with r, not i. Underlay and
        // bar go down before the texts, which would otherwise be tinted.
        if (r == st.settings_cursor) {
            DrawRectangleRec({12 * s, y - 4 * s, w - 24 * s, 30 * s}, to_color(faded(pal.accent, 0.16f)));
            DrawRectangleRec({12 * s, y - 4 * s, 3 * s, 30 * s}, to_color(pal.accent));
        }
        draw_text(st, rows[r].label, to_color(pal.text), 30 * s, y, 16 * s, 0.3f * s);
        // The value is measured at the size and spacing it is drawn with, so its right edge lands
        // at w - 28 * s; change both calls together.
        float vw = measure_text(st, rows[r].value, 15 * s, 0.3f * s).x;
        draw_text(st, rows[r].value, to_color(faded(pal.accent, 0.9f)), w - 28 * s - vw, y + s, 15 * s, 0.3f * s);
    }
    if (v < n) {
        float track = h - 92 * s - 24 * s;
        DrawRectangleRounded({w - 17 * s, 64 * s, 3 * s, track}, 0.9f, 8, to_color(faded(pal.border, 0.5f)));
        float t = std::max(track * static_cast<float>(v) / static_cast<float>(n), 18 * s);
        // At full scroll top equals n - v and the thumb meets the track's end: with h = 480, s = 1
        // and 9 of 12 rows, the track is 364, t is 273 and ty is 64 + 91 = 155.
        float ty = 64 * s + static_cast<float>(top) * (track - t) / static_cast<float>(n - v);
        DrawRectangleRounded({w - 17 * s, ty, 3 * s, t}, 0.9f, 8, to_color(faded(pal.accent, 0.8f)));
    }
    draw_text(st, st.t(tr::settings_footer), to_color(faded(pal.text_dim, 0.9f)), 30 * s, h - 64 * s, 12 * s,
              0.2f * s);
}
