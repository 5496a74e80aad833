#include "ui/platform_gfx.h"

#include <raylib.h>

struct GfxCache {};

// Placeholder drawing until the list screen is built: names only.
void draw_app(AppState& st) {
    BeginDrawing();
    ClearBackground(Color{24, 28, 36, 255});
    DrawText(st.cwd.c_str(), 10, 10, 20, RAYWHITE);
    int y = 40;
    for (std::size_t i = st.scroll_top; i < st.entries.size() && y < st.screen_h - 20; ++i, y += 22) {
        Color c = i == st.cursor ? YELLOW : RAYWHITE;
        DrawText(st.entries[i].name.c_str(), 20, y, 18, c);
    }
    if (st.toast) DrawText(st.toast->text.c_str(), 10, static_cast<int>(st.screen_h) - 24, 18, GREEN);
    EndDrawing();
}
