// Texts of the action menu, composed from the current situation.
#pragma once
#include "state/actions.h"

#include <string>

struct AppState;

// The menu label of an action in the current language (counted Copy/Cut/Delete,
// Paste with the clipboard, Hidden files and Sort by with their state).
std::string menu_label(const AppState& st, Action code);
// "▲" ascending or "▼" descending.
const char* sort_arrow(bool desc);
