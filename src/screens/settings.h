// The settings page: its rows and its input.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

struct AppState;
struct Painter;
struct InputFrame;

struct SettingsRow {
    std::string label;
    std::string value;
};

std::vector<SettingsRow> settings_rows(const AppState& st);
std::size_t settings_visible_rows(float screen_h, float s);
void settings_screen_input(AppState& st, const InputFrame& in);
// Header, page panel, the visible rows with the cursor highlight, scroll thumb, footer.
void paint_settings_page(const AppState& st, Painter& p);
// Keep-awake to match the setting and sharing.
void apply_keep_awake(AppState& st);
struct TextEntryRequest;
// Confirmed text of the SharedFolder purpose.
void finish_shared_folder_entry(AppState& st, const TextEntryRequest& req);

// The settings' own values, offered for the glyph set.
struct GlyphOffer;
void settings_glyphs(const AppState& st, GlyphOffer& o);
