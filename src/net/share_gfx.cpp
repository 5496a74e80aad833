// Placeholder share page until the share screen is built.
#include "ui/draw.h"

void draw_share_page(AppState& st) { draw_header(st); draw_page_panel(st); }
