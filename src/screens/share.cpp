#include "screens/share.h"
#include "base/text.h"
#include "ui/font.h"

#include "fsentry/fsentry.h"
#include "input/input.h"
#include "net/server.h"
#include "qr/qr.h"
#include "screens/settings.h"
#include "screens/views.h"
#include "state/state.h"
#include "texts/texts.h"
#include "ui/textfit.h"

#include <algorithm>
#include <cmath>

namespace {

void stop_server(AppState& st) {
    if (!st.share) return;
    stop_share_server(*st.share);
    st.share.reset();
    st.share_qr.reset();
}

} // namespace

std::string share_folder(const AppState& st) {
    std::string root = trim(st.settings.share_root);
    if (!root.empty() && is_folder(root)) return root;
    return st.cwd;
}

void start_sharing(AppState& st) {
    if (st.share) {
        st.screen = Screen::ShareScreen;
        return;
    }
    auto started =
        start_share_server(share_folder(st), st.settings.open_share ? ShareAccess::Open : ShareAccess::Keyed);
    if (!started) {
        set_toast(st, std::string(st.t(tr::share_start_failed)) + ": " + started.error());
        return;
    }
    st.share = std::make_unique<ShareServer>(std::move(*started));
    auto qr = encode_qr(share_link(*st.share));
    if (qr) st.share_qr = std::make_shared<QrMatrix>(std::move(*qr));
    if (!set_keep_awake(st.keep_awake, true)) st.settings.no_sleep = false;
    st.screen = Screen::ShareScreen;
}

void stop_sharing(AppState& st) {
    stop_server(st);
    apply_keep_awake(st);
}

std::string share_url(const AppState& st) {
    return st.share ? share_link(*st.share) : std::string();
}

void share_screen_input(AppState& st, const InputFrame& in) {
    if (in.was_pressed(Button::B) || in.was_pressed(Button::Start)) {
        stop_sharing(st);
        st.screen = Screen::ListScreen;
        return;
    }
    if (in.was_pressed(Button::R3)) {
        stop_sharing(st);
        start_sharing(st);
        if (st.share) set_toast(st, std::string(st.t(tr::share_refreshed)));
    }
}

ShareQrLayout share_qr_layout(float w, float h, float s, int modules) {
    const float py = 52 * s, pw = w - 20 * s, ph = h - 92 * s;
    const float n = static_cast<float>(modules);
    const float side = std::max(std::min(ph - 150 * s, pw / 2), 90 * s);
    ShareQrLayout l;
    l.module = side / (n + 8);
    l.x = 28 * s;
    l.y = py + 100 * s;
    l.box = (n + 8) * l.module + 8 * s;
    l.text_x = l.x + (n + 8) * l.module + 20 * s;
    l.text_w = (w - 10 * s) - l.text_x - 16 * s;
    return l;
}

void paint_share_page(const AppState& st, Painter& p) {
    paint_header(st, p);
    paint_page_panel(st, p);
    if (!st.share) return;

    const Palette& pal = palette();
    const float s = st.ui_scale, w = st.screen_w, h = st.screen_h;
    const float py = 52 * s, ph = h - 92 * s;
    const float left = 28 * s;

    p.text(st.t(tr::share_scan), pal.accent, left, py + 14 * s, 17 * s, 0.4f * s);
    p.text(share_url(st), pal.text, left, py + 44 * s, 16 * s, 0.3f * s);
    std::string serving = std::string(st.t(tr::share_serving)) + " " + lossy_utf8(st.share->shared_root);
    p.text(serving, pal.text_dim, left, py + 72 * s, 13 * s, 0.2f * s);

    if (!st.share_qr) {
        p.text(st.t(tr::share_too_long), pal.text_dim, left, py + 110 * s, 14 * s, 0.3f * s);
    } else {
        const QrMatrix& qr = *st.share_qr;
        const ShareQrLayout l = share_qr_layout(w, h, s, qr.size);
        const float m = l.module;
        p.rounded({l.x - 4 * s, l.y - 4 * s, l.box, l.box}, 0.05f, kQrLight);
        const float cell = std::ceil(m);
        for (int r = 0; r < qr.size; ++r)
            for (int c = 0; c < qr.size; ++c)
                if (qr.dark(r, c))
                    p.rect({l.x + m * static_cast<float>(c + 4), l.y + m * static_cast<float>(r + 4), cell,
                            cell},
                           kQrDark);

        float y = l.y + 4 * s;
        for (const Tr* para : {&tr::share_help_open, &tr::share_help_ops, &tr::share_help_upload}) {
            for (const std::string& line : wrap_text(p.measure, st.t(*para), l.text_w, 14 * s, 0.3f * s)) {
                p.text(line, pal.text, l.text_x, y, 14 * s, 0.3f * s);
                y += 22 * s;
            }
            y += 8 * s;
        }
    }

    p.text(st.t(tr::share_footer), faded(pal.text_dim, 0.9f), left, py + ph - 26 * s, 13 * s, 0.3f * s);
}

void share_glyphs(const AppState& st, GlyphOffer& o) {
    if (!st.share) return;
    o.text(share_link(*st.share));
    o.text(st.share->shared_root);
}
