// The controls panel (HelpScreen): its rows, geometry, input and painting.
#pragma once
#include <cstddef>
#include <string_view>
#include <vector>

struct AppState;
struct Painter;
struct InputFrame;

struct HelpRow {
    std::string_view key;
    std::string_view text;
};

std::vector<HelpRow> help_rows(bool lang_zh);
std::size_t help_row_count();
// Rows shown at once: floor((min(320 S, H - 30 S) - 74 S) / 26 S), within 3..20.
std::size_t help_visible_rows(float screen_h, float s);

void help_screen_input(AppState& st, const InputFrame& in);
void paint_help_overlay(const AppState& st, Painter& p);
