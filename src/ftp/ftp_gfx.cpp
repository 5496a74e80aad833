// The FTP page: its laid-out commands replayed with raylib.
#include "ftp/ftp_view.h"
#include "ui/draw.h"

namespace {
struct Measure : TextMeasure {
    AppState& st;
    explicit Measure(AppState& s) : st(s) {}
    float width(std::string_view text, float size, float spacing) override {
        return measure_text(st, text, size, spacing).x;
    }
};
} // namespace

void draw_ftp_page(AppState& st) {
    DrawList list;
    Measure m(st);
    Painter p{list, m};
    paint_ftp(st, p);
    replay(st, list);
}
