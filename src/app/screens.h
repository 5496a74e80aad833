// Every screen's input handler and paint function, and the table through which
// the frame reaches them for the current screen. Each handler and paint
// function is defined by the feature that owns the screen.
#pragma once
#include "input/input.h"

#include <cstdint>
#include <vector>

struct AppState;
struct Painter;
struct GlyphOffer;

enum class Screen : std::uint8_t;

// What the frame knows of a screen: how it reads buttons, how it paints, and
// whether it is a modal painted over the list.
struct ScreenEntry {
    Screen screen;
    void (*input)(AppState& st, const InputFrame& in, double dt); // null: buttons are ignored
    void (*paint)(const AppState& st, Painter& p);
    bool over_list;
    // Offers the texts it may show beyond the text table (names, paths, values)
    // for the glyph set; null: it shows only the table's texts.
    void (*glyphs)(const AppState& st, GlyphOffer& o);
};
const ScreenEntry& screen_entry(Screen s);

// One whole frame: background, the current screen (a modal over the list, or
// over the FTP page for the menu opened there), busy notice and toast on top.
void paint_frame(const AppState& st, Painter& p);

// The glyph set the frame needs: the text table's, what every screen offers,
// the toast, and what was drawn (cheap when nothing changed).
const std::vector<int>& collect_glyphs(AppState& st);
