// The action menu: building it, running actions, and the routing of
// confirmed text entries.
#pragma once
#include "input/input.h"
#include "state/actions.h"

struct AppState;
struct Painter;

void build_action_menu(AppState& st);
void run_action(AppState& st, Action code);
void menu_screen_input(AppState& st, const InputFrame& in);
void paint_menu_overlay(const AppState& st, Painter& p);

// Routing of a confirmed text entry by its purpose.
struct TextEntryRequest;
void finish_text_entry(AppState& st, TextEntryRequest req);
