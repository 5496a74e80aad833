/*
 * Judges from the state and the input whether a frame must be drawn, and keeps drawing for a few
 * frames after each change.
 */
#include "app/idle.h"
#include "state/state.h"
#include "ui/textentry.h"

#include <utility>

bool shows_motion(const AppState& st) {
    return st.toast || st.job || st.task || st.junk_search || st.ftp_pending || st.jump_letter_seconds > 0;
}

bool caret_blinked(AppState& st) {
    // -1 stands for no text entry, so opening or leaving one also counts as a change.
    int shown = st.screen == Screen::TextEntryScreen && st.text_entry ? caret_shown(st.clock) : -1;
    return std::exchange(st.caret_drawn, shown) != shown;
}

bool input_is_empty(const InputFrame& in) {
    return in.pressed.empty() && in.held.empty() && in.chars.empty();
}

bool gate_frame(IdleGate& gate, bool live, float screen_w, float screen_h, bool blink) {
    if (screen_w != gate.screen_w || screen_h != gate.screen_h) {
        gate.screen_w = screen_w;
        gate.screen_h = screen_h;
        live = true;
    }
    if (live) {
        gate.settle = kSettleFrames;
        return true;
    }
    // Quiet frames use up settle, 8 to 0; after that only a blink draws.
    if (gate.settle == 0) return blink;
    --gate.settle;
    return true;
}
