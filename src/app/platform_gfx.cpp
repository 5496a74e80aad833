/*
 * Connects the frame loop to raylib: input and timing come in, and a recorded draw list goes out
 * to the window. prepare and draw both pass this object on as the GpuHost, so the font and texture
 * calls come back here while a frame is being made.
 */
#include "app/platform_gfx.h"
#include "app/screens.h"
#include "input/raw_input_gfx.h"

#include <chrono>
#include <raylib.h>
#include <thread>

RaylibPlatform::RaylibPlatform() = default;

RaylibPlatform::~RaylibPlatform() {
    // Ids given out by upload are never 0, so this frees every texture.
    release_except(0);
    unload_font(font_);
}

InputFrame RaylibPlatform::poll_input(InputMapping& mapping) {
    return map_input(read_raw_input(), mapping);
}

// Measured between frames rather than taken from GetFrameTime: frames that
// are not drawn do not pass through raylib's frame timing.
float RaylibPlatform::frame_time() {
    double now = GetTime();
    // The first call has no earlier time to subtract and falls back on raylib's value.
    double dt = last_step < 0 ? GetFrameTime() : now - last_step;
    last_step = now;
    return static_cast<float>(dt);
}

float RaylibPlatform::screen_width() {
    return static_cast<float>(GetScreenWidth());
}
float RaylibPlatform::screen_height() {
    return static_cast<float>(GetScreenHeight());
}
bool RaylibPlatform::present(bool live, bool blink) {
    if (gate_frame(gate, live, screen_width(), screen_height(), blink)) return true;
    // The last picture stays on screen; wait, then read input as EndDrawing would.
    std::this_thread::sleep_for(std::chrono::duration<double>(kIdlePollSeconds));
    PollInputEvents();
    return false;
}

void RaylibPlatform::prepare(AppState& st) {
    measure_.text_scale = st.fonts.text_scale;
    prepare_frame_resources(st, *this);
}

void RaylibPlatform::draw(AppState& st) {
    measure_.text_scale = st.fonts.text_scale;
    // Painting comes before BeginDrawing because it may still reload the font atlas; replay then
    // uses the final one.
    paint_with_glyphs(st, *this, list_);
    BeginDrawing();
    replay(list_, font_, st.fonts.text_scale, textures_);
    EndDrawing();
}

void RaylibPlatform::load_font(FontState& fs, const std::vector<int>& wanted, int pixel_size) {
    ensure_font(font_, fs, wanted, pixel_size);
}

void RaylibPlatform::release_except(TextureId in_use) {
    for (auto it = textures_.begin(); it != textures_.end();) {
        if (it->first == in_use) {
            ++it;
            continue;
        }
        UnloadTexture(it->second);
        it = textures_.erase(it);
    }
}
