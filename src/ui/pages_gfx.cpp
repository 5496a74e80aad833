// Placeholder pages until their features draw them.
#include "ui/draw.h"

void draw_text_entry_overlay(AppState& st) {
    Vector2 o = draw_modal_frame(st, 500, 120, 140);
    if (st.text_entry) draw_text(st, st.text_entry->text, RAYWHITE, o.x + 20, o.y + 50, 19, 1);
}
void draw_help_overlay(AppState& st) { draw_modal_frame(st, 560, 320, 140); }
void draw_preview_page(AppState& st) { draw_page_panel(st); }
void draw_storage_page(AppState& st) { draw_header(st); draw_page_panel(st); }
void draw_settings_page(AppState& st) { draw_header(st); draw_page_panel(st); }
void draw_about_page(AppState& st) { draw_header(st); draw_page_panel(st); }
