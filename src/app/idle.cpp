/*
 * Decides whether a frame needs drawing, from visible motion, input and the screen size, with a
 * countdown that keeps drawing briefly after the last change.
 */
#include "app/idle.h"
#include "app/app.h"

bool shows_motion(const AppState& st) {
    return st.toast || st.job || st.task || st.ftp_pending || st.screen == Screen::TextEntryScreen;
}

bool input_is_empty(const InputFrame& in) {
    return in.pressed.empty() && in.held.empty() && in.chars.empty();
}

bool gate_frame(IdleGate& gate, bool live, float screen_w, float screen_h) {
    if (screen_w != gate.screen_w || screen_h != gate.screen_h) {
        gate.screen_w = screen_w;
        gate.screen_h = screen_h;
        live = true;
    }
    if (live) {
        gate.settle = kSettleFrames;
        return true;
    }
    // After a live frame, eight quiet frames are still drawn; the ninth returns false.
    if (gate.settle == 0) return false;
    --gate.settle;
    return true;
}
