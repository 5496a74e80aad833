// Text entry request and the on-screen keyboard's logic and geometry
// and its painting.
#pragma once
#include "app/tr.h"
#include "fileops/actions.h"
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct TextEntryRequest {
    std::string text;
    bool replace_on_edit = false;
    Tr title{};
    EntryPurpose purpose = EntryPurpose::NewFolder;
    std::vector<std::string> paths; // payload: the entry to rename, the group to batch-rename, ...
    std::string context;            // payload text of chained entries (host, user, ...)
};

constexpr std::size_t kEntryMaxChars = 120;
constexpr int kOskKeys = 40;
constexpr int kOskPages = 3;
constexpr double kEraseFirstDelay = 0.3;
constexpr double kEraseRepeat = 0.05;
constexpr double kEraseFrameStep = 0.016;

// The character of key 0..39 on layout 0..2.
std::string_view osk_key_char(int page, int key);
// Key after a D-pad step; the grid wraps as one run of 40 keys (left/right)
// and within the column (up/down).
int osk_step(int key, int dx, int dy);

std::size_t code_points(std::string_view s);
// Appends one character unless the text is full; the first edit of a
// pre-selected text replaces it.
void entry_insert(TextEntryRequest& req, char32_t c);
void entry_erase(TextEntryRequest& req);
// The text as drawn: one asterisk per character for password purposes.
std::string shown_entry_text(const TextEntryRequest& req);

struct TextMeasure;
// The input line as drawn in a panel of width panel_w: a text too long for it
// keeps its end, where the caret and the new characters are.
std::string entry_line_text(TextMeasure& m, const TextEntryRequest& req, float panel_w, float s);

// Panel and key positions in pixels for a W x H screen at scale S.
struct EntryLayout {
    float x = 0, y = 0, w = 0, h = 0;
    float key_w = 0, key_h = 0, gap = 0;
};
EntryLayout text_entry_layout(float screen_w, float screen_h, float s, bool osk);
struct KeyRect {
    float x, y, w, h;
};
KeyRect osk_key_rect(const EntryLayout& l, float s, int key);

// Whether the blinking caret shows at this clock (on for half a second, off for half).
int caret_shown(double clock);

struct AppState;
struct Painter;
void open_text_entry(AppState& st, TextEntryRequest req);
// Modal frame, title, keyboard page name, input box with the blinking caret,
// the key grid when the on-screen keyboard is on, footer.
void paint_text_entry_overlay(const AppState& st, Painter& p);
