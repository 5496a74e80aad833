#include "screens/help.h"
#include "screens/views.h"
#include "state/state.h"
#include "texts/texts.h"

#include <algorithm>
#include <cmath>

static_assert(std::size(tr::help_keys) == std::size(tr::help_descriptions));

std::vector<HelpRow> help_rows(bool lang_zh) {
    std::vector<HelpRow> rows;
    rows.reserve(std::size(tr::help_keys));
    for (std::size_t i = 0; i < std::size(tr::help_keys); ++i)
        rows.push_back({pick(tr::help_keys[i], lang_zh), pick(tr::help_descriptions[i], lang_zh)});
    return rows;
}

std::size_t help_row_count() {
    return std::size(tr::help_keys);
}

std::size_t help_visible_rows(float screen_h, float s) {
    double v = std::floor((std::min(320 * s, screen_h - 30 * s) - 74 * s) / (26 * s));
    return static_cast<std::size_t>(std::clamp(v, 3.0, 20.0));
}

void help_screen_input(AppState& st, const InputFrame& in) {
    if (in.was_pressed(Button::B) || in.was_pressed(Button::A) || in.was_pressed(Button::Y) ||
        in.was_pressed(Button::Select)) {
        st.screen = Screen::ListScreen;
        return;
    }
    std::size_t v = help_visible_rows(st.screen_h, st.ui_scale);
    std::size_t rows = help_row_count();
    std::size_t max_scroll = rows > v ? rows - v : 0;
    if (in.was_pressed(Button::Up) && st.help_scroll > 0) --st.help_scroll;
    if (in.was_pressed(Button::Down)) st.help_scroll = std::min(st.help_scroll + 1, max_scroll);
    if (in.was_pressed(Button::L1)) st.help_scroll = st.help_scroll > v ? st.help_scroll - v : 0;
    if (in.was_pressed(Button::R1)) st.help_scroll = std::min(st.help_scroll + v, max_scroll);
}

void paint_help_overlay(const AppState& st, Painter& p) {
    const Palette& pal = modal_palette();
    float s = st.ui_scale, w = st.screen_w, h = st.screen_h;
    float pw = std::min(470 * s, w - 36 * s), ph = std::min(320 * s, h - 30 * s);
    RectF o = paint_modal_frame(st, p, pw, ph, 153);
    float x = o.x, y = o.y;
    p.text(st.t(tr::help_title), pal.accent, x + 18 * s, y + 14 * s, 17 * s, 0.4f * s);
    std::vector<HelpRow> rows = help_rows(st.lang_zh);
    std::size_t n = rows.size();
    std::size_t v = help_visible_rows(h, s);
    std::size_t top = std::min(st.help_scroll, n > v ? n - v : 0);
    p.scissor({x + 4 * s, y + 42 * s, pw - 16 * s, ph - 72 * s});
    for (std::size_t i = 0; i < v && top + i < n; ++i) {
        float ry = y + 46 * s + 26 * s * static_cast<float>(i);
        p.text(rows[top + i].key, pal.accent, x + 18 * s, ry, 15 * s, 0.3f * s);
        p.text(rows[top + i].text, pal.text, x + 108 * s, ry, 15 * s, 0.3f * s);
    }
    p.end_scissor();
    if (v < n) {
        float track = ph - 82 * s;
        p.rounded({x + pw - 14 * s, y + 46 * s, 4 * s, track}, 0.9f, faded(pal.border, 0.6f));
        float t = std::max(track * static_cast<float>(v) / static_cast<float>(n), 16 * s);
        float ty = y + 46 * s + static_cast<float>(top) * (track - t) / static_cast<float>(n - v);
        p.rounded({x + pw - 14 * s, ty, 4 * s, t}, 0.9f, faded(pal.accent, 0.85f));
    }
    p.text(st.t(tr::help_footer), faded(pal.text_dim, 0.9f), x + 18 * s, y + ph - 26 * s, 13 * s, 0.3f * s);
}
