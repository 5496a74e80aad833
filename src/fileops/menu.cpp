/*
 * Switches between the list, menu and confirm screens by changing AppState, which carries
 * everything the functions share. A menu row chosen in menu_screen_input goes to run_action. A
 * question enters through open_confirm and leaves through confirm_screen_input, which passes it to
 * carry_out_confirm only when accepted.
 */
#include "fileops/menu.h"
#include "app/app.h"
#include "app/screens.h"

// Placeholder until the action menu is built.
void build_action_menu(AppState& st) {
    st.menu_items = {Action::Refresh, Action::Quit};
    st.menu_cursor = 0;
    st.screen = Screen::MenuScreen;
}

void run_action(AppState& st, Action code) {
    switch (code) {
    case Action::Refresh: reload_listing(st); st.screen = Screen::ListScreen; break;
    case Action::Quit: st.quit = true; break;
    default: break;
    }
}

void open_confirm(AppState& st, ConfirmRequest req) {
    st.confirm = std::move(req);
    st.screen = Screen::ConfirmScreen;
}

void carry_out_confirm(AppState& st, ConfirmRequest req) {
    if (req.kind == ConfirmKind::Quit) st.quit = true;
}

void menu_screen_input(AppState& st, const InputFrame& in) {
    if (in.was_pressed(Button::B)) {
        st.screen = Screen::ListScreen;
        return;
    }
    std::size_t n = st.menu_items.size();
    // An empty menu must stop here: the modulo and the indexing below need n above zero.
    if (n == 0) return;
    if (in.was_pressed(Button::Up)) st.menu_cursor = st.menu_cursor == 0 ? n - 1 : st.menu_cursor - 1;
    if (in.was_pressed(Button::Down)) st.menu_cursor = (st.menu_cursor + 1) % n;
    if (in.was_pressed(Button::A) || in.was_pressed(Button::Right)) run_action(st, st.menu_items[st.menu_cursor]);
}

void confirm_screen_input(AppState& st, const InputFrame& in) {
    if (!st.confirm) {
        st.screen = Screen::ListScreen;
        return;
    }
    // Each pressed button flips the choice, so two in the same frame cancel out.
    for (Button b : {Button::Left, Button::Right, Button::Up, Button::Down, Button::X})
        if (in.was_pressed(b)) st.confirm->choice = !st.confirm->choice;
    if (in.was_pressed(Button::B)) {
        st.confirm.reset();
        st.screen = Screen::ListScreen;
        return;
    }
    if (in.was_pressed(Button::A)) {
        // The request is moved out and the list screen set before acting, so whatever
        // carry_out_confirm sets is not overwritten.
        ConfirmRequest req = std::move(*st.confirm);
        st.confirm.reset();
        st.screen = Screen::ListScreen;
        // A false choice means go ahead; true drops the request, as B does.
        if (!req.choice) carry_out_confirm(st, std::move(req));
    }
}

void finish_text_entry(AppState&, TextEntryRequest) {}
