#include "screens/settings.h"
#include "base/text.h"
#include "browser/browser.h"
#include "screens/list.h"
#include "screens/text_entry.h"
#include "screens/views.h"
#include "state/state.h"
#include "texts/texts.h"
#include "ui/font.h"

#include <algorithm>
#include <cmath>

namespace {
std::string onoff(const AppState& st, bool v) {
    return std::string(st.t(v ? tr::on : tr::off));
}
constexpr std::size_t kLastRow = 9;
} // namespace

std::vector<SettingsRow> settings_rows(const AppState& st) {
    const Settings& s = st.settings;
    auto L = [&](const Tr& t) { return std::string(st.t(t)); };
    const Tr* sizes[] = {&tr::size_small, &tr::size_normal, &tr::size_large};
    std::string sleep = !inhibitor_available() ? L(tr::unavailable) : onoff(st, !s.no_sleep);
    std::string share = trim(s.share_root).empty() ? L(tr::current_folder) : s.share_root;
    return {
        {L(tr::set_dirs_first), onoff(st, s.dirs_first)},
        {L(tr::set_detail), onoff(st, s.detail)},
        {L(tr::set_font_size), L(*sizes[std::min<unsigned>(s.font_size, 2)])},
        {L(tr::set_confirm_delete), onoff(st, s.confirm_delete)},
        {L(tr::set_use_trash), onoff(st, s.use_trash)},
        {L(tr::set_auto_sleep), sleep},
        {L(tr::set_swap_ab), onoff(st, s.swap_ab)},
        {L(tr::set_swap_xy), onoff(st, s.swap_xy)},
        {L(tr::set_share_root), share},
        {L(tr::set_open_share), onoff(st, s.open_share)},
    };
}

std::size_t settings_visible_rows(float screen_h, float s) {
    double v = std::floor((screen_h - 46 * s - 34 * s - 12 * s - 34 * s) / (36 * s));
    return static_cast<std::size_t>(std::clamp(v, 3.0, 20.0));
}

void apply_keep_awake(AppState& st) {
    if (st.settings.no_sleep) {
        if (!set_keep_awake(st.keep_awake, true)) st.settings.no_sleep = false;
    } else if (st.share) {
        set_keep_awake(st.keep_awake, true);
    } else {
        set_keep_awake(st.keep_awake, false);
    }
}

void settings_screen_input(AppState& st, const InputFrame& in) {
    if (in.was_pressed(Button::B)) {
        st.screen = Screen::ListScreen;
        reload_listing(st);
        return;
    }
    std::size_t v = settings_visible_rows(st.screen_h, st.ui_scale);
    std::size_t& c = st.settings_cursor;
    if (in.was_pressed(Button::Up) && c > 0) --c;
    if (in.was_pressed(Button::Down) && c < kLastRow) ++c;
    if (in.was_pressed(Button::L1)) c = c > v ? c - v : 0;
    if (in.was_pressed(Button::R1)) c = std::min(c + v, kLastRow);
    if (c < st.settings_scroll) st.settings_scroll = c;
    if (c >= st.settings_scroll + v) st.settings_scroll = c - v + 1;
    if (!in.was_pressed(Button::A)) return;

    Settings& s = st.settings;
    switch (c) {
    case 0:
        s.dirs_first = !s.dirs_first;
        break;
    case 1:
        s.detail = !s.detail;
        break;
    case 2:
        s.font_size = static_cast<std::uint8_t>((s.font_size + 1) % 3);
        st.fonts.text_scale = text_scale_for(s.font_size);
        st.settings_scroll = std::min<std::size_t>(st.settings_scroll, 2);
        break;
    case 3:
        s.confirm_delete = !s.confirm_delete;
        break;
    case 4:
        s.use_trash = !s.use_trash;
        break;
    case 5: {
        if (!inhibitor_available()) {
            set_toast(st, std::string(st.t(tr::cannot_stay_awake)));
            return;
        }
        s.no_sleep = !s.no_sleep;
        bool wanted = s.no_sleep;
        apply_keep_awake(st);
        if (s.no_sleep)
            set_toast(st, std::string(st.t(tr::auto_sleep_off)));
        else if (wanted)
            set_toast(st, std::string(st.t(tr::could_not_stay_awake)));
        break;
    }
    case 6:
        s.swap_ab = !s.swap_ab;
        apply_swaps(st.input, s.swap_ab, s.swap_xy);
        break;
    case 7:
        s.swap_xy = !s.swap_xy;
        apply_swaps(st.input, s.swap_ab, s.swap_xy);
        break;
    case 8: {
        open_text_entry(st, entry_request(tr::set_share_root, EntryPurpose::SharedFolder, s.share_root));
        return;
    }
    case 9: // applies from the next start of the share
        s.open_share = !s.open_share;
        break;
    default:
        return;
    }
    (void)save_settings(s);
}

void finish_shared_folder_entry(AppState& st, const TextEntryRequest& req) {
    st.settings.share_root = trim(req.text);
    (void)save_settings(st.settings);
    st.screen = Screen::SettingsScreen;
}

void paint_settings_page(const AppState& st, Painter& p) {
    paint_header(st, p);
    paint_page_panel(st, p);
    const Palette& pal = palette();
    float s = st.ui_scale, w = st.screen_w, h = st.screen_h;
    std::vector<SettingsRow> rows = settings_rows(st);
    std::size_t n = rows.size();
    std::size_t v = settings_visible_rows(h, s);
    std::size_t top = std::min(st.settings_scroll, n > v ? n - v : 0);
    for (std::size_t i = 0; i < v && top + i < n; ++i) {
        std::size_t r = top + i;
        float y = 70 * s + 36 * s * static_cast<float>(i);
        if (r == st.settings_cursor) {
            p.rect({12 * s, y - 4 * s, w - 24 * s, 30 * s}, faded(pal.accent, 0.16f));
            p.rect({12 * s, y - 4 * s, 3 * s, 30 * s}, pal.accent);
        }
        p.text(rows[r].label, pal.text, 30 * s, y, 16 * s, 0.3f * s);
        float vw = p.width(rows[r].value, 15 * s, 0.3f * s);
        p.text(rows[r].value, faded(pal.accent, 0.9f), w - 28 * s - vw, y + s, 15 * s, 0.3f * s);
    }
    if (v < n) {
        float track = h - 92 * s - 24 * s;
        p.rounded({w - 17 * s, 64 * s, 3 * s, track}, 0.9f, faded(pal.border, 0.5f));
        float t = std::max(track * static_cast<float>(v) / static_cast<float>(n), 18 * s);
        float ty = 64 * s + static_cast<float>(top) * (track - t) / static_cast<float>(n - v);
        p.rounded({w - 17 * s, ty, 3 * s, t}, 0.9f, faded(pal.accent, 0.8f));
    }
    p.text(st.t(tr::settings_footer), faded(pal.text_dim, 0.9f), 30 * s, h - 64 * s, 12 * s, 0.2f * s);
}

void settings_glyphs(const AppState& st, GlyphOffer& o) {
    o.text(st.settings.share_root);
}
