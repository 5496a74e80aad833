// Drawing helpers shared by every screen (raylib; include only from *_gfx.cpp).
#pragma once
#include "app/app.h"
#include "ui/drawlist.h"
#include "ui/theme.h"

#include <raylib.h>
#include <string>
#include <string_view>
#include <vector>

inline Color to_color(Rgba c) { return Color{c.r, c.g, c.b, c.a}; }

// Text through the UI font (text scale T applied to size).
float draw_text(AppState& st, std::string_view text, Color c, float x, float y, float size, float spacing);
// The same without measuring (the draw-list replay, which has no use for the width).
void draw_text_only(AppState& st, std::string_view text, Color c, float x, float y, float size, float spacing);
Vector2 measure_text(AppState& st, std::string_view text, float size, float spacing);
std::string ellipsize_end(AppState& st, std::string_view text, float max_w, float size, float spacing);
std::string ellipsize_start(AppState& st, std::string_view text, float max_w, float size, float spacing);
std::vector<std::string> wrap_lines(AppState& st, std::string_view text, float max_w, float size, float spacing);
// The UI font as a TextMeasure, for the pure layout functions.
struct UiMeasure : TextMeasure {
    AppState& st;
    explicit UiMeasure(AppState& s) : st(s) {}
    float width(std::string_view text, float size, float spacing) override {
        return measure_text(st, text, size, spacing).x;
    }
};

// Font atlas: rasterised again only when the glyph set or the pixel size changes.
void ensure_font(AppState& st, const std::vector<int>& wanted, int pixel_size);
// Back to the default font; the next ensure_font loads again.
void drop_font(AppState& st);
// Collects the frame's glyphs and calls ensure_font (before BeginDrawing).
void prepare_frame_font(AppState& st);
// Draws laid-out commands.
void replay(AppState& st, const DrawList& list);

// Frame pieces.
void draw_background(AppState& st);
void draw_header(AppState& st);
void draw_page_panel(AppState& st);
// Dims the screen and draws a centred modal panel; returns its origin.
Vector2 draw_modal_frame(AppState& st, float w, float h, unsigned char scrim_alpha);
void draw_button(AppState& st, std::string_view label, bool selected, Color c, float x, float y, float w);

// One whole frame: glyphs, background, the current screen, global overlays.
void draw_frame(AppState& st);
// The modal drawn over the list for the current screen, if any.
void draw_overlays_for_screen(AppState& st);
// Busy notice and toast, on top of every screen.
void draw_global_overlays(AppState& st);

// Each screen's drawing, defined by the feature that owns the screen.
void draw_list_screen(AppState& st);
void draw_menu_overlay(AppState& st);
void draw_sort_overlay(AppState& st);
void draw_theme_overlay(AppState& st);
void draw_text_entry_overlay(AppState& st);
void draw_confirm_overlay(AppState& st);
void draw_properties_overlay(AppState& st);
void draw_progress_overlay(AppState& st);
void draw_help_overlay(AppState& st);
void draw_busy_notice(AppState& st);
void draw_toast(AppState& st);
void draw_preview_page(AppState& st);
void draw_share_page(AppState& st);
void draw_storage_page(AppState& st);
void draw_ports_page(AppState& st);
void draw_settings_page(AppState& st);
void draw_about_page(AppState& st);
void draw_ftp_page(AppState& st);
