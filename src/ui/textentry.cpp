#include "ui/textentry.h"
#include "app/app.h"
#include "app/screens.h"

void open_text_entry(AppState& st, TextEntryRequest req) {
    st.text_entry = std::move(req);
    st.screen = Screen::TextEntryScreen;
}

// Placeholder until the keyboard is built: Enter accepts, Escape cancels.
void text_entry_input(AppState& st, const InputFrame& in, double) {
    if (!st.text_entry) {
        st.screen = Screen::ListScreen;
        return;
    }
    if (in.was_pressed(Button::B)) {
        st.text_entry.reset();
        st.screen = Screen::ListScreen;
        return;
    }
    if (in.was_pressed(Button::A)) {
        TextEntryRequest req = std::move(*st.text_entry);
        st.text_entry.reset();
        st.screen = Screen::ListScreen;
        finish_text_entry(st, std::move(req));
    }
}
