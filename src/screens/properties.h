// The properties panel of the entry under the cursor.
#pragma once
#include "input/input.h"

struct AppState;
struct Painter;

void show_properties(AppState& st);
void properties_screen_input(AppState& st, const InputFrame& in);
void paint_properties_overlay(const AppState& st, Painter& p);

// The properties' rows, offered for the glyph set.
struct GlyphOffer;
void properties_glyphs(const AppState& st, GlyphOffer& o);
