// The sort chooser.
#pragma once
#include "input/input.h"

struct AppState;
struct Painter;

// Either B or a pick returns to the list.
void sort_screen_input(AppState& st, const InputFrame& in);
void paint_sort_overlay(const AppState& st, Painter& p);
