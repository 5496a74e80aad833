// The program's recycle bin.
#pragma once

struct AppState;

void restore_last_delete(AppState& st);
void open_empty_trash_confirm(AppState& st);
void carry_out_empty_trash(AppState& st);
