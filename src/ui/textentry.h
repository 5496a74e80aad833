// Text entry request and the on-screen keyboard's logic and geometry
// and its painting.
#pragma once
#include "state/actions.h"
#include "texts/tr.h"
#include <climits>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct TextEntryRequest {
    std::string text;
    bool replace_on_edit = false; // opened with the whole text selected
    Tr title{};
    EntryPurpose purpose = EntryPurpose::NewFolder;
    std::vector<std::string> paths; // payload: the entry to rename, the group to batch-rename, ...
    std::string context;            // payload text of chained entries (host, user, ...)
    // Caret and selection as byte offsets into text (on code point boundaries);
    // a caret past the end stands at the end. The selection is empty when
    // sel_begin == sel_end.
    std::size_t cursor = std::string::npos;
    std::size_t sel_begin = 0, sel_end = 0;
};

constexpr std::size_t kEntryMaxChars = 120;
// A path typed for Go to path may be as long as the system takes one.
constexpr std::size_t kEntryMaxPathBytes = PATH_MAX - 1;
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
// The caret, clamped to the text.
std::size_t entry_cursor(const TextEntryRequest& req);
// Selects what opening shows selected: the whole text when it is to be
// replaced, for a rename of a file only its stem (the name before the last
// dot of the extension). The caret goes to the end of the selection.
void select_on_open(TextEntryRequest& req, bool is_folder);
// Types one character at the caret, in place of the selection; false (and
// nothing changes) when the text would be too long for its purpose.
bool entry_insert(TextEntryRequest& req, char32_t c);
// Deletes the selection, else the character before the caret.
void entry_erase(TextEntryRequest& req);
// Moves the caret one character left (dir < 0) or right; a selection is
// dropped, the caret going to its start or end.
void entry_move(TextEntryRequest& req, int dir);
// The text as drawn: one asterisk per character for password purposes.
std::string shown_entry_text(const TextEntryRequest& req);

struct TextMeasure;
// The input line as drawn in a panel of width panel_w: a text too long for it
// shows the part around the caret, shortened with "…" on the cut sides. The
// caret and the selection are given as x offsets from the line's start.
struct EntryLine {
    std::string text;
    float caret_x = 0;
    float sel_x0 = 0, sel_x1 = 0; // equal when nothing selected is visible
};
EntryLine entry_line(TextMeasure& m, const TextEntryRequest& req, float panel_w, float s);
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
