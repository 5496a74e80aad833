// The fonts of the state: the font search at start-up and the glyphs the
// texts of every screen need.
#pragma once
#include <vector>

struct AppState;
// Font search at start-up.
void init_fonts(AppState& st);
// The glyph set the current frame needs (cheap when nothing changed).
const std::vector<int>& collect_glyphs(AppState& st);
