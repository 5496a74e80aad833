#include "ui/theme.h"
#include "app/app.h"
#include "app/screens.h"

// Placeholder until the themes are built.
void init_theme(AppState& st) { st.theme_cursor = 0; }

void theme_screen_input(AppState& st, const InputFrame& in) {
    if (in.was_pressed(Button::B)) st.screen = Screen::ListScreen;
}
