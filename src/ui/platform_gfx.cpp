#include "ui/platform_gfx.h"
#include "input/raw_input_gfx.h"

#include <chrono>
#include <raylib.h>
#include <thread>

InputFrame RaylibPlatform::poll_input(InputMapping& mapping) { return map_input(read_raw_input(), mapping); }

// Measured between frames rather than taken from GetFrameTime: frames that
// are not drawn do not pass through raylib's frame timing.
float RaylibPlatform::frame_time() {
    double now = GetTime();
    // last_step starts at -1: the first call has no earlier time to subtract and falls back on
    // raylib's value.
    double dt = last_step < 0 ? GetFrameTime() : now - last_step;
    last_step = now;
    return static_cast<float>(dt);
}

float RaylibPlatform::screen_width() { return static_cast<float>(GetScreenWidth()); }
float RaylibPlatform::screen_height() { return static_cast<float>(GetScreenHeight()); }
void RaylibPlatform::draw(AppState& st) { draw_app(st); }

bool RaylibPlatform::present(bool live) {
    if (gate_frame(gate, live, screen_width(), screen_height())) return true;
    // The last picture stays on screen; wait, then read input as EndDrawing would.
    std::this_thread::sleep_for(std::chrono::duration<double>(kIdlePollSeconds));
    PollInputEvents();
    return false;
}
