// Screen geometry as pure functions of the screen size W x H and the scale S.
#pragma once
#include "ui/drawlist.h"

#include <cstddef>
#include <optional>
#include <span>

float ui_scale_for(float w, float h); // clamp(min(w/640, h/480), 0.75, 3)

// The file list.
struct ListLayout {
    RectF panel;                  // (10S, 52S, W - 20S, H - 92S)
    float row_h = 0;              // 30S
    std::size_t rows = 1;         // rows per page
    float date_col = 0;           // dc: 118S when W >= 720 and detail is on
    float size_col = 0;           // sc: 62S when detail is on
    bool location_prefix = false; // W >= 720
};
ListLayout list_layout(float w, float h, float s, bool detail);
// Where a row's name starts, how wide it may be, and where a folder's tag starts:
// a folder's name ends a gap (8 S) before its tag.
constexpr float kNameX = 36, kTagGap = 8;
float list_tag_x(const ListLayout& l, float w, float s);
float list_name_width(const ListLayout& l, float w, float s, bool folder);
std::size_t rows_per_page(float h, float s);
// Scroll repair: keeps `cursor` inside the window of `rows` rows.
std::size_t repaired_top(std::size_t cursor, std::size_t top, std::size_t count, std::size_t rows);
// Scroll thumb of the list, when the count exceeds the rows.
std::optional<RectF> list_thumb(float w, float h, float s, std::size_t count, std::size_t rows,
                                std::size_t top);

// Footer hint pairs: widths of key (12S/0.2S) and label (14S/0.3S) of each pair.
struct HintWidths {
    float key = 0, label = 0;
};
struct HintPlace {
    float x = 0, pill_w = 0;
};
// Pairs that fit left of the counter of width cw, from the left, stopping at the first that does not.
std::vector<HintPlace> footer_hints(float w, float s, float cw, std::span<const HintWidths> pairs);

// Centred modals.
struct ModalSize {
    float w = 0, h = 0;
    unsigned char scrim = 140;
};
RectF centred(float sw, float sh, float w, float h);
ModalSize theme_modal(float w, float h, float s);
ModalSize menu_modal(float w, float h, float s, std::size_t items);
ModalSize sort_modal(float w, float h, float s);
ModalSize confirm_modal(float w, float h, float s);
ModalSize properties_modal(float w, float h, float s);
ModalSize progress_modal(float w, float h, float s);
ModalSize busy_modal(float w, float h, float s);

struct ConfirmLayout {
    RectF panel, action, cancel; // buttons are 110S x 36S
};
ConfirmLayout confirm_layout(float w, float h, float s);

// Row highlight of the choosers and menus: underlay and cursor bar.
struct RowHighlight {
    RectF underlay, bar;
};
RowHighlight row_highlight(const RectF& panel, float s, float row_top, float row_h);

// The action menu's visible window.
constexpr std::size_t kMenuRows = 10;
struct MenuWindow {
    std::size_t first = 0, visible = 0;
};
MenuWindow menu_window(std::size_t count, std::size_t cursor);
std::optional<RectF> menu_thumb(const RectF& panel, float s, std::size_t count, std::size_t cursor);

// The toast box for a text of width tw; fade factor for the seconds left.
RectF toast_box(float w, float h, float s, float tw);
float toast_fade(double seconds_left);
