// The frame: start-up, one step of the loop, and what it needs from the window.
#pragma once
#include "state/state.h"

// What the frame needs from the window; raylib implements it, tests fake it.
struct FramePlatform {
    virtual ~FramePlatform() = default;
    virtual InputFrame poll_input(InputMapping& mapping) = 0;
    virtual float frame_time() = 0;
    virtual float screen_width() = 0;
    virtual float screen_height() = 0;
    // The frame's resource step before drawing (font atlas, textures, text layout).
    virtual void prepare(AppState&) {}
    // Draws the frame; drawing reads the state, except that the glyphs the
    // frame draws are added to the font state.
    virtual void draw(AppState& st) = 0;
    // Asked before each draw; `live` says whether the picture can differ from
    // the last frame's. Returning false skips the draw (the platform then
    // waits briefly for input instead). The default draws every frame.
    // `blink`: only the caret changed; a gated platform draws just this frame.
    virtual bool present(bool live, bool blink) {
        (void)live;
        (void)blink;
        return true;
    }
};

// Builds the state as at start-up (everything but the window).
void init_app_state(AppState& st, const std::optional<std::string>& start_path);

// One frame; false means the program is to stop.
bool step_frame(AppState& st, FramePlatform& platform);

// Parts of the frame, exposed for tests.
void collect_job(AppState& st);
void collect_ftp(AppState& st);
void collect_task(AppState& st);
void dispatch_screen(AppState& st, const InputFrame& in, double dt);
