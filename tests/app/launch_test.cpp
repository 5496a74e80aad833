/*
 * Runs parse_command_line over a table of argument lists and compares the path, window size and
 * serve options it returns. Each row spells out the full expected result, so a refused value shows
 * up as the defaults: no path, 640x480, not serving, 600 seconds. The printing and screenshot
 * options are checked apart from the table.
 */
#include "app/launch.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {
struct Case {
    std::vector<std::string> args;
    std::optional<std::string> start;
    int w, h;
    bool serve;
    double secs;
};
} // namespace

TEST(CommandLine, Table) {
    // A size is taken whole or not at all: 800x600x2 gives 800 and 600 with the third part
    // dropped, while 800xabc keeps both defaults. One leading sign is read, so +1280x-720 gives
    // 1280 and -720, but ++1 and +-5 are refused. A number of seconds too small to hold becomes 0
    // and one too large infinity, both still serving. A --serve after --serve-secs 2.5 puts the
    // time back to 600, and -s beats a bare path in either order.
    const Case cases[] = {
        {{}, std::nullopt, 640, 480, false, 600},
        {{"--size", "800x600x2"}, std::nullopt, 800, 600, false, 600},
        {{"--size", "800"}, std::nullopt, 640, 480, false, 600},
        {{"--size", "800xabc"}, std::nullopt, 640, 480, false, 600},
        {{"--size", "+1280x-720"}, std::nullopt, 1280, -720, false, 600},
        {{"--size", "++1x2"}, std::nullopt, 640, 480, false, 600},
        {{"--size", "99999999999x2"}, std::nullopt, 640, 480, false, 600},
        {{"--size", "+-5x2"}, std::nullopt, 640, 480, false, 600},
        {{"--size", "-5x+7"}, std::nullopt, -5, 7, false, 600},
        {{"--serve-secs", "+-5"}, std::nullopt, 640, 480, false, 600},
        {{"--serve-secs", "+7.5"}, std::nullopt, 640, 480, true, 7.5},
        {{"--serve-secs", "1e-400"}, std::nullopt, 640, 480, true, 0},
        {{"--serve-secs", "1e400"}, std::nullopt, 640, 480, true, HUGE_VAL},
        {{"--serve-secs", "-inf"}, std::nullopt, 640, 480, true, -HUGE_VAL},
        {{"--serve-secs", "1e"}, std::nullopt, 640, 480, false, 600},
        {{"--serve", "--serve-secs", "abc"}, std::nullopt, 640, 480, false, 600},
        {{"--serve-secs", "5"}, std::nullopt, 640, 480, true, 5},
        {{"--serve-secs", "2.5", "--serve"}, std::nullopt, 640, 480, true, 600},
        {{"--serve-secs"}, std::nullopt, 640, 480, false, 600},
        {{"--start"}, std::nullopt, 640, 480, false, 600},
        {{"-s", "/a", "b"}, "/a", 640, 480, false, 600},
        {{"b", "-s", "/a"}, "/a", 640, 480, false, 600},
        {{"b", "c"}, "b", 640, 480, false, 600},
        {{"--weird", "x"}, "x", 640, 480, false, 600},
        {{""}, "", 640, 480, false, 600},
        {{"-s", "-odd"}, "-odd", 640, 480, false, 600},
    };
    for (const Case& c : cases) {
        LaunchOptions o = parse_command_line(c.args);
        // Only the first argument is used, so rows that start with the same option share a label.
        std::string label = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(o.start_path, c.start) << label;
        EXPECT_EQ(o.width, c.w) << label;
        EXPECT_EQ(o.height, c.h) << label;
        EXPECT_EQ(o.serve, c.serve) << label;
        EXPECT_DOUBLE_EQ(o.serve_secs, c.secs) << label;
    }
}

TEST(CommandLine, IpStopsParsingAndShotsDefault) {
    // --keys and /x come after --ip and must leave no trace.
    LaunchOptions o = parse_command_line({"--ip", "--keys", "/x"});
    EXPECT_TRUE(o.print_ip);
    EXPECT_FALSE(o.print_keys);
    EXPECT_FALSE(o.start_path);

    EXPECT_EQ(parse_command_line({"--shots"}).shots_dir, "store/screenshots");
    EXPECT_EQ(parse_command_line({"--shots", "out"}).shots_dir, "out");
    EXPECT_TRUE(parse_command_line({"--keys", "x"}).print_keys);
}
