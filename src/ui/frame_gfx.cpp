// Replays the laid-out drawing commands with raylib: frame pieces, the list
// screen and the overlays.
#include "ui/draw.h"
#include "app/settings_screen.h"
#include "fileops/storage.h"
#include "net/share.h"
#include "ui/about.h"
#include "ui/help.h"
#include "ui/textentry.h"
#include "ui/views.h"

#include <cmath>

namespace {
struct RaylibMeasure : TextMeasure {
    AppState& st;
    explicit RaylibMeasure(AppState& s) : st(s) {}
    float width(std::string_view text, float size, float spacing) override {
        return measure_text(st, text, size, spacing).x;
    }
};

Rectangle rl(const RectF& r) { return {r.x, r.y, r.w, r.h}; }

template <class Fn>
auto paint_now(AppState& st, Fn&& fn) {
    DrawList list;
    RaylibMeasure m(st);
    Painter p{list, m};
    auto result = fn(p);
    replay(st, list);
    return result;
}

template <class Fn>
void paint_void(AppState& st, Fn&& fn) {
    paint_now(st, [&](Painter& p) {
        fn(p);
        return 0;
    });
}
} // namespace

void replay(AppState& st, const DrawList& list) {
    for (const DrawCmd& c : list) {
        switch (c.kind) {
        case DrawCmd::Kind::Rect: DrawRectangleRec(rl(c.r), to_color(c.color)); break;
        case DrawCmd::Kind::Rounded: DrawRectangleRounded(rl(c.r), c.roundness, 8, to_color(c.color)); break;
        case DrawCmd::Kind::RoundedLines:
            DrawRectangleRoundedLines(rl(c.r), c.roundness, 8, to_color(c.color));
            break;
        case DrawCmd::Kind::Gradient:
            DrawRectangleGradientV(static_cast<int>(c.r.x), static_cast<int>(c.r.y), static_cast<int>(c.r.w),
                                   static_cast<int>(c.r.h), to_color(c.color), to_color(c.color2));
            break;
        case DrawCmd::Kind::Line:
            DrawLine(static_cast<int>(c.r.x), static_cast<int>(c.r.y), static_cast<int>(c.r.w),
                     static_cast<int>(c.r.h), to_color(c.color));
            break;
        case DrawCmd::Kind::Text: draw_text_only(st, c.text, to_color(c.color), c.r.x, c.r.y, c.size, c.spacing); break;
        case DrawCmd::Kind::ScissorBegin:
            BeginScissorMode(static_cast<int>(c.r.x), static_cast<int>(c.r.y), static_cast<int>(c.r.w),
                             static_cast<int>(c.r.h));
            break;
        case DrawCmd::Kind::ScissorEnd: EndScissorMode(); break;
        }
    }
}

void draw_background(AppState& st) { paint_void(st, [&](Painter& p) { paint_background(st, p); }); }
void draw_header(AppState& st) { paint_void(st, [&](Painter& p) { paint_header(st, p); }); }
void draw_page_panel(AppState& st) { paint_void(st, [&](Painter& p) { paint_page_panel(st, p); }); }

Vector2 draw_modal_frame(AppState& st, float w, float h, unsigned char scrim_alpha) {
    RectF r = paint_now(st, [&](Painter& p) { return paint_modal_frame(st, p, w, h, scrim_alpha); });
    return {r.x, r.y};
}

void draw_button(AppState& st, std::string_view label, bool selected, Color c, float x, float y, float w) {
    paint_void(st, [&](Painter& p) { paint_button(st, p, label, selected, Rgba{c.r, c.g, c.b, c.a}, x, y, w); });
}

void draw_list_screen(AppState& st) { paint_void(st, [&](Painter& p) { paint_list_screen(st, p); }); }
void draw_menu_overlay(AppState& st) { paint_void(st, [&](Painter& p) { paint_menu_overlay(st, p); }); }
void draw_sort_overlay(AppState& st) { paint_void(st, [&](Painter& p) { paint_sort_overlay(st, p); }); }
void draw_theme_overlay(AppState& st) { paint_void(st, [&](Painter& p) { paint_theme_overlay(st, p); }); }
void draw_confirm_overlay(AppState& st) { paint_void(st, [&](Painter& p) { paint_confirm_overlay(st, p); }); }
void draw_properties_overlay(AppState& st) { paint_void(st, [&](Painter& p) { paint_properties_overlay(st, p); }); }
void draw_progress_overlay(AppState& st) { paint_void(st, [&](Painter& p) { paint_progress_overlay(st, p); }); }
void draw_busy_notice(AppState& st) { paint_void(st, [&](Painter& p) { paint_busy_notice(st, p); }); }
void draw_toast(AppState& st) { paint_void(st, [&](Painter& p) { paint_toast(st, p); }); }
void draw_help_overlay(AppState& st) { paint_void(st, [&](Painter& p) { paint_help_overlay(st, p); }); }
void draw_about_page(AppState& st) { paint_void(st, [&](Painter& p) { paint_about_page(st, p); }); }
void draw_settings_page(AppState& st) { paint_void(st, [&](Painter& p) { paint_settings_page(st, p); }); }
void draw_storage_page(AppState& st) { paint_void(st, [&](Painter& p) { paint_storage_page(st, p); }); }
void draw_share_page(AppState& st) { paint_void(st, [&](Painter& p) { paint_share_page(st, p); }); }
void draw_text_entry_overlay(AppState& st) { paint_void(st, [&](Painter& p) { paint_text_entry_overlay(st, p); }); }
