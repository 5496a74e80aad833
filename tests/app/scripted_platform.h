// A frame platform without a window: input frames from a script, a fixed
// frame time and screen size, and a count of the frames drawn.
#pragma once
#include "app/app.h"

#include <vector>

struct ScriptedPlatform : FramePlatform {
    std::vector<InputFrame> frames;
    float dt = 1.0f / 60;
    float w = 640, h = 480;
    int draws = 0;

    InputFrame poll_input(InputMapping&) override {
        if (frames.empty()) return {};
        InputFrame f = frames.front();
        frames.erase(frames.begin());
        return f;
    }
    float frame_time() override { return dt; }
    float screen_width() override { return w; }
    float screen_height() override { return h; }
    void draw(AppState&) override { ++draws; }
    void press(Button b) {
        InputFrame f;
        f.press(b);
        frames.push_back(f);
    }
};
