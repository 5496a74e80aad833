/*
 * Builds the about page as label and value rows and paints them from top to bottom. about_facts
 * gathers what depends on the running system and about_rows combines it with the app state, so
 * rows can also be built from facts given by the caller. Painting and the glyph offer both rebuild
 * the rows through the same call, which keeps the offered characters in step with the values
 * drawn.
 */
#include "screens/about.h"
#include "base/format.h"
#include "base/text.h"
#include "ports/ports.h"
#include "screens/views.h"
#include "state/settings.h"
#include "state/state.h"
#include "texts/texts.h"
#include "ui/font.h"
#include "ui/textfit.h"

#include <algorithm>
#include <cstdlib>

std::vector<AboutRow> about_rows(const AppState& st, const AboutFacts& f) {
    auto label = [&](const Tr& t) { return std::string(st.t(t)); };
    // Stays "-" when no disk space figures are at hand.
    std::string storage = "-";
    if (f.space) storage = format_size(f.space->available) + " / " + format_size(f.space->total);
    return {
        {label(tr::about_app), std::string(st.t(tr::app_title))},
        {label(tr::about_version), "0.1.0"},
        {label(tr::about_author), kAuthorCredit},
        {label(tr::about_system), f.handheld ? "Morvel OS" : "desktop"},
        {label(tr::about_folder), lossy_utf8(st.cwd)},
        {label(tr::about_storage), storage},
        {label(tr::about_ports), lossy_utf8(f.ports_dir)},
        {label(tr::about_settings), lossy_utf8(f.config_dir)},
    };
}

AboutFacts about_facts(const AppState& st) {
    InputEnv env = InputEnv::from_process();
    AboutFacts f;
    // A setting that is empty or only whitespace does not count; either condition alone is enough.
    f.handheld = (env.input_config && !trim(*env.input_config).empty()) || env.morvel_exists;
    f.space = st.disk_space; // refreshed with each listing
    f.ports_dir = ports_folder();
    f.config_dir = config_dir();
    return f;
}

std::vector<AboutRow> about_rows(const AppState& st) {
    return about_rows(st, about_facts(st));
}

float about_next_row_y(float y, float s, std::size_t value_lines) {
    std::size_t extra = std::max<std::size_t>(value_lines, 1) - 1;
    return y + 22 * s + 20 * s * static_cast<float>(extra);
}

void about_screen_input(AppState& st, const InputFrame& in) {
    if (in.was_pressed(Button::A) || in.was_pressed(Button::B) || in.was_pressed(Button::Y))
        st.screen = Screen::ListScreen;
}

void paint_about_page(const AppState& st, Painter& p) {
    paint_header(st, p);
    paint_page_panel(st, p);
    const Palette& pal = palette();
    float s = st.ui_scale, w = st.screen_w, h = st.screen_h;
    float y = 68 * s;
    for (const AboutRow& row : about_rows(st)) {
        p.text(row.label, pal.text_dim, 28 * s, y, 14 * s, 0.25f * s);
        // Values start at 102 s, so this width leaves 40 s free at the right edge.
        std::vector<std::string> lines = wrap_text(p.measure, row.value, w - 142 * s, 15 * s, 0.3f * s);
        for (std::size_t j = 0; j < lines.size(); ++j)
            p.text(lines[j], pal.text, 102 * s, y + 20 * s * static_cast<float>(j), 15 * s, 0.3f * s);
        y = about_next_row_y(y, s, lines.size());
    }
    p.text(st.t(tr::about_footer), faded(pal.text_dim, 0.9f), 28 * s, h - 64 * s, 12 * s, 0.2f * s);
}

void about_glyphs(const AppState& st, GlyphOffer& o) {
    if (st.screen != Screen::AboutScreen) return;
    for (const AboutRow& row : about_rows(st))
        o.text(row.value);
}
