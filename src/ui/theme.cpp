/*
 * Keeps a fixed table of colour themes and a working copy of the selected one, which drawing code
 * reads through the accessors. A stored number is parsed, reduced modulo the theme count and
 * applied, and saving writes the reduced index back as text. The active index and both palettes
 * change together in apply_theme, while folder colours are looked up through the index on each
 * call.
 */
#include "ui/theme.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr Theme dark(std::string_view zh, std::string_view en, Palette p) {
    // One palette serves both roles, since a dark theme's text already reads on the dark modal
    // surfaces.
    return {zh, en, p, p, kFolderName};
}

// Paper's secondary text and accent are darker than the other themes' so that
// they read at 4.5:1 on its light panels, tints and background.
constexpr Palette kPaper{{246, 247, 249}, {228, 232, 238}, {252, 253, 255}, {238, 242, 247}, {206, 214, 224},
                         {28, 34, 44},    {76, 86, 102},   {0, 88, 96},     {0, 66, 72},     {200, 40, 55}};
// Paper's roles on the dark modal panel: light text, a lighter accent and
// danger, dark raised fills, and dark ink on accent-filled buttons.
constexpr Palette kPaperOnDark{kPaper.bg_top, {12, 19, 25},    kPaper.panel,    {26, 36, 46},
                               {52, 66, 80},  {246, 247, 249}, {160, 172, 186}, {0, 168, 176},
                               {0, 112, 120}, {255, 105, 115}};

// The position in this table is the number kept in theme.txt, so reordering entries changes what a
// saved choice selects.
constexpr Theme kThemes[kThemeCount] = {
    dark("青", "Teal",
         {{9, 14, 19},
          {4, 7, 10},
          {14, 21, 28},
          {20, 30, 39},
          {30, 44, 55},
          {232, 243, 246},
          {126, 148, 160},
          {20, 200, 200},
          {10, 106, 110},
          {255, 93, 108}}),
    dark("琥珀", "Amber",
         {{20, 14, 9},
          {10, 7, 4},
          {30, 22, 14},
          {42, 31, 20},
          {58, 43, 27},
          {247, 240, 228},
          {166, 146, 118},
          {255, 176, 58},
          {140, 92, 20},
          {255, 99, 99}}),
    dark("紫罗兰", "Violet",
         {{15, 12, 24},
          {8, 6, 14},
          {22, 18, 34},
          {32, 26, 48},
          {48, 40, 68},
          {238, 233, 250},
          {152, 142, 178}, // lighter than first drawn: 4.5:1 at 0.9 on the panel
          {167, 139, 250},
          {88, 66, 160},
          {255, 105, 130}}),
    dark("冰川", "Glacier",
         {{10, 16, 26},
          {4, 8, 14},
          {16, 25, 38},
          {23, 36, 54},
          {34, 52, 74},
          {230, 240, 252},
          {120, 145, 175},
          {77, 166, 255},
          {28, 90, 158},
          {255, 110, 120}}),
    {"纸白", "Paper", kPaper, kPaperOnDark, kPaper.accent_dim},
};

// Starting from entry 0 makes the accessors usable before any theme is applied.
Palette g_palette = kThemes[0].colors;
Palette g_modal = kThemes[0].on_dark;
unsigned g_active = 0;

double channel(std::uint8_t v) {
    double c = v / 255.0;
    // Undoes the sRGB transfer curve: 10 / 255 is about 0.039 and takes the linear part, 11 / 255
    // is about 0.043 and takes the power.
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

} // namespace

const Theme& theme_at(unsigned index) {
    return kThemes[index % kThemeCount];
}

void apply_theme(std::uint64_t n) {
    // Reduced while still 64 bits wide, so a huge stored number cannot be cut short before the
    // modulo; 7 selects entry 2.
    g_active = static_cast<unsigned>(n % kThemeCount);
    // Assigned in place, so references handed out earlier by palette() and modal_palette() show
    // the new colours.
    g_palette = kThemes[g_active].colors;
    g_modal = kThemes[g_active].on_dark;
}

const Palette& palette() {
    return g_palette;
}
const Palette& modal_palette() {
    return g_modal;
}
Rgba folder_name_color() {
    return kThemes[g_active].folder_name;
}

double relative_luminance(Rgba c) {
    // The weights add up to 1, so white gives 1 and black 0; alpha plays no part.
    return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
}

unsigned active_theme_index() {
    return g_active;
}

Rgba faded(Rgba c, float factor) {
    // Truncated, not rounded: 255 at 0.5 gives 127. The clamp comes before the cast because a
    // float outside the byte range has no defined conversion.
    float a = std::trunc(static_cast<float>(c.a) * factor);
    c.a = static_cast<std::uint8_t>(std::clamp(a, 0.0f, 255.0f));
    return c;
}

std::uint64_t parse_theme_value(const std::optional<std::string>& text) {
    if (!text || !valid_utf8(*text)) return 0;
    std::string trimmed = trim(*text);
    std::string_view v = trimmed;
    // Only one sign is dropped; a second one fails the digit test below and gives 0.
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    if (v.empty()) return 0;
    std::uint64_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return 0;
        std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so n never wraps: with n at 1844674407370955161 a final 5
        // still fits, while a 6 returns 0.
        if (n > (UINT64_MAX - d) / 10) return 0;
        n = n * 10 + d;
    }
    return n;
}

void load_theme_from(const std::string& dir) {
    // Absent or malformed text parses to 0, so loading then falls back to the first theme.
    apply_theme(parse_theme_value(read_file(join_path(dir, "theme.txt"))));
}

bool save_theme_to(const std::string& dir, unsigned index) {
    return write_file_atomic(join_path(dir, "theme.txt"), std::to_string(index % kThemeCount)).has_value();
}
