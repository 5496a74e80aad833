#include "screens/ftp_view.h"
#include "base/format.h"
#include "ftp/ftp.h"
#include "screens/views.h"
#include "state/state.h"
#include "texts/texts.h"
#include "ui/textfit.h"

#include <algorithm>
#include <cmath>

namespace {
float trunc_px(float v) {
    return std::trunc(v);
}

void paint_ftp_header(const AppState& st, Painter& p) {
    const Palette& c = palette();
    const float s = st.ui_scale, W = st.screen_w;
    std::string title(st.t(tr::ftp_title));
    float tw = p.width(title, 19 * s, 0.6f * s);
    RectF badge{4 * s, 9 * s, tw + 16 * s, 27 * s};
    p.rounded(badge, 0.5f, faded(c.accent_dim, 0.35f));
    p.rounded_lines(badge, 0.5f, c.accent);
    p.text(title, c.text, 12 * s, 14 * s, 19 * s, 0.6f * s);
    std::string where = st.ftp->session.host + ":" + st.ftp->remote_folder;
    std::string shown = fit_start(p.measure, where, W - tw - 40 * s, 15 * s, 0.4f * s);
    float w = p.width(shown, 15 * s, 0.4f * s);
    p.text(shown, c.text_dim, W - 12 * s - w, 15 * s, 15 * s, 0.4f * s);
    p.line(trunc_px(10 * s), trunc_px(45 * s), trunc_px(W - 10 * s), trunc_px(45 * s), c.border);
}

void paint_ftp_footer(const AppState& st, Painter& p) {
    const Palette& c = palette();
    const float s = st.ui_scale, H = st.screen_h;
    static constexpr std::string_view keys[] = {"A", "B", "X", "Y", "L/R"};
    const Tr* labels[] = {&tr::ftp_hint_open, &tr::ftp_hint_back, &tr::ftp_hint_new, &tr::hint_menu,
                          &tr::hint_page};
    float x = 12 * s;
    for (int i = 0; i < 5; ++i) {
        std::string_view label = st.t(*labels[i]);
        float kw = p.width(keys[i], 12 * s, 0.2f * s);
        float lw = p.width(label, 14 * s, 0.3f * s);
        float pw = std::max(kw + 12 * s, 20 * s);
        RectF pill{x, H - 27 * s, pw, 19 * s};
        p.rounded(pill, 0.45f, faded(c.accent, 0.16f));
        p.rounded_lines(pill, 0.45f, faded(c.accent, 0.85f));
        p.text(keys[i], c.accent, x + (pw - kw) / 2, H - 24 * s, 12 * s, 0.2f * s);
        p.text(label, c.text_dim, x + pw + 5 * s, H - 26 * s, 14 * s, 0.3f * s);
        x += pw + 5 * s + lw + 12 * s;
    }
}
} // namespace

void paint_ftp(const AppState& st, Painter& p) {
    if (!st.ftp) return;
    const Palette& c = palette();
    const FtpBrowser& b = *st.ftp;
    const float s = st.ui_scale, W = st.screen_w, H = st.screen_h;
    const float py = 52 * s, pw = W - 20 * s, ph = H - 92 * s, row_h = 30 * s;
    paint_ftp_header(st, p);
    paint_page_panel(st, p);
    p.scissor({trunc_px(10 * s), trunc_px(52 * s), trunc_px(std::max(W - 20 * s, 0.0f)),
               trunc_px(std::max(H - 92 * s, 0.0f))});
    std::size_t rows = static_cast<std::size_t>(std::max(std::floor(ph / row_h), 1.0f));
    std::size_t end = std::min(b.entries.size(), b.scroll_top + rows);
    for (std::size_t i = b.scroll_top; i < end; ++i) {
        const FtpEntry& e = b.entries[i];
        float y = py + row_h * static_cast<float>(i - b.scroll_top);
        RectF row{10 * s + 1, y, pw - 2, row_h};
        bool cur = i == b.cursor;
        if (cur) {
            p.rect(row, faded(c.accent, 0.14f));
            p.rect({10 * s + 1, y, 3 * s, row_h}, c.accent);
        } else if (i % 2 == 1) {
            p.rect(row, faded(c.panel_raised, 0.5f));
        }
        std::string name = e.is_dir ? e.name + "/" : e.name;
        Rgba col = e.is_dir && !cur ? faded(c.accent, 0.9f) : c.text;
        p.text(fit_end(p.measure, name, W - 114 * s, 18 * s, 0.4f * s), col, 24 * s, y + 6 * s, 18 * s,
               0.4f * s);
        if (!e.is_dir) {
            std::string size = format_size(e.size);
            float w = p.width(size, 14 * s, 0.3f * s);
            p.text(size, c.text_dim, W - 22 * s - w, y + 8 * s, 14 * s, 0.3f * s);
        }
    }
    p.end_scissor();
    if (b.entries.empty()) {
        std::string msg(st.t(tr::ftp_folder_empty));
        float w = p.width(msg, 16 * s, 0.3f * s);
        p.text(msg, c.text_dim, 10 * s + (pw - w) / 2, py + 0.45f * ph, 16 * s, 0.3f * s);
    }
    paint_ftp_footer(st, p);
}
