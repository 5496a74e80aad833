// Wi-Fi sharing as seen from the app: start, stop, the share screen.
#pragma once
#include <string>

struct AppState;
struct InputFrame;
struct Painter;

// Starts sharing the configured shared folder (or the current one) and opens ShareScreen;
// on failure toasts the reason and stays where it is.
void start_sharing(AppState& st);
// Stops a running server; keep-awake then follows the setting.
void stop_sharing(AppState& st);
// B or Start stops sharing and goes back to the list; R3 restarts the share.
void share_screen_input(AppState& st, const InputFrame& in);
// The URL a phone opens (with the key unless the share is open), "" when not sharing.
std::string share_url(const AppState& st);
// The folder a new share serves: the "share_root" setting if it names a folder, else the current one.
std::string share_folder(const AppState& st);

// The share page's QR block for a matrix of n modules per side: the quiet zone
// is four modules on each side.
struct ShareQrLayout {
    float x = 0, y = 0; // top-left of the matrix with its quiet zone
    float module = 0;   // side of one module
    float box = 0;      // side of the light backing square
    float text_x = 0;   // left edge of the help texts beside it
    float text_w = 0;   // their wrapping width
};
ShareQrLayout share_qr_layout(float screen_w, float screen_h, float s, int modules);
// Header, page panel, address, served folder, QR code (or the too-long
// notice) with the help texts, footer.
void paint_share_page(const AppState& st, Painter& p);

// The share page's link and folder, offered for the glyph set.
struct GlyphOffer;
void share_glyphs(const AppState& st, GlyphOffer& o);
