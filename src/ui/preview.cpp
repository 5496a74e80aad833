#include "ui/preview.h"
#include "app/app.h"
#include "app/screens.h"

// Placeholder until previews are built.
void preview_input(AppState& st, const InputFrame& in, double) {
    if (in.was_pressed(Button::B) || in.was_pressed(Button::Y)) {
        st.preview.reset();
        st.screen = Screen::ListScreen;
    }
}
