// Placeholder frame pieces and screens until the list screen and overlays are built.
#include "ui/draw.h"

void draw_background(AppState&) { ClearBackground(Color{9, 14, 19, 255}); }
void draw_header(AppState& st) { draw_text(st, st.cwd, RAYWHITE, 10, 10, 20, 1); }
void draw_page_panel(AppState& st) {
    DrawRectangleRec({10 * st.ui_scale, 52 * st.ui_scale, st.screen_w - 20 * st.ui_scale, st.screen_h - 92 * st.ui_scale},
                     Color{14, 21, 28, 255});
}
Vector2 draw_modal_frame(AppState& st, float w, float h, unsigned char a) {
    DrawRectangle(0, 0, static_cast<int>(st.screen_w), static_cast<int>(st.screen_h), Color{2, 5, 8, a});
    float x = (st.screen_w - w) / 2, y = (st.screen_h - h) / 2;
    DrawRectangleRec({x, y, w, h}, Color{20, 30, 39, 255});
    return {x, y};
}
void draw_button(AppState& st, std::string_view label, bool selected, Color c, float x, float y, float w) {
    DrawRectangleRec({x, y, w, 36 * st.ui_scale}, selected ? c : Color{20, 30, 39, 255});
    draw_text(st, label, RAYWHITE, x + 8, y + 8, 16, 1);
}
void draw_list_screen(AppState& st) {
    draw_header(st);
    float y = 52;
    for (std::size_t i = st.scroll_top; i < st.entries.size() && y < st.screen_h - 40; ++i, y += 30)
        draw_text(st, st.entries[i].name, i == st.cursor ? YELLOW : RAYWHITE, 20, y, 18, 1);
}
void draw_menu_overlay(AppState& st) {
    Vector2 o = draw_modal_frame(st, 300, 300, 140);
    for (std::size_t i = 0; i < st.menu_items.size(); ++i)
        draw_text(st, pick(tr::action_labels[static_cast<int>(st.menu_items[i]) % 38], st.lang_zh),
                  i == st.menu_cursor ? YELLOW : RAYWHITE, o.x + 10, o.y + 10 + 24 * i, 18, 1);
}
void draw_sort_overlay(AppState& st) { draw_modal_frame(st, 300, 200, 140); }
void draw_theme_overlay(AppState& st) { draw_modal_frame(st, 340, 244, 140); }
void draw_confirm_overlay(AppState& st) { draw_modal_frame(st, 420, 156, 140); }
void draw_properties_overlay(AppState& st) { draw_modal_frame(st, 420, 260, 140); }
void draw_progress_overlay(AppState& st) { draw_modal_frame(st, 420, 140, 140); }
void draw_busy_notice(AppState& st) { draw_modal_frame(st, 300, 80, 127); }
void draw_toast(AppState& st) {
    if (st.toast) draw_text(st, st.toast->text, GREEN, 10, st.screen_h - 24, 18, 1);
}
