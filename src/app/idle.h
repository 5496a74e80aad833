// Frames in which nothing shown can change are not drawn: the loop then only
// polls input, a short wait apart, and draws again as soon as anything moves.
#pragma once
#include "input/input.h"

struct AppState;

// Longest wait between two input polls while nothing is drawn.
inline constexpr double kIdlePollSeconds = 0.02;
// Frames still drawn after the last change: a new picture may take a few
// draws to settle (glyphs and textures are loaded on first use).
inline constexpr int kSettleFrames = 8;

// Whether something on screen moves by itself: a toast counting down, a
// paste job, a task or FTP transfer with its busy notice. The text caret is
// not motion: it changes twice a second (caret_blinked).
bool shows_motion(const AppState& st);
// True when the text entry's caret appeared or went since the last call.
bool caret_blinked(AppState& st);
bool input_is_empty(const InputFrame& in);

struct IdleGate {
    int settle = kSettleFrames;
    float screen_w = -1;
    float screen_h = -1;
};

// Whether to draw this frame. `live`: input arrived or something moved; a new
// screen size counts as a change too. After a change kSettleFrames more frames
// are drawn, then none until the next change. `blink`: only a small part
// changed that needs no settling (the caret); this one frame is drawn.
bool gate_frame(IdleGate& gate, bool live, float screen_w, float screen_h, bool blink = false);
