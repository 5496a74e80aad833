// The text entry (TextEntryScreen): editing of the request, its input and painting.
#pragma once
#include "state/actions.h"
#include "ui/textentry.h"

#include <string>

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

struct AppState;
struct Painter;
struct InputFrame;
void open_text_entry(AppState& st, TextEntryRequest req);
void text_entry_input(AppState& st, const InputFrame& in, double dt);
// Modal frame, title, keyboard page name, input box with the blinking caret,
// the key grid when the on-screen keyboard is on, footer.
void paint_text_entry_overlay(const AppState& st, Painter& p);

// The entry's text, offered for the glyph set.
struct GlyphOffer;
void text_entry_glyphs(const AppState& st, GlyphOffer& o);
