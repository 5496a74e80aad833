#include "browser/places.h"
#include "app/app.h"

// Placeholders until places, bookmarks and search are built.
void bookmark_this_folder(AppState&) {}
void open_bookmarks(AppState&) {}
void open_places(AppState&) {}
void begin_go_to_path(AppState&) {}
void begin_search(AppState&) {}
void finish_places_entry(AppState&, TextEntryRequest) {}
