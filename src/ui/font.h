// Plain font state: which file to load and which glyphs the frame needs.
// The raylib font itself lives with the drawing code.
#pragma once
#include <optional>
#include <string>

struct FontState {
    std::optional<std::string> file; // found font file, if any
    float text_scale = 1.0f;         // T: 0.88, 1.0 or 1.12
};

float text_scale_for(unsigned font_size);

struct AppState;
// Font search at start-up.
void init_fonts(AppState& st);
