/*
 * Turns raw key, gamepad and stick state into lists of pressed and held buttons, and checks how
 * the button codes behind that are chosen. resolve_mapping() builds an InputMapping from an
 * InputEnv, and map_input() then applies it to a RawInput for one frame. map_input() also records
 * the gamepad it found in the mapping, so the tests take a new mapping where that matters. Most
 * tests fill InputEnv by hand; the last one reads it from the process environment.
 */
#include "input/input.h"
#include "testutil.h"

#include <gtest/gtest.h>

namespace {
// An InputEnv with nothing set gives the built-in codes: a=7, b=6, x=8, y=5.
InputMapping desktop() {
    InputEnv env;
    return resolve_mapping(env);
}
// The pad sits in slot 1, not 0, so a mapping that simply assumed the first slot would fail.
RawInput with_pad() {
    RawInput r;
    r.pad_available[1] = true;
    return r;
}
} // namespace

TEST(Input, NothingGivesEmptyLists) {
    InputMapping m = desktop();
    InputFrame f = map_input(RawInput{}, m);
    EXPECT_TRUE(f.pressed.empty());
    EXPECT_TRUE(f.held.empty());
    // -1 means that no gamepad was found.
    EXPECT_EQ(m.gamepad, -1);
}

TEST(Input, KeyboardAndGamepadDoNotDuplicate) {
    InputMapping m = desktop();
    RawInput r = with_pad();
    // Enter and the pad's A button both stand for Button::A. Down in the same frame, they must
    // give one entry in each list, not two.
    r.key_pressed[static_cast<int>(Key::Enter)] = r.key_down[static_cast<int>(Key::Enter)] = true;
    r.pad_pressed[1][m.a()] = r.pad_down[1][m.a()] = true;
    InputFrame f = map_input(r, m);
    EXPECT_EQ(m.gamepad, 1);
    EXPECT_EQ(f.pressed, std::vector<Button>{Button::A});
    EXPECT_EQ(f.held, std::vector<Button>{Button::A});
}

TEST(Input, PressedOnlyKeysAndErase) {
    InputMapping m = desktop();
    RawInput r;
    for (Key k : {Key::Home, Key::F1, Key::F5, Key::Delete}) {
        r.key_pressed[static_cast<int>(k)] = true;
        r.key_down[static_cast<int>(k)] = true;
    }
    // Backspace is only down, not newly pressed, so it is what puts Erase in held. Home, F1, F5
    // and Delete are down as well but count only as presses.
    r.key_down[static_cast<int>(Key::Backspace)] = true;
    InputFrame f = map_input(r, m);
    EXPECT_EQ(f.pressed, (std::vector<Button>{Button::Home, Button::Select, Button::R3, Button::Erase}));
    EXPECT_EQ(f.held, std::vector<Button>{Button::Erase});
}

TEST(Input, StickThresholds) {
    // The stick has two levels: 0.44 does nothing, 0.5 is held only, and 0.7 is pressed as well.
    // a0 alone at 1.0 gives Down, not Right; beside a larger a1 of -0.9, an a0 of 0.5 adds Right
    // to held.
    struct Case {
        float a0, a1;
        std::vector<Button> pressed, held;
    };
    const Case cases[] = {
        {0, 1.0f, {Button::Down}, {Button::Down}},
        {0, 0.5f, {}, {Button::Down}},
        {0, -0.7f, {Button::Up}, {Button::Up}},
        {1.0f, 0, {Button::Down}, {Button::Down}}, // the larger axis drives Up/Down
        {0.5f, -0.9f, {Button::Up}, {Button::Up, Button::Right}},
        {0.44f, 0.2f, {}, {}},
    };
    for (const Case& c : cases) {
        InputMapping m = desktop();
        RawInput r = with_pad();
        r.axis[1][0] = c.a0;
        r.axis[1][1] = c.a1;
        // twice: no edge detection, the stick presses every frame
        for (int i = 0; i < 2; ++i) {
            InputFrame f = map_input(r, m);
            EXPECT_EQ(f.pressed, c.pressed) << c.a0 << "," << c.a1;
            EXPECT_EQ(f.held, c.held) << c.a0 << "," << c.a1;
        }
    }
}

