#include "ftp/ftp.h"
#include "app/app.h"
#include "app/screens.h"
#include "ui/views.h"

// Placeholders until the FTP browser is built.
void apply_ftp_result(AppState& st, FtpResult) { st.screen = Screen::ListScreen; }

void ftp_screen_input(AppState& st, const InputFrame& in) {
    if (in.was_pressed(Button::B)) st.screen = Screen::ListScreen;
}

void begin_ftp_connect(AppState&) {}
void begin_smb_mount(AppState&) {}
void finish_remote_entry(AppState&, TextEntryRequest) {}

void paint_ftp_page(const AppState& st, Painter& p) {
    paint_header(st, p);
    paint_page_panel(st, p);
}
