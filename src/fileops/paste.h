// Copy and move jobs: the file-system primitives and the paste job.
#pragma once

struct AppState;

// Starts the paste job for the clipboard (toasts "Nothing to paste" when empty).
void paste_clipboard(AppState& st);
