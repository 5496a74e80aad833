// The panel of a running copy, move or extract job.
#pragma once

struct AppState;
struct Painter;

void paint_progress_overlay(const AppState& st, Painter& p);
