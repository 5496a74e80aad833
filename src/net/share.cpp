#include "app/app.h"
#include "app/screens.h"

// Placeholder until the share screen is built.
void share_screen_input(AppState& st, const InputFrame& in) {
    if (in.was_pressed(Button::B)) st.screen = Screen::ListScreen;
}

#include "net/share.h"

// Placeholders until the server exists: sharing never starts.
void start_sharing(AppState&) {}
void stop_sharing(AppState& st) { st.share.reset(); }
std::string share_url(const AppState& st) { return st.share ? st.share->url : std::string(); }
