// Places, bookmarks, go to path and the name search: temporary lists shown in
// the file list (titled by AppState::search) and jumps to typed folders.
#pragma once

struct AppState;
struct TextEntryRequest;

void bookmark_this_folder(AppState& st);
void open_bookmarks(AppState& st);
void open_places(AppState& st);
void begin_go_to_path(AppState& st);
void begin_search(AppState& st);
// Confirmed text of the GoToPath and Search purposes.
void finish_places_entry(AppState& st, const TextEntryRequest& req);
