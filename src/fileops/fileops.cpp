#include "fileops/fileops.h"
#include "app/app.h"
#include "app/screens.h"

void properties_screen_input(AppState& st, const InputFrame& in) {
    if (in.was_pressed(Button::A) || in.was_pressed(Button::B) || in.was_pressed(Button::Y))
        st.screen = Screen::ListScreen;
}
