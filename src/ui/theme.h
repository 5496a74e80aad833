// Colour themes and the active palette.
#pragma once
#include <cstdint>

struct AppState;

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// Reads theme.txt and applies the theme (start-up).
void init_theme(AppState& st);
