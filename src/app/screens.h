// The input handler of every screen, called by the frame for the current screen.
// Each is defined by the feature that owns the screen.
#pragma once
#include "input/input.h"
#include "ui/drawlist.h"

struct AppState;

void list_screen_input(AppState& st, const InputFrame& in, double dt);     // browser
void menu_screen_input(AppState& st, const InputFrame& in);                // fileops/menu
void sort_screen_input(AppState& st, const InputFrame& in);                // browser
void theme_screen_input(AppState& st, const InputFrame& in);               // ui/theme
void ftp_screen_input(AppState& st, const InputFrame& in);                 // ftp
void text_entry_input(AppState& st, const InputFrame& in, double dt);      // ui/textentry
void confirm_screen_input(AppState& st, const InputFrame& in);             // fileops/menu
void preview_input(AppState& st, const InputFrame& in, double dt);         // ui/preview
void properties_screen_input(AppState& st, const InputFrame& in);          // fileops
void share_screen_input(AppState& st, const InputFrame& in);               // net/share
void storage_screen_input(AppState& st, const InputFrame& in);             // fileops/storage
void ports_screen_input(AppState& st, const InputFrame& in);               // ports
void settings_screen_input(AppState& st, const InputFrame& in);            // app/settings_screen

// Routing of a confirmed text entry by its purpose (fileops/menu).
struct TextEntryRequest;
void finish_text_entry(AppState& st, TextEntryRequest req);

// Full pages of features still to be built: header and page panel.
void paint_ftp_page(const AppState& st, Painter& p);   // ftp
void paint_ports_page(const AppState& st, Painter& p); // ports

// One whole frame: background, the current screen (modal screens over the
// list), busy notice and toast on top.
void paint_frame(const AppState& st, Painter& p);
