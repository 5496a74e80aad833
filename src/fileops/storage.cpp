#include "fileops/storage.h"
#include "app/app.h"
#include "app/screens.h"

// Placeholder until the storage report is built.
void storage_screen_input(AppState& st, const InputFrame& in) {
    if (in.was_pressed(Button::B)) st.screen = Screen::ListScreen;
}

void open_storage_report(AppState& st) {
    st.storage_report.reset();
    st.screen = Screen::StorageScreen;
}
