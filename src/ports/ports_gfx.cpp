// Placeholder Ports page until the Ports manager is built.
#include "ui/draw.h"

void draw_ports_page(AppState& st) { draw_header(st); draw_page_panel(st); }
