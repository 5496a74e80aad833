// The file list screen: the listing of the current folder, the cursor and the
// rows painted with header and footer.
#pragma once
#include "input/input.h"

#include <cstddef>
#include <string>
#include <vector>

struct AppState;
struct Painter;

// Re-reads cwd (search cleared, disk space refreshed) and repairs cursor and scroll.
void reload_listing(AppState& st);
// Enters a folder (marks, cursor, scroll and search reset); a non-folder does nothing.
void enter_folder(AppState& st, const std::string& path);
// Keeps the cursor row inside the visible window of the list.
void repair_scroll(AppState& st);

// Marked paths in order if any, else the row under the cursor, else nothing.
std::vector<std::string> selected_paths(const AppState& st);
// Moves the cursor to `row` and keeps it inside the visible window.
void set_cursor(AppState& st, std::size_t row);

void list_screen_input(AppState& st, const InputFrame& in, double dt);
// Header, list panel with its rows, footer.
void paint_list_screen(const AppState& st, Painter& p);

// The texts of the list screen beyond the text table, offered for the glyph set.
struct GlyphOffer;
void list_glyphs(const AppState& st, GlyphOffer& o);
