#include "fileops/fileops.h"
#include "app/app.h"
#include "app/screens.h"

void properties_screen_input(AppState& st, const InputFrame& in) {
    if (in.was_pressed(Button::A) || in.was_pressed(Button::B) || in.was_pressed(Button::Y))
        st.screen = Screen::ListScreen;
}

// Placeholders until the file operations are built.
void begin_rename(AppState&) {}
void begin_new_folder(AppState&) {}
void begin_new_file(AppState&) {}
void begin_batch_rename(AppState&, std::vector<std::string>) {}
void show_properties(AppState&) {}
void finish_file_entry(AppState&, TextEntryRequest) {}
