/*
 * Checks how text is cut with an ellipsis or wrapped into lines so that it fits a given width. The
 * tests pass a fake measure whose widths can be added up by hand, so the tables of text, width and
 * expected result are exact. The cutting functions are also compared with reference loops over a
 * range of widths, and the number of measurements for a long name is bounded. Wrapping is tested
 * at characters, at spaces and at its limit on lines.
 */
#include "measure.h"
#include "textfit_ref.h"
#include "ui/textfit.h"

#include <gtest/gtest.h>

namespace {
// Size 2: ASCII is 1 wide, other characters 2 wide, "…" 2 wide.
constexpr float kSize = 2;

// The leading :: calls the global reference function of the same name. This overload fills in
// kSize, so that both sides of a comparison measure at one size.
std::string loop_end(TextMeasure& m, std::string_view t, float max_w, float sp) {
    return ::loop_end(m, t, max_w, kSize, sp);
}
std::string loop_start(TextMeasure& m, std::string_view t, float max_w, float sp) {
    return ::loop_start(m, t, max_w, kSize, sp);
}
} // namespace

TEST(TextFit, EllipsizeEnd) {
    FakeMeasure m;
    // The ellipsis counts towards the width: 6 leaves 4 for "abcd" beside the 2 of "…". At 7 the
    // Chinese name keeps two characters, 2 * 2 + 2 = 6, as a third would make 8. A width of zero
    // or less returns the text whole, while a positive width too small for "…" still returns "…".
    const struct {
        std::string text;
        float max_w;
        std::string want;
    } cases[] = {
        {"abcdefghij", 6, "abcd…"},
        {"abcdefghij", 10, "abcdefghij"},
        {"abcdefghij", 0, "abcdefghij"},
        {"abcdefghij", -5, "abcdefghij"},
        {"abcdefghij", 1, "…"},
        {"abcdefghij", 3, "a…"},
        {"文件夹名称", 7, "文件…"},
        {"a文b", 3, "a…"},
        {"", 5, ""},
        {"x", 0.5f, "…"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fit_end(m, c.text, c.max_w, kSize, 0), c.want) << c.text << " " << c.max_w;
}

TEST(TextFit, EllipsizeStartKeepsTheLastFolder) {
    FakeMeasure m;
    // The cut may fall inside a folder name: at 8, "…" and "c/dddd" make 2 + 6. The Chinese path
    // needs 2 + 1 + 6 = 9 to keep its slash, so 8 loses it.
    const struct {
        std::string text;
        float max_w;
        std::string want;
    } cases[] = {
        {"/a/bb/ccc/dddd", 8, "…c/dddd"},
        {"/a/bb/ccc/dddd", 14, "/a/bb/ccc/dddd"},
        {"", 0, ""},
        {"/a/bb/ccc/dddd", 1, "…"},
        {"/根目录/子目录", 9, "…/子目录"},
        {"/根目录/子目录", 8, "…子目录"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fit_start(m, c.text, c.max_w, kSize, 0), c.want) << c.text << " " << c.max_w;
}

TEST(TextFit, BisectionMatchesTheCharacterLoop) {
    FakeMeasure m;
    const std::string texts[] = {"short", "a much longer name for a file.txt", "混合 mixed 文字 text 名称",
                                 "/storage/roms/游戏/街机/合集", "x"};
    // Steps of 0.75 put widths between whole characters as well as on them, and the range runs
    // from below zero to past the longest text, 33 wide without spacing, so cut and whole results
    // are both compared.
    for (const std::string& t : texts)
        for (float sp : {0.0f, 0.5f})
            for (float w = -1; w < 60; w += 0.75f) {
                EXPECT_EQ(fit_end(m, t, w, kSize, sp), loop_end(m, t, w, sp)) << t << " " << w;
                EXPECT_EQ(fit_start(m, t, w, kSize, sp), loop_start(m, t, w, sp)) << t << " " << w;
            }
}

TEST(TextFit, LongNamesMeasureLogarithmically) {
    FakeMeasure m;
    std::string name(20000, 'n');
    std::string out = fit_end(m, name, 100, kSize, 0);
    EXPECT_EQ(out, std::string(98, 'n') + "…");
    // Halving a range of 20000 takes about 15 steps, as 2^15 is 32768, so 40 leaves room for a few
    // extra measurements. Shortening by one character at a time would need thousands.
    EXPECT_LT(m.calls, 40);
}

TEST(TextFit, Wrap) {
    FakeMeasure m;
    using V = std::vector<std::string>;
    // A tab becomes four spaces, a carriage return vanishes and an empty text still gives one
    // line. A character wider than the line is kept, and when it ends the text an empty line
    // follows it.
    const struct {
        std::string text;
        float max_w;
        V want;
    } cases[] = {
        {"a\tb", 20, {"a    b"}},
        {"ab\r\ncd", 20, {"ab", "cd"}},
        {"a\rb", 20, {"ab"}},
        {"", 20, {""}},
        {"a\n\nb", 20, {"a", "", "b"}},
        {"abcdefg", 3, {"abc", "def", "g"}},
        {"abc", 3, {"abc"}},
        {"abcd", 3, {"abc", "d"}},
        {"abc def", 3, {"abc", "def"}}, // the space at the wrap point is dropped
        {"文", 1, {"文", ""}},          // too wide alone: a line of its own
        {"文字", 1, {"文", "字", ""}},
        {"ab文", 3, {"ab", "文"}},
        {"abc\n", 20, {"abc"}},       // a newline at the end starts no line
        {"abc\n\n", 20, {"abc", ""}}, // one before it does
    };
    for (const auto& c : cases)
        EXPECT_EQ(wrap_text(m, c.text, c.max_w, kSize, 0), c.want) << c.text;
}

// Lines with spaces break at the last space that has text before it; a line
// without one breaks at characters as before.
TEST(TextFit, WrapAtSpaces) {
    FakeMeasure m;
    using V = std::vector<std::string>;
    // At 8, "hello wo" fits and the r does not, so the line goes back to the space and "wo" is
    // carried to the next one. In "a  bcdef" the b is carried in the same way and starts "bcde".
    const struct {
        std::string text;
        float max_w;
        V want;
    } cases[] = {
        {"aa bb cc", 5, {"aa bb", "cc"}},
        {"hello world", 8, {"hello", "world"}},
        {"hello  world", 8, {"hello", "world"}}, // the run of spaces ends the line
        {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"a  bcdef", 4, {"a", "bcde", "f"}},
        {"  abcdef", 4, {"  ab", "cdef"}}, // only spaces before: characters
        {"ab cdefgh", 4, {"ab", "cdef", "gh"}},
        {"abc def", 3, {"abc", "def"}},
        {"文字文字", 4, {"文字", "文字"}},
        {"ab 文字", 5, {"ab", "文字"}},
        {"", 4, {""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wrap_text(m, c.text, c.max_w, kSize, 0, WrapAt::Spaces), c.want) << c.text;

    // A carried word that no longer fits with the next character.
    struct WideW : TextMeasure {
        // Size and spacing are ignored, so W is 10 wide and other bytes 1, whatever the call
        // passes.
        float width(std::string_view t, float, float) override {
            float w = 0;
            for (char c : t)
                w += c == 'W' ? 10 : 1;
            return w;
        }
    } wide;
    // "a bc" is 4 wide and W overflows it, so "bc" is carried. With W it would be 12, so "bc" gets
    // a line of its own, and W, too wide alone, is followed by an empty one.
    EXPECT_EQ(wrap_text(wide, "a bcW", 5, 1, 0, WrapAt::Spaces), (V{"a", "bc", "W", ""}));
    EXPECT_EQ(wrap_text(wide, "a bcWd", 15, 1, 0, WrapAt::Spaces), (V{"a bcWd"}));
}

TEST(TextFit, WrapStopsAfter4000Lines) {
    FakeMeasure m;
    std::string text;
    for (int i = 0; i < 10000; ++i)
        text += "line\n";
    // The limit holds for lines made by newlines and for lines made by wrapping. The result then
    // has one entry more than kMaxWrapLines, so that constant is not the largest size a caller can
    // get.
    EXPECT_EQ(wrap_text(m, text, 100, kSize, 0).size(), kMaxWrapLines + 1);
    EXPECT_EQ(wrap_text(m, std::string(10000, 'w'), 1, kSize, 0).size(), kMaxWrapLines + 1);
    EXPECT_EQ(wrap_text(m, "a\nb", 100, kSize, 0).size(), 2u);
}

TEST(TextFit, AroundANameKeepsTheRestOfTheLine) {
    FakeMeasure m;
    // The text around the name is 6 wide, so at 12 the name gets 6: "abcd" and "…". At 7 even "X
    // '…' Y" needs 8. The end cut then works on the line whose name is already "…", which is why
    // two ellipses remain: 3 + 2 + 2 = 7.
    const struct {
        std::string text, name;
        float max_w;
        std::string want;
    } cases[] = {
        {"X 'abcdefgh' Y", "abcdefgh", 14, "X 'abcdefgh' Y"}, // fits
        {"X 'abcdefgh' Y", "abcdefgh", 12, "X 'abcd…' Y"},
        {"X 'abcdefgh' Y", "abcdefgh", 8, "X '…' Y"},
        {"X '文件夹名称' Y", "文件夹名称", 12, "X '文件…' Y"},
        {"X 'abcdefgh' Y", "zz", 12, "X 'abcdefg…"}, // not in the line: the end goes
        {"X 'abcdefgh' Y", "", 12, "X 'abcdefg…"},
        {"X 'abcdefgh' Y", "abcdefgh", 7, "X '……"}, // even "…" too wide: the end goes
    };
    for (const auto& c : cases)
        EXPECT_EQ(fit_around(m, c.text, c.name, c.max_w, kSize, 0), c.want) << c.text << " " << c.max_w;
}
