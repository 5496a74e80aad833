// Colour themes, the active palette and the stored theme number.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const Rgba&) const = default;
};

struct Palette {
    Rgba bg_top, bg_bottom, panel, panel_raised, border, text, text_dim, accent, accent_dim, danger;
    bool operator==(const Palette&) const = default;
};

struct Theme {
    std::string_view name_zh;
    std::string_view name_en;
    Palette colors;
    // Roles for what is drawn on the fixed dark surfaces (modal panels, toast):
    // the same as `colors` for a dark theme, light text roles for a light one.
    Palette on_dark;
    Rgba folder_name; // folder names on rows other than the cursor row
};

constexpr unsigned kThemeCount = 5;
const Theme& theme_at(unsigned index); // index mod 5

// Copies theme n mod 5 into the active palette.
void apply_theme(std::uint64_t n);
const Palette& palette();
// The active theme's roles on the modal panel colour and the toast fill.
const Palette& modal_palette();
Rgba folder_name_color();
unsigned active_theme_index();

// Colour with alpha replaced by min(255, trunc(alpha * factor)).
Rgba faded(Rgba c, float factor);

// WCAG 2 relative luminance (0..1) of an opaque colour.
double relative_luminance(Rgba c);

// Fixed colours that do not follow the theme.
inline constexpr Rgba kModalPanel{12, 19, 25, 250};
inline constexpr Rgba kFolderName{206, 232, 236, 255};
inline constexpr Rgba kQrLight{245, 250, 250, 255};
inline constexpr Rgba kQrDark{10, 14, 18, 255};
inline constexpr Rgba scrim(std::uint8_t alpha) {
    return Rgba{2, 5, 8, alpha};
}
inline constexpr Rgba toast_fill(float fade) {
    return Rgba{6, 12, 16, static_cast<std::uint8_t>(235.0f * (fade < 0 ? 0 : fade > 1 ? 1 : fade))};
}

// The stored theme number: trimmed, optional '+', decimal digits, no overflow; else 0.
std::uint64_t parse_theme_value(const std::optional<std::string>& text);
void load_theme_from(const std::string& dir);
// Writes the digits of index to theme.txt in dir (replaced atomically).
bool save_theme_to(const std::string& dir, unsigned index);