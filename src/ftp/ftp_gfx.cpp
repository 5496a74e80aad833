// Placeholder FTP page until the FTP browser is built.
#include "ui/draw.h"

void draw_ftp_page(AppState& st) { draw_header(st); draw_page_panel(st); }
