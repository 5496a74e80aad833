// Placeholder text helpers on raylib's default font until the UI font is built.
#include "ui/draw.h"

struct GfxCache {};

float draw_text(AppState& st, std::string_view text, Color c, float x, float y, float size, float spacing) {
    if (text.empty()) return 0;
    std::string s(text);
    DrawTextEx(GetFontDefault(), s.c_str(), {x, y}, size * st.fonts.text_scale, spacing, c);
    return MeasureTextEx(GetFontDefault(), s.c_str(), size * st.fonts.text_scale, spacing).x;
}
Vector2 measure_text(AppState& st, std::string_view text, float size, float spacing) {
    if (text.empty()) return {0, size * st.fonts.text_scale};
    std::string s(text);
    return MeasureTextEx(GetFontDefault(), s.c_str(), size * st.fonts.text_scale, spacing);
}
std::string ellipsize_end(AppState&, std::string_view text, float, float, float) { return std::string(text); }
std::string ellipsize_start(AppState&, std::string_view text, float, float, float) { return std::string(text); }
std::vector<std::string> wrap_lines(AppState&, std::string_view text, float, float, float) {
    return {std::string(text)};
}
