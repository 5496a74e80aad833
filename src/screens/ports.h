// The Ports screen: opening it, its buttons, installs and uninstalls as jobs
// with the progress overlay, and the page laid out as drawing commands.
#pragma once
#include "ports/ports.h"

#include <cstddef>

struct AppState;
struct InputFrame;
struct Painter;

// Rebuilds the lists and shows the Ports screen (tab 0, cursor 0); sweeps
// the ports folder and puts restored game-list entries back first.
void open_ports(AppState& st);
void ports_screen_input(AppState& st, const InputFrame& in);

// The Ports screen laid out for the screen size W x H and the scale S.
struct PortsLayout {
    float px = 0, py = 0, pw = 0, ph = 0; // the page panel
    float y0 = 0;                         // top of the first row
    float row_h = 0;                      // 26S
    std::size_t visible = 1;              // rows shown at once
};
PortsLayout ports_layout(float w, float h, float s);
// The first row shown for the cursor.
std::size_t ports_first_row(std::size_t cursor, std::size_t visible);
// Header, page panel, folder line, tabs, rows or the empty text, footer.
void paint_ports(const AppState& st, Painter& p);

// The Ports screen's texts, offered for the glyph set.
struct GlyphOffer;
void ports_glyphs(const AppState& st, GlyphOffer& o);
