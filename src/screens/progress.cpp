#include "screens/progress.h"
#include "fileops/paste.h"
#include "screens/views.h"
#include "state/state.h"
#include "texts/texts.h"
#include "ui/layout.h"

#include <algorithm>
#include <cmath>

void paint_progress_overlay(const AppState& st, Painter& p) {
    if (!st.job) return;
    const Palette& c = modal_palette();
    const float s = st.ui_scale;
    ModalSize m = progress_modal(st.screen_w, st.screen_h, s);
    RectF r = paint_modal_frame(st, p, m.w, m.h, m.scrim);
    p.text(st.job->label, c.accent, r.x + 18 * s, r.y + 18 * s, 17 * s, 0.4f * s);
    const JobProgress& jp = *st.job->progress;
    std::uint64_t done = jp.done.load(), known = jp.total.load(), total = std::max<std::uint64_t>(known, 1);
    float track_w = m.w - 36 * s;
    p.rounded({r.x + 18 * s, r.y + 58 * s, track_w, 12 * s}, 0.8f, c.panel_raised);
    if (jp.sized.load()) {
        // The bar fills by bytes; a job of empty files fills by items.
        std::uint64_t bytes = jp.bytes_done.load(), bytes_total = jp.bytes_total.load();
        double ratio = bytes_total > 0 ? static_cast<double>(bytes) / static_cast<double>(bytes_total)
                                       : static_cast<double>(done) / static_cast<double>(total);
        ratio = std::min(1.0, ratio);
        p.rounded({r.x + 18 * s, r.y + 58 * s, track_w * static_cast<float>(ratio), 12 * s}, 0.8f, c.accent);
        std::string line = progress_bytes_line(bytes, bytes_total, st.clock - st.job->started, st.lang_zh);
        float lw = p.width(line, 14 * s, 0.3f * s);
        p.text(line, c.text_dim, r.x + m.w - 18 * s - lw, r.y + 83 * s, 14 * s, 0.3f * s);
    } else {
        // Sizes not known yet: a segment sweeps the track.
        float seg = track_w * 0.25f;
        float phase = static_cast<float>(std::fmod(st.clock * 0.6, 1.0));
        p.rounded({r.x + 18 * s + (track_w - seg) * phase, r.y + 58 * s, seg, 12 * s}, 0.8f, c.accent);
    }
    // A count without a total while the total is not known (a compressed tar's entries).
    std::string count =
        known > 0 ? std::to_string(done) + " / " + std::to_string(known) : std::to_string(done);
    p.text(count, c.text, r.x + 18 * s, r.y + 82 * s, 15 * s, 0.3f * s);
    p.text(st.t(tr::progress_cancel), c.text_dim, r.x + 18 * s, r.y + m.h - 26 * s, 13 * s, 0.3f * s);
}
