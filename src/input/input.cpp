/*
 * Turns raw keyboard and gamepad state into an InputFrame of logical buttons, and works out which
 * gamepad code stands for which button. resolve_mapping builds the InputMapping from the
 * environment, and apply_swaps later adjusts it to the user's settings. map_input then uses it for
 * each frame and stores the chosen gamepad back into it. The code tables, the key names and
 * InputMapping::codes share one slot order, so a slot cannot be moved in one of them alone.
 */
#include "input/input.h"
#include "base/text.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

bool InputFrame::was_pressed(Button b) const {
    return std::ranges::find(pressed, b) != pressed.end();
}
bool InputFrame::is_held(Button b) const {
    return std::ranges::find(held, b) != held.end();
}
// Several sources can map to one button, such as W and the Up key, so duplicates are dropped and a
// button is listed once per frame.
void InputFrame::press(Button b) {
    if (!was_pressed(b)) pressed.push_back(b);
}
void InputFrame::hold(Button b) {
    if (!is_held(b)) held.push_back(b);
}

// Keyboard and gamepad are merged into the same frame. The keyboard goes first, so its input is
// still returned when no gamepad is found.
InputFrame map_input(const RawInput& raw, InputMapping& m) {
    InputFrame f;
    auto kp = [&](Key k) { return raw.key_pressed[static_cast<int>(k)]; };
    auto kd = [&](Key k) { return raw.key_down[static_cast<int>(k)]; };
    struct Both {
        Key k;
        Button b;
    };
    static constexpr Both both[] = {
        {Key::Up, Button::Up},       {Key::W, Button::Up},      {Key::Down, Button::Down},
        {Key::S, Button::Down},      {Key::Left, Button::Left}, {Key::A, Button::Left},
        {Key::Right, Button::Right}, {Key::D, Button::Right},   {Key::Enter, Button::A},
        {Key::Escape, Button::B},    {Key::Space, Button::X},   {Key::Tab, Button::Y},
        {Key::PageUp, Button::L1},   {Key::Q, Button::L1},      {Key::PageDown, Button::R1},
        {Key::E, Button::R1},
    };
    for (auto [k, b] : both) {
        if (kp(k)) f.press(b);
        if (kd(k)) f.hold(b);
    }
    // These keys report the press but never a hold, so code that looks at held buttons does not
    // see them.
    static constexpr Both pressed_only[] = {
        {Key::Home, Button::Home}, {Key::End, Button::End}, {Key::F1, Button::Select}, {Key::F2, Button::L2},
        {Key::F3, Button::R2},     {Key::F4, Button::L3},   {Key::F5, Button::R3},
    };
    for (auto [k, b] : pressed_only)
        if (kp(k)) f.press(b);
    // Delete and Backspace both press Erase, but only Backspace holds it.
    if (kp(Key::Backspace) || kp(Key::Delete)) f.press(Button::Erase);
    if (kd(Key::Backspace)) f.hold(Button::Erase);
    f.chars = raw.chars;

    // The first available gamepad is taken and remembered in m; later frames skip the search while
    // m.gamepad is 0 or more.
    if (m.gamepad < 0) {
        for (int i = 0; i < kGamepads; ++i)
            if (raw.pad_available[i]) {
                m.gamepad = i;
                break;
            }
        if (m.gamepad < 0) return f;
    }
    const int g = m.gamepad;
    if (g >= kGamepads) return f;
    // A code outside 0 to kPadButtons - 1 reads as not pressed, so a mapping can never index past
    // the raw arrays.
    auto gp = [&](int code) { return code >= 0 && code < kPadButtons && raw.pad_pressed[g][code]; };
    auto gd = [&](int code) { return code >= 0 && code < kPadButtons && raw.pad_down[g][code]; };
    struct Pad {
        int code;
        Button b;
    };
    // The A/B swap is applied here on each frame and leaves codes untouched. The X/Y swap is
    // different: parse_map_text has already written it into slots 6 and 7.
    const Pad pad_both[] = {
        {m.codes[0], Button::Up},
        {m.codes[1], Button::Down},
        {m.codes[2], Button::Left},
        {m.codes[3], Button::Right},
        {m.swap_ab ? m.codes[5] : m.codes[4], Button::A},
        {m.swap_ab ? m.codes[4] : m.codes[5], Button::B},
        {m.codes[6], Button::X},
        {m.codes[7], Button::Y},
    };
    for (auto [c, b] : pad_both) {
        if (gp(c)) f.press(b);
        if (gd(c)) f.hold(b);
    }
    const Pad pad_pressed[] = {
        {m.codes[8], Button::L1},     {m.codes[9], Button::R1},  {m.codes[14], Button::Select},
        {m.codes[15], Button::Start}, {m.codes[10], Button::L2}, {m.codes[11], Button::R2},
        {m.codes[12], Button::L3},    {m.codes[13], Button::R3},
    };
    for (auto [c, b] : pad_pressed)
        if (gp(c)) f.press(b);

    // Left stick: the axis with the larger magnitude drives Up/Down (axis 1 on a tie).
    float a0 = raw.axis[g][0], a1 = raw.axis[g][1];
    // With axis 0 at 0.2 and axis 1 at -0.8, vert is -0.8 and presses and holds Up, while horiz is
    // 0.2 and does nothing.
    float vert = std::fabs(a0) > std::fabs(a1) ? a0 : a1;
    float horiz = std::fabs(a0) > std::fabs(a1) ? a1 : a0;
    // A press needs 0.7 and a hold only 0.45, so a stick pushed to 0.5 holds the direction without
    // pressing it.
    auto stick = [&](float v, Button neg, Button pos) {
        if (v <= -0.7f) f.press(neg);
        if (v <= -0.45f) f.hold(neg);
        if (v >= 0.7f) f.press(pos);
        if (v >= 0.45f) f.hold(pos);
    };
    stick(vert, Button::Up, Button::Down);
    stick(horiz, Button::Left, Button::Right);
    return f;
}

