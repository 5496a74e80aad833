// The confirmation question: opening it, its buttons, carrying out the accepted one.
#pragma once
#include "input/input.h"
#include "state/actions.h"

struct AppState;
struct Painter;

// The storage report's questions return to the report.
bool returns_to_storage(ConfirmKind kind);
void open_confirm(AppState& st, ConfirmRequest req);
void carry_out_confirm(AppState& st, ConfirmRequest req);
void confirm_screen_input(AppState& st, const InputFrame& in);
void paint_confirm_overlay(const AppState& st, Painter& p);

// The question's subject, offered for the glyph set.
struct GlyphOffer;
void confirm_glyphs(const AppState& st, GlyphOffer& o);
