/*
 * Copies one frame of raylib's keyboard, gamepad and typed-character state into a RawInput. The
 * window must be open, and a pad that is not connected keeps its zeroed defaults.
 */
#include "input/raw_input_gfx.h"

#include <raylib.h>

RawInput read_raw_input() {
    RawInput r;
    // Entry i is read as the Key with value i, so the two lists must change together; the
    // assertion catches a different length, not a swapped order.
    static constexpr int keys[] = {KEY_UP,    KEY_DOWN, KEY_LEFT,    KEY_RIGHT,     KEY_W,
                                   KEY_S,     KEY_A,    KEY_D,       KEY_ENTER,     KEY_ESCAPE,
                                   KEY_SPACE, KEY_TAB,  KEY_PAGE_UP, KEY_PAGE_DOWN, KEY_Q,
                                   KEY_E,     KEY_HOME, KEY_END,     KEY_F1,        KEY_F2,
                                   KEY_F3,    KEY_F4,   KEY_F5,      KEY_BACKSPACE, KEY_DELETE};
    static_assert(sizeof keys / sizeof keys[0] == static_cast<int>(Key::Count));
    for (int i = 0; i < static_cast<int>(Key::Count); ++i) {
        r.key_pressed[i] = IsKeyPressed(keys[i]);
        r.key_down[i] = IsKeyDown(keys[i]);
    }
    for (int g = 0; g < kGamepads; ++g) {
        r.pad_available[g] = IsGamepadAvailable(g);
        if (!r.pad_available[g]) continue;
        for (int b = 0; b < kPadButtons; ++b) {
            r.pad_pressed[g][b] = IsGamepadButtonPressed(g, b);
            r.pad_down[g][b] = IsGamepadButtonDown(g, b);
        }
        r.axis[g][0] = GetGamepadAxisMovement(g, 0);
        r.axis[g][1] = GetGamepadAxisMovement(g, 1);
    }
    // raylib queues typed characters and returns 0 once the queue is empty.
    for (int c = GetCharPressed(); c > 0; c = GetCharPressed())
        r.chars.push_back(static_cast<char32_t>(c));
    return r;
}
