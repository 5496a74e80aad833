// The about page (AboutScreen): its rows, input and painting.
#pragma once
#include "fsentry/fsentry.h"
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

struct AppState;
struct Painter;
struct DiskSpace;

struct AboutRow {
    std::string label;
    std::string value;
};

inline constexpr const char* kAuthorCredit = "VEK Files PRO contributors";

struct AboutFacts {
    bool handheld = false;
    std::optional<DiskSpace> space; // of the current folder's file system
    std::string ports_dir;
    std::string config_dir;
};
std::vector<AboutRow> about_rows(const AppState& st, const AboutFacts& facts);
// The facts as the running system gives them.
AboutFacts about_facts(const AppState& st);
std::vector<AboutRow> about_rows(const AppState& st);
// Top of the next row after a value of `value_lines` wrapped lines (at least one).
float about_next_row_y(float y, float s, std::size_t value_lines);

struct InputFrame;
void about_screen_input(AppState& st, const InputFrame& in);
// Header, page panel, label/value rows (values wrapped), footer.
void paint_about_page(const AppState& st, Painter& p);

// The About page's values, offered for the glyph set while it is shown (they are read from the system).
struct GlyphOffer;
void about_glyphs(const AppState& st, GlyphOffer& o);
