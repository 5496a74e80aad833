#include "ui/font.h"
#include "app/app.h"

float text_scale_for(unsigned font_size) { return font_size == 0 ? 0.88f : font_size >= 2 ? 1.12f : 1.0f; }

// Placeholder until the font search is built.
void init_fonts(AppState& st) { st.fonts.file.reset(); }
