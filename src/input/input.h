// Logical buttons and the per-frame input snapshot; the gamepad mapping.
// The raw state comes from raylib (raw_input_gfx.cpp); everything here is plain.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class Button : std::uint8_t {
    Up,
    Down,
    Left,
    Right,
    A,
    B,
    X,
    Y,
    L1,
    R1,
    Select,
    Start,
    Home,
    End,
    Erase,
    L2,
    R2,
    L3,
    R3,
};

struct InputFrame {
    std::vector<Button> pressed;
    std::vector<Button> held;
    std::vector<char32_t> chars; // characters typed on a physical keyboard this frame

    bool was_pressed(Button b) const;
    bool is_held(Button b) const;
    void press(Button b);
    void hold(Button b);
};

// Keys read from the keyboard, in this order.
enum class Key : std::uint8_t {
    Up,
    Down,
    Left,
    Right,
    W,
    S,
    A,
    D,
    Enter,
    Escape,
    Space,
    Tab,
    PageUp,
    PageDown,
    Q,
    E,
    Home,
    End,
    F1,
    F2,
    F3,
    F4,
    F5,
    Backspace,
    Delete,
    Count
};

constexpr int kGamepads = 4;
constexpr int kPadButtons = 18; // raylib GamepadButton values 0..17

// What raylib reported this frame, copied into plain data.
struct RawInput {
    bool key_pressed[static_cast<int>(Key::Count)] = {};
    bool key_down[static_cast<int>(Key::Count)] = {};
    bool pad_available[kGamepads] = {};
    bool pad_pressed[kGamepads][kPadButtons] = {};
    bool pad_down[kGamepads][kPadButtons] = {};
    float axis[kGamepads][2] = {};
    std::vector<char32_t> chars;
};

struct InputMapping {
    std::optional<std::string> map_text;
    // up down left right a b x y l1 r1 l2 r2 l3 r3 select start
    int codes[16] = {1, 3, 4, 2, 7, 6, 8, 5, 9, 11, 10, 12, 16, 17, 13, 15};
    int gamepad = -1;
    bool swap_ab = false;

    int up() const { return codes[0]; }
    int a() const { return codes[4]; }
    int b() const { return codes[5]; }
    int x() const { return codes[6]; }
    int y() const { return codes[7]; }
};

// Turns the raw snapshot into the logical frame; remembers the first gamepad found.
InputFrame map_input(const RawInput& raw, InputMapping& mapping);

// Parses a button-map text; returns the 16 codes (parser defaults where missing).
void parse_map_text(const std::string& text, bool swap_xy, int out_codes[16]);

// Environment access is injectable for tests.
struct InputEnv {
    std::optional<std::string> swap_ab, swap_xy, input_config, vek_kb;
    bool morvel_exists = false;
    static InputEnv from_process();
};

bool env_swap_ab(const InputEnv& env);
InputMapping resolve_mapping(const InputEnv& env);
InputMapping resolve_mapping_from_environment();
void apply_swaps(InputMapping& m, bool swap_ab_setting, bool swap_xy_setting, const InputEnv& env);
void apply_swaps(InputMapping& m, bool swap_ab_setting, bool swap_xy_setting);
bool osk_enabled(const InputEnv& env);
bool osk_enabled();
// "a={} b={} x={} y={} swap_ab={}"
std::string keys_line(const InputMapping& m);
