// The chrome shared by the screens, laid out as drawing commands (no raylib):
// background, header, page panel, modal frame, buttons, busy notice, toast.
#pragma once
#include "state/actions.h"
#include "ui/drawlist.h"

#include <cmath>
#include <string>
#include <string_view>

struct AppState;

// A text of the table in the state's language.
std::string S(const AppState& st, const Tr& t);
// A coordinate on whole pixels.
inline float trunc_px(float v) {
    return std::trunc(v);
}

void paint_background(const AppState& st, Painter& p);
void paint_header(const AppState& st, Painter& p);
void paint_page_panel(const AppState& st, Painter& p);
struct FsEntry;
// The folder a search hit is in, relative to where the search ran ("" outside a search).
std::string hit_folder(const AppState& st, const FsEntry& e);

// Scrim, panel fill, outline and top stripe; returns the panel.
RectF paint_modal_frame(const AppState& st, Painter& p, float w, float h, unsigned char scrim_alpha);
// The cursor row's underlay and bar in a modal's list.
void highlight(Painter& p, const RectF& panel, float s, float top, float row_h);
void paint_button(const AppState& st, Painter& p, std::string_view label, bool selected, Rgba c, float x,
                  float y, float w);

// What cannot be undone is drawn in the danger colour: emptying the bin,
// deleting on the server, removing empty folders, deleting with the bin off.
bool cannot_be_undone(const AppState& st, ConfirmKind kind);
bool cannot_be_undone(const AppState& st, Action action);
void paint_busy_notice(const AppState& st, Painter& p);
void paint_toast(const AppState& st, Painter& p);
