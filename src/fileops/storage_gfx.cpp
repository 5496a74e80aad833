// Drawing of the storage report page.
#include "fileops/storage.h"
#include "ui/draw.h"

// The header and panel appear even while a scan is still running; the report lines and the footer
// wait for scan_done.
void draw_storage_page(AppState& st) {
    draw_header(st);
    draw_page_panel(st);
    if (!st.scan_done) return;
    const Palette& pal = palette();
    float s = st.ui_scale;
    // At scale 1 on a screen 720 high the panel runs from y 52 to 680.
    float px = 10 * s, py = 52 * s, pw = st.screen_w - 20 * s, ph = st.screen_h - 92 * s;
    std::vector<ReportLine> lines = storage_lines(st);
    UiMeasure m(st);
    BeginScissorMode(static_cast<int>(px), static_cast<int>(py), static_cast<int>(pw), static_cast<int>(ph));
    // Entry k of tops belongs to line report_scroll + k, so both lookups must use the same scroll
    // offset.
    std::vector<float> tops = storage_line_tops(lines, st.report_scroll, st.screen_h, s);
    for (std::size_t k = 0; k < tops.size(); ++k) {
        const ReportLine& l = lines[st.report_scroll + k];
        float y = tops[k];
        switch (l.style) {
        case LineStyle::Heading: draw_text(st, l.text, to_color(pal.accent), 26 * s, y, 16 * s, 0.3f * s); break;
        case LineStyle::Normal: draw_text(st, l.text, to_color(pal.text), 36 * s, y + s, 14 * s, 0.3f * s); break;
        case LineStyle::Dim:
            draw_text(st, storage_line_text(m, l, st.screen_w, s), to_color(pal.text_dim), 36 * s, y + s, 13 * s,
                      0.2f * s);
            break;
        }
    }
    // Scissoring stays on until it is ended, so it must stop before the footer.
    EndScissorMode();
    draw_text(st, st.t(tr::storage_footer), to_color(faded(pal.text_dim, 0.9f)), 26 * s, py + ph - 24 * s, 12 * s,
              0.2f * s);
}
