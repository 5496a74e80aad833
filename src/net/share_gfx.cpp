// The share page: address, QR code and help texts.
#include "net/share.h"
#include "base/text.h"
#include "qr/qr.h"
#include "ui/draw.h"

#include <algorithm>
#include <cmath>

// Draws the page directly from AppState, with the geometry worked out here by the same formulas as
// share_qr_layout. A change to one needs the same change in the other, or the two renderings drift
// apart.
void draw_share_page(AppState& st) {
    draw_header(st);
    draw_page_panel(st);
    if (!st.share) return;

    const Palette& pal = palette();
    const float s = st.ui_scale, w = st.screen_w, h = st.screen_h;
    const float py = 52 * s, pw = w - 20 * s, ph = h - 92 * s;
    const float left = 28 * s;

    draw_text(st, st.t(tr::share_scan), to_color(pal.accent), left, py + 14 * s, 17 * s, 0.4f * s);
    draw_text(st, share_url(st), to_color(pal.text), left, py + 44 * s, 16 * s, 0.3f * s);
    // Folder names may hold bytes that are not UTF-8; only this label is converted, not the served
    // path.
    std::string serving = std::string(st.t(tr::share_serving)) + " " + lossy_utf8(st.share->shared_root);
    draw_text(st, serving, to_color(pal.text_dim), left, py + 72 * s, 13 * s, 0.2f * s);

    if (!st.share_qr) {
        draw_text(st, st.t(tr::share_too_long), to_color(pal.text_dim), left, py + 110 * s, 14 * s, 0.3f * s);
    } else {
        const QrMatrix& qr = *st.share_qr;
        const float n = static_cast<float>(qr.size);
        // With w 1280, h 720 and s 1.5, side is min(357, 625) = 357; for 33 modules m is 357 / 41,
        // about 8.71, and cell becomes 9.
        const float side = std::max(std::min(ph - 150 * s, pw / 2), 90 * s);
        const float m = side / (n + 8);
        const float qx = left, qy = py + 100 * s;
        // Matrix plus quiet zone, widened by 4 * s on each side to match the offset of the
        // rectangle below.
        const float box = (n + 8) * m + 8 * s;
        DrawRectangleRounded(Rectangle{qx - 4 * s, qy - 4 * s, box, box}, 0.05f, 8, to_color(kQrLight));
        const float cell = std::ceil(m);
        const Color dark = to_color(kQrDark);
        for (int r = 0; r < qr.size; ++r)
            for (int c = 0; c < qr.size; ++c)
                if (qr.dark(r, c))
                    DrawRectangleRec(Rectangle{qx + m * static_cast<float>(c + 4), qy + m * static_cast<float>(r + 4), cell, cell},
                                     dark);

        // Help texts start 20 * s right of the quiet zone; in the example above tx is 429 and wrap
        // 812.
        const float tx = qx + (n + 8) * m + 20 * s;
        const float wrap = (w - 10 * s) - tx - 16 * s;
        float y = qy + 4 * s;
        for (const Tr* para : {&tr::share_help_open, &tr::share_help_ops, &tr::share_help_upload}) {
            for (const std::string& line : wrap_lines(st, st.t(*para), wrap, 14 * s, 0.3f * s)) {
                draw_text(st, line, to_color(pal.text), tx, y, 14 * s, 0.3f * s);
                y += 22 * s;
            }
            y += 8 * s;
        }
    }

    // Placed from the panel's bottom edge, so it shows with or without a QR code.
    draw_text(st, st.t(tr::share_footer), to_color(faded(pal.text_dim, 0.9f)), left, py + ph - 26 * s, 13 * s, 0.3f * s);
}
