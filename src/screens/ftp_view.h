// The FTP browser page laid out as drawing commands (no raylib).
#pragma once
#include "ui/drawlist.h"

struct AppState;

// Header, panel with the remote rows, footer hints; nothing without a connection.
void paint_ftp(const AppState& st, Painter& p);
