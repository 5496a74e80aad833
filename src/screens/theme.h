// The theme chooser and the theme read at start.
#pragma once
#include "input/input.h"

struct AppState;
struct Painter;

// Reads theme.txt from the configuration folder and applies it.
void init_theme(AppState& st);
// Opens the chooser on the active theme.
void open_theme_chooser(AppState& st);
void theme_screen_input(AppState& st, const InputFrame& in);
void paint_theme_overlay(const AppState& st, Painter& p);