namespace {
// Slots follow kKeyNames. The two tables differ only in slots 4 to 7: here a, b, x, y are 6, 7, 5,
// 8, while kBuiltIn has 7, 6, 8, 5.
constexpr int kParserDefaults[16] = {1, 3, 4, 2, 6, 7, 5, 8, 9, 11, 10, 12, 16, 17, 13, 15};
constexpr int kBuiltIn[16] = {1, 3, 4, 2, 7, 6, 8, 5, 9, 11, 10, 12, 16, 17, 13, 15};
constexpr const char* kKeyNames[16] = {"up", "down", "left", "right", "a",  "b",  "x",      "y",
                                       "l1", "r1",   "l2",   "r2",    "l3", "r3", "select", "start"};
struct NamedButton {
    const char* name;
    int value;
};
constexpr NamedButton kButtonNames[] = {
    {"dpad_up", 1},       {"dpad_right", 2},    {"dpad_down", 3},       {"dpad_left", 4},
    {"north", 5},         {"east", 6},          {"south", 7},           {"west", 8},
    {"left_shoulder", 9}, {"left_trigger", 10}, {"right_shoulder", 11}, {"right_trigger", 12},
    {"back", 13},         {"start", 15},        {"left_stick", 16},     {"right_stick", 17},
};

// The match is exact, case included. An unknown name gives nullopt, and the parser then keeps the
// slot's default.
std::optional<int> lookup_button(std::string_view name) {
    for (auto& nb : kButtonNames)
        if (name == nb.name) return nb.value;
    return std::nullopt;
}

// An unset variable matches no word. That makes env_swap_ab off by default, while resolve_mapping
// negates the result and so has its X/Y swap on by default.
bool flag_in(const std::optional<std::string>& v, std::initializer_list<const char*> words) {
    if (!v) return false;
    std::string s = to_lower_ascii(trim(*v));
    for (const char* w : words)
        if (s == w) return true;
    return false;
}

bool file_exists(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0;
}

// A variable that is not UTF-8 counts as unset.
std::optional<std::string> getenv_opt(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !valid_utf8(v)) return std::nullopt;
    return std::string(v);
}
} // namespace

