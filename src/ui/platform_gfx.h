// The raylib window as the frame's platform, and the frame drawing entry.
#pragma once
#include "app/app.h"
#include "app/idle.h"

struct RaylibPlatform : FramePlatform {
    InputFrame poll_input(InputMapping& mapping) override;
    float frame_time() override;
    float screen_width() override;
    float screen_height() override;
    void draw(AppState& st) override;
    bool present(bool live) override;

    IdleGate gate;
    double last_step = -1; // GetTime() at the previous frame_time()
};

// Draws one whole frame for the current screen.
void draw_app(AppState& st);
