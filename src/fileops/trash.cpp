#include "fileops/trash.h"
#include "app/app.h"

// Placeholders until the recycle bin is built.
void restore_last_delete(AppState& st) { st.screen = Screen::ListScreen; }
void open_empty_trash_confirm(AppState&) {}
void carry_out_empty_trash(AppState&) {}