// Picks button names out of the "gamepad" object by text search, not with a JSON parser. All 16
// slots of out get defaults first, and every exit goes through finish, so missing or broken text
// still gives a complete table with the X/Y swap applied.
void parse_map_text(const std::string& text, bool swap_xy, int out[16]) {
    std::memcpy(out, kParserDefaults, sizeof kParserDefaults);
    auto finish = [&] {
        if (swap_xy) std::swap(out[6], out[7]);
    };
    std::size_t g = text.find("\"gamepad\"");
    if (g == std::string::npos) return finish();
    std::size_t open = text.find('{', g);
    if (open == std::string::npos) return finish();
    // Counts braces to find the one closing the gamepad object, so nested objects stay inside it.
    // If the braces never balance, the defaults stand.
    int depth = 0;
    std::size_t close = std::string::npos;
    for (std::size_t i = open; i < text.size(); ++i) {
        if (text[i] == '{')
            ++depth;
        else if (text[i] == '}' && --depth == 0) {
            close = i;
            break;
        }
    }
    if (close == std::string::npos) return finish();
    std::string obj = text.substr(open + 1, close - open - 1);
    // Takes the first quoted string after the next "[" that follows the key: "a": ["south"] sets
    // slot 4 to 7. Searching with the quotes keeps the key a from matching inside a longer name.
    // Further strings in the list are not looked at.
    for (int k = 0; k < 16; ++k) {
        std::string quoted = std::string("\"") + kKeyNames[k] + "\"";
        std::size_t p = obj.find(quoted);
        if (p == std::string::npos) continue;
        std::size_t br = obj.find('[', p);
        if (br == std::string::npos) continue;
        std::size_t q1 = obj.find('"', br);
        if (q1 == std::string::npos) continue;
        std::size_t q2 = obj.find('"', q1 + 1);
        if (q2 == std::string::npos) continue;
        if (auto v = lookup_button(std::string_view(obj).substr(q1 + 1, q2 - q1 - 1))) out[k] = *v;
    }
    finish();
}

// The process environment is read only here; the functions taking an InputEnv work on the copy and
// can be run with made-up values.
InputEnv InputEnv::from_process() {
    InputEnv e;
    e.swap_ab = getenv_opt("MORVEL_SWAP_AB");
    e.swap_xy = getenv_opt("MORVEL_SWAP_XY");
    e.input_config = getenv_opt("MORVEL_INPUT_CONFIG");
    e.vek_kb = getenv_opt("VEK_KB");
    e.morvel_exists = file_exists("/usr/bin/morvel");
    return e;
}

bool env_swap_ab(const InputEnv& env) {
    return flag_in(env.swap_ab, {"1", "on", "yes", "true"});
}

InputMapping resolve_mapping(const InputEnv& env) {
    InputMapping m;
    // Only the four "off" words disable this swap; unset or any other text leaves it on.
    bool swap_xy = !flag_in(env.swap_xy, {"0", "no", "off", "false"});
    // An explicit configuration wins over the installed program, and the built-in table comes
    // last. A blank variable counts as unset.
    if (env.input_config && !trim(*env.input_config).empty()) {
        m.map_text = *env.input_config;
        parse_map_text(*m.map_text, swap_xy, m.codes);
    } else if (env.morvel_exists) {
        // This text has no "gamepad" key, so the parser's defaults apply. With the swap on, slots
        // 6 and 7 change from 5, 8 to 8, 5.
        m.map_text = "{}";
        parse_map_text(*m.map_text, swap_xy, m.codes);
    } else {
        // No map_text is stored on this path, so the X/Y swap has no effect on the built-in table,
        // neither here nor in apply_swaps.
        std::memcpy(m.codes, kBuiltIn, sizeof kBuiltIn);
    }
    // A negative index makes map_input look for a gamepad on its next call.
    m.gamepad = -1;
    m.swap_ab = env_swap_ab(env);
    return m;
}

InputMapping resolve_mapping_from_environment() {
    return resolve_mapping(InputEnv::from_process());
}

// The environment can switch the A/B swap on but not off, while the X/Y setting replaces what the
// environment chose. The table is rebuilt from map_text each time, so calling this twice with the
// same settings does not swap back.
void apply_swaps(InputMapping& m, bool swap_ab_setting, bool swap_xy_setting, const InputEnv& env) {
    m.swap_ab = swap_ab_setting || env_swap_ab(env);
    if (m.map_text) parse_map_text(*m.map_text, swap_xy_setting, m.codes);
}

void apply_swaps(InputMapping& m, bool a, bool b) {
    apply_swaps(m, a, b, InputEnv::from_process());
}

// VEK_KB must be exactly "1"; unlike the swap flags it is neither trimmed nor lower-cased.
bool osk_enabled(const InputEnv& env) {
    return (env.input_config && !trim(*env.input_config).empty()) || env.morvel_exists ||
           (env.vek_kb && *env.vek_kb == "1");
}
bool osk_enabled() {
    return osk_enabled(InputEnv::from_process());
}

std::string keys_line(const InputMapping& m) {
    return "a=" + std::to_string(m.a()) + " b=" + std::to_string(m.b()) + " x=" + std::to_string(m.x()) +
           " y=" + std::to_string(m.y()) + " swap_ab=" + (m.swap_ab ? "true" : "false");
}
