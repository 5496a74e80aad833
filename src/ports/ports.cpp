#include "ports/ports.h"
#include "app/app.h"
#include "app/screens.h"
#include "ui/views.h"

// Placeholder until the Ports manager is built.
void ports_screen_input(AppState& st, const InputFrame& in) {
    if (in.was_pressed(Button::B)) st.screen = Screen::ListScreen;
}

// Placeholder: the menu action does nothing until the manager can list ports.
void open_ports_manager(AppState&) {}

void paint_ports_page(const AppState& st, Painter& p) {
    paint_header(st, p);
    paint_page_panel(st, p);
}
