// The Ports screen laid out as drawing commands.
#include "base/format.h"
#include "base/paths.h"
#include "base/text.h"
#include "ports/ports.h"
#include "screens/progress.h"
#include "screens/views.h"
#include "state/state.h"
#include "texts/texts.h"
#include "ui/drawlist.h"
#include "ui/layout.h"
#include "ui/textfit.h"
#include "ui/theme.h"

#include <algorithm>
#include <cmath>

PortsLayout ports_layout(float w, float h, float s) {
    PortsLayout l;
    l.px = 10 * s;
    l.py = 52 * s;
    l.pw = w - 20 * s;
    l.ph = h - 92 * s;
    l.y0 = l.py + 70 * s;
    l.row_h = 26 * s;
    float rows = std::floor((l.py + l.ph - 30 * s - l.y0) / l.row_h);
    l.visible = rows >= 1 ? static_cast<std::size_t>(rows) : 1;
    return l;
}

std::size_t ports_first_row(std::size_t cursor, std::size_t visible) {
    return cursor > visible - 1 ? cursor - (visible - 1) : 0;
}

namespace {
// The question over the page: what, about which port, and two buttons.
void paint_ports_ask(const AppState& st, Painter& p, const PortsAsk& q) {
    const Palette& c = modal_palette();
    const float s = st.ui_scale;
    ModalSize m = confirm_modal(st.screen_w, st.screen_h, s);
    RectF r = paint_modal_frame(st, p, m.w, m.h, m.scrim);
    ConfirmLayout l = confirm_layout(st.screen_w, st.screen_h, s);
    const bool uninstall = q.kind == 0;
    const Rgba tone = uninstall ? c.danger : c.accent;
    p.text(st.t(uninstall ? tr::ports_ask_uninstall : tr::ports_ask_unfit), tone, r.x + 18 * s, r.y + 16 * s,
           17 * s, 0.4f * s);
    p.text(fit_end(p.measure, q.subject, m.w - 40 * s, 16 * s, 0.3f * s), c.text, r.x + 18 * s, r.y + 46 * s,
           16 * s, 0.3f * s);
    if (!q.reason.empty())
        p.text(fit_end(p.measure, q.reason, m.w - 40 * s, 13 * s, 0.2f * s), c.text_dim, r.x + 18 * s,
               r.y + 74 * s, 13 * s, 0.2f * s);
    paint_button(st, p, st.t(uninstall ? tr::btn_uninstall : tr::btn_install), q.confirm, tone, l.action.x,
                 l.action.y, l.action.w);
    paint_button(st, p, st.t(tr::btn_cancel), !q.confirm, c.accent, l.cancel.x, l.cancel.y, l.cancel.w);
}
} // namespace

void paint_ports(const AppState& st, Painter& p) {
    paint_header(st, p);
    paint_page_panel(st, p);
    if (!st.ports) return;
    const PortsState& ps = *st.ports;
    const Palette& c = palette();
    const float s = st.ui_scale, W = st.screen_w;
    const PortsLayout l = ports_layout(W, st.screen_h, s);
    auto tr_text = [&](const Tr& t) { return std::string(st.t(t)); };

    p.text(tr_text(tr::ports_folder_line) + lossy_utf8(ports_folder()), c.text_dim, 26 * s, l.py + 10 * s,
           13 * s, 0.2f * s);

    const std::string labels[2] = {
        tr_text(tr::ports_installed) + " (" + std::to_string(ps.installed.size()) + ")",
        tr_text(tr::ports_packages) + " (" + std::to_string(ps.packages.size()) + ")",
    };
    float x = 26 * s;
    for (int t = 0; t < 2; ++t) {
        float w = p.width(labels[t], 14 * s, 0.3f * s) + 20 * s;
        bool active = ps.tab == t;
        p.rounded({x, l.py + 34 * s, w, 26 * s}, 0.4f, active ? faded(c.accent, 0.85f) : c.panel_raised);
        p.text(labels[t], active ? c.bg_bottom : c.text_dim, x + 10 * s, l.py + 39 * s, 14 * s, 0.3f * s);
        x += w + 10 * s;
    }

    std::size_t n = ps.tab == 0 ? ps.installed.size() : ps.packages.size();
    if (n == 0) {
        p.text(tr_text(ps.tab == 0 ? tr::ports_none_installed : tr::ports_no_packages), c.text_dim, 26 * s,
               l.y0 + 6 * s, 15 * s, 0.3f * s);
    } else {
        std::size_t first = ports_first_row(ps.cursor, l.visible);
        for (std::size_t i = 0; i < l.visible && first + i < n; ++i) {
            std::size_t k = first + i;
            float y = l.y0 + l.row_h * static_cast<float>(i);
            if (k == ps.cursor) p.rect({12 * s, y, W - 24 * s, 24 * s}, faded(c.accent, 0.16f));
            std::string name = ps.tab == 0 ? shown_name(ps.installed[k]) : shown_name(ps.packages[k]);
            std::string detail = ps.tab == 0 ? format_size(ps.installed[k].size)
                                             : lossy_utf8(last_component(ps.packages[k].zip_path));
            // A package that may not run here says why instead of its file name.
            std::string unfit = ps.tab == 1 ? unfit_reason(ps.packages[k], ps.system, st.lang_zh) : "";
            if (!unfit.empty()) detail = unfit;
            // Both are shortened where they would meet: the detail keeps its end
            // within 45 % of the row, the name its start in what is left.
            detail = fit_start(p.measure, detail, (W - 50 * s) * 0.45f, 13 * s, 0.2f * s);
            float dw = p.width(detail, 13 * s, 0.2f * s);
            std::string shown =
                fit_end(p.measure, lossy_utf8(name), W - 24 * s - dw - 12 * s - 26 * s, 15 * s, 0.3f * s);
            p.text(shown, c.text, 26 * s, y + 2 * s, 15 * s, 0.3f * s);
            p.text(detail, unfit.empty() ? c.text_dim : c.danger, W - 24 * s - dw, y + 4 * s, 13 * s,
                   0.2f * s);
        }
    }

    p.text(tr_text(ps.tab == 0 ? tr::ports_footer_installed : tr::ports_footer_packages),
           faded(c.text_dim, 0.9f), 26 * s, l.py + l.ph - 24 * s, 12 * s, 0.2f * s);
    if (ps.ask) paint_ports_ask(st, p, *ps.ask);
    paint_progress_overlay(st, p); // an install or uninstall at work
}
