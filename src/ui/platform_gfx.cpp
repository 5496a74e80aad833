#include "ui/platform_gfx.h"
#include "input/raw_input_gfx.h"

#include <raylib.h>

InputFrame RaylibPlatform::poll_input(InputMapping& mapping) { return map_input(read_raw_input(), mapping); }
float RaylibPlatform::frame_time() { return GetFrameTime(); }
float RaylibPlatform::screen_width() { return static_cast<float>(GetScreenWidth()); }
float RaylibPlatform::screen_height() { return static_cast<float>(GetScreenHeight()); }
void RaylibPlatform::draw(AppState& st) { draw_app(st); }
