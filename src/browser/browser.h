// Navigation of the file list: the list screen, marks, clipboard and sorting.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

struct AppState;

// Marked paths in order if any, else the row under the cursor, else nothing.
std::vector<std::string> selected_paths(const AppState& st);
// Moves the cursor to `row` and keeps it inside the visible window.
void set_cursor(AppState& st, std::size_t row);