TEST(Input, SwapAbReadsTheOtherButton) {
    InputEnv env;
    // The value is trimmed and compared without regard to case, so this counts as yes, while "2"
    // below does not.
    env.swap_ab = "  Yes ";
    InputMapping m = resolve_mapping(env);
    EXPECT_TRUE(m.swap_ab);
    RawInput r = with_pad();
    r.pad_pressed[1][m.b()] = true; // physical B
    EXPECT_EQ(map_input(r, m).pressed, std::vector<Button>{Button::A});
    env.swap_ab = "2";
    EXPECT_FALSE(resolve_mapping(env).swap_ab);
}

TEST(Input, MappingSources) {
    InputEnv env;
    EXPECT_EQ(keys_line(resolve_mapping(env)), "a=7 b=6 x=8 y=5 swap_ab=false");
    EXPECT_FALSE(osk_enabled(env));

    env.morvel_exists = true; // parser defaults, X/Y swapped unless MORVEL_SWAP_XY says no
    EXPECT_EQ(keys_line(resolve_mapping(env)), "a=6 b=7 x=8 y=5 swap_ab=false");
    EXPECT_TRUE(osk_enabled(env));
    env.swap_xy = " OFF ";
    EXPECT_EQ(keys_line(resolve_mapping(env)), "a=6 b=7 x=5 y=8 swap_ab=false");

    // Only the direct members of "gamepad" count, so the "north" under "other" must not reach a.
    // Two buttons may share a code: a and b both end up as 7.
    InputEnv cfg;
    cfg.input_config =
        R"({"other":{"a":["north"]},"gamepad":{"a":["south","east"],"b":["nope"],"x":["west"],)"
        R"("sub":{"y":["x"]},"start":["back"]}})";
    cfg.swap_xy = "0";
    InputMapping m = resolve_mapping(cfg);
    EXPECT_EQ(m.a(), 7); // first name of the list
    EXPECT_EQ(m.b(), 7); // unknown name keeps the default (south)
    EXPECT_EQ(m.x(), 8);
    EXPECT_EQ(m.codes[15], 13); // start -> back
    EXPECT_TRUE(osk_enabled(cfg));

    InputEnv blank;
    // Text made only of blanks counts as no configuration at all.
    blank.input_config = "   ";
    EXPECT_FALSE(resolve_mapping(blank).map_text);
    blank.vek_kb = "1";
    EXPECT_TRUE(osk_enabled(blank));
    // Unlike swap_ab, which accepts "yes", this variable turns the keyboard on with "1" but not
    // with "yes".
    blank.vek_kb = "yes";
    EXPECT_FALSE(osk_enabled(blank));
}

TEST(Input, ParserFallsBackOnBrokenText) {
    // The array starts uninitialised, so the parser has to fill in defaults even when it rejects
    // the text. Slots 4, 6 and 7 hold a, x and y.
    int codes[16];
    parse_map_text(R"({"gamepad": {"a": ["north"])", false, codes); // no closing brace
    EXPECT_EQ(codes[4], 6);
    parse_map_text("no object", true, codes);
    EXPECT_EQ(codes[6], 8); // defaults with X/Y swapped
    EXPECT_EQ(codes[7], 5);
}

TEST(Input, ApplySwapsNeedsMapText) {
    InputEnv env;
    InputMapping m = resolve_mapping(env);
    // The two flags are swap A/B and swap X/Y, in that order. They take effect only on a mapping
    // that came from map text.
    apply_swaps(m, false, true, env);
    EXPECT_EQ(m.x(), 8); // no map text: nothing changes
    env.morvel_exists = true;
    InputMapping t = resolve_mapping(env);
    apply_swaps(t, true, false, env);
    EXPECT_TRUE(t.swap_ab);
    EXPECT_EQ(t.x(), 5);
    EXPECT_EQ(t.y(), 8);
}

TEST(Input, VariablesThatAreNotUtf8CountAsUnset) {
    // The byte 0xff never occurs in UTF-8. The rest of the value is a well-formed gamepad map, so
    // the variable must be dropped as a whole, not cleaned up and used.
    ScopedEnv cfg("MORVEL_INPUT_CONFIG", "\xff{\"gamepad\":{\"a\":[\"north\"]}}");
    ScopedEnv swap("MORVEL_SWAP_XY", "\xff");
    InputEnv env = InputEnv::from_process();
    EXPECT_FALSE(env.input_config);
    EXPECT_FALSE(env.swap_xy);
    EXPECT_FALSE(resolve_mapping(env).map_text);
}
