/*
 * Tests the preview screen from its layout arithmetic up to button input and file reading, with a
 * fake text measurer and a fake GPU in place of real drawing. The geometry tests call pure
 * functions with screen sizes and a scale S. The PreviewTest cases share one AppState: opening
 * fills st.preview and switches the screen, preview_input changes zoom, pan, rotation or scroll
 * position, and closing empties it and returns to the list. Text is read on opening but wrapped
 * later by wrap_preview, and a texture is released by prepare_frame_resources after the preview
 * has closed. The last test feeds handmade headers to image_header_size.
 */
#include "app/screens.h"
#include "browser/browser.h"
#include "fake_gpu.h"
#include "screens/list.h"
#include "screens/preview.h"
#include "state/state.h"
#include "testutil.h"
#include "ui/imagedecode.h"
#include "ui/measure.h"

#include <cmath>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {
// U+FFFD in UTF-8. It takes three bytes, so replacing one bad byte makes a text two bytes longer.
const std::string kReplacement = "\xEF\xBF\xBD";

// Gives each test an empty temporary folder as the current one, English messages and the metrics
// of a 640x480 screen, where S is 1. The expected pixel values and page sizes in the tests below
// depend on that size.
struct PreviewTest : ::testing::Test {
    TempDir dir;
    AppState st;
    void SetUp() override {
        st.lang_zh = false;
        st.cwd = dir.path;
        update_screen_metrics(st, 640, 480);
    }
    // Builds the entry from what is on disk, so the file has to be written before this call. Tests
    // of vanished files call open_preview themselves with an entry made or listed earlier.
    void open(const std::string& rel) { open_preview(st, make_entry(dir / rel)); }
    // Puts n short lines straight into the state, past reading and wrapping. The whole Preview is
    // replaced, so the scroll position starts at 0 again on each call.
    void open_lines(std::size_t n) {
        Preview p;
        p.mode = PreviewMode::Text;
        for (std::size_t i = 0; i < n; ++i)
            p.lines.push_back("line " + std::to_string(i));
        st.preview = std::move(p);
        st.screen = Screen::PreviewScreen;
    }
};
} // namespace

TEST(PreviewGeometry, FitAndQuarterTurns) {
    PreviewRect panel = preview_panel(640, 480, 1);
    EXPECT_FLOAT_EQ(panel.w, 620);
    EXPECT_FLOAT_EQ(panel.h, 390);
    struct Case {
        int w, h;
        float zoom;
        unsigned rot;
        float dw, dh, sw, sh;
    };
    // Columns dw and dh are the size before turning, sw and sh the size covered on screen.
    // Unturned, 200x100 is scaled by min(620/200, 390/100) = 3.1 to 620x310. After a quarter turn
    // it covers 100x200, so the scale is min(620/100, 390/200) = 1.95: drawn 390x195, covering
    // 195x390. Zoom multiplies the fitted size and may exceed the panel.
    const Case cases[] = {
        {200, 100, 1, 0, 620, 310, 620, 310},   {200, 100, 1, 1, 390, 195, 195, 390},
        {200, 100, 1, 2, 620, 310, 620, 310},   {200, 100, 1, 3, 390, 195, 195, 390},
        {200, 100, 2, 0, 1240, 620, 1240, 620}, {100, 400, 1, 0, 97.5f, 390, 97.5f, 390},
    };
    for (const Case& c : cases) {
        ImagePlacement pl = place_image(panel, c.w, c.h, c.zoom, c.rot);
        EXPECT_NEAR(pl.draw_w, c.dw, 1e-3) << c.w << "x" << c.h << " rot " << c.rot;
        EXPECT_NEAR(pl.draw_h, c.dh, 1e-3);
        EXPECT_NEAR(pl.screen_w, c.sw, 1e-3);
        EXPECT_NEAR(pl.screen_h, c.sh, 1e-3);
        EXPECT_FLOAT_EQ(pl.degrees, 90.0f * static_cast<float>(c.rot));
        // The image stays centred in the panel at any zoom or turn: 10 + 620/2 = 320 and 52 +
        // 390/2 = 247.
        EXPECT_FLOAT_EQ(pl.cx, 320);
        EXPECT_FLOAT_EQ(pl.cy, 247);
    }
}

TEST(PreviewGeometry, PageSizeAndTextureFit) {
    // A page is one line less than the 19 rows that fit at this size, so one line stays in view
    // after paging. Height and scale grow together in the second and fourth calls, which leaves
    // the count at 18; a very low screen still moves 3 lines.
    EXPECT_EQ(preview_page_size(480, 1), 18u);
    EXPECT_EQ(preview_page_size(960, 2), 18u);
    EXPECT_EQ(preview_page_size(100, 1), 3u);
    EXPECT_EQ(preview_page_size(720, 1.5f), 18u);

    struct Case {
        int w, h, max, ew, eh;
    };
    // The longer side is brought down to the maximum and the other side follows, rounded to
    // nearest: 8000 * 4096 / 12000 = 2730.7 gives 2731, and 100 * 4096 / 9000 = 45.5 gives 46. A
    // size within the limit is kept, and a side that would round to 0 becomes 1, as with 20000x1.
    const Case cases[] = {
        {12000, 8000, 4096, 4096, 2731}, {4096, 100, 4096, 4096, 100}, {100, 9000, 4096, 46, 4096},
        {5000, 5000, 2048, 2048, 2048},  {20000, 1, 4096, 4096, 1},
    };
    for (const Case& c : cases) {
        Size2 s = fit_texture_size(c.w, c.h, c.max);
        EXPECT_EQ(s.w, c.ew) << c.w << "x" << c.h;
        EXPECT_EQ(s.h, c.eh) << c.w << "x" << c.h;
    }
}

TEST(PreviewGeometry, RowShrinkerAveragesEachBlock) {
    // Source pixels carry their value in R and 255 - value in G; B = 7, A = 255.
    struct Case {
        int sw, sh, ow, oh;
        std::vector<int> src, want;   // R values, row by row
        std::vector<int> want_g = {}; // when not 255 - want (halves round up in both)
    };
    // In the first case the left block averages 0, 10, 40 and 50 to 25, the right one 20, 30, 60
    // and 70 to 45. In the uneven case the block 4, 5, 40, 50 gives 24.75, so R is 25, while its G
    // averages 230.25 and becomes 230. The last block, 0 and 1, gives 0.5 in R and 254.5 in G, and
    // both round up, so R and G no longer add up to 255.
    const Case cases[] = {
        {4, 2, 2, 1, {0, 10, 20, 30, 40, 50, 60, 70}, {25, 45}},
        // Uneven blocks: columns {0,1,2} {3,4}, rows {0,1} {2}.
        {5,
         3,
         2,
         2,
         {1, 2, 3, 4, 5, 10, 20, 30, 40, 50, 100, 100, 100, 0, 1},
         {11, 25, 100, 1},
         {244, 230, 155, 255}},
        {3, 1, 3, 1, {9, 8, 7}, {9, 8, 7}}, // same size: copied
        {3, 1, 1, 1, {0, 0, 1}, {0}},       // 1/3 rounds down
        {2, 1, 1, 1, {0, 1}, {1}, {255}},   // halves round up
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh));
        // The 0xEE fill makes an output pixel that was never written stand out from the expected
        // values.
        std::vector<std::uint8_t> out(static_cast<std::size_t>(c.ow * c.oh * 4), 0xEE);
        RowShrinker shrink(c.sw, c.sh, c.ow, c.oh, out.data());
        // Rows go in one at a time from the top, as a decoder yields them, and the shrinker keeps
        // its own count of where it is.
        for (int y = 0; y < c.sh; ++y) {
            std::vector<std::uint8_t> row;
            for (int x = 0; x < c.sw; ++x) {
                auto v = static_cast<std::uint8_t>(c.src[static_cast<std::size_t>(y * c.sw + x)]);
                row.insert(row.end(), {v, static_cast<std::uint8_t>(255 - v), 7, 255});
            }
            shrink.add_row(row.data());
        }
        // A row of 200s would visibly raise the averages if it were added to the last block.
        std::vector<std::uint8_t> extra(static_cast<std::size_t>(c.sw * 4), 200);
        shrink.add_row(extra.data()); // past the last row: ignored
        for (std::size_t i = 0; i < c.want.size(); ++i) {
            EXPECT_EQ(out[i * 4], c.want[i]) << i;
            EXPECT_EQ(out[i * 4 + 1], c.want_g.empty() ? 255 - c.want[i] : c.want_g[i]) << i;
            EXPECT_EQ(out[i * 4 + 2], 7) << i;
            EXPECT_EQ(out[i * 4 + 3], 255) << i;
        }
    }
}

TEST(PreviewGeometry, JpegReductionKeepsTheTarget) {
    struct Case {
        unsigned long_side;
        int target;
        unsigned denom;
    };
    // The denominator is the largest of 1, 2, 4 and 8 that still leaves the long side at or above
    // the target, with the reduced size rounded up. For 12000 and 2048, a quarter gives 3000 and
    // an eighth only 1500, so 4 is right. With a target of 0 every reduction is large enough and 8
    // is returned.
    const Case cases[] = {
        {12000, 4096, 2}, // 6000 still covers 4096, 3000 would not
        {4096, 4096, 1},  {4095, 4096, 1},  {8192, 4096, 2},
        {8193, 4096, 2},  {16384, 4096, 4}, {16385, 4096, 4}, // 4097 at 1/4, 2049 at 1/8
        {65535, 4096, 8},                                     // never below 1/8
        {32761, 4096, 8},                                     // 1/8 rounds up to 4096
        {12000, 2048, 4}, {640, 0, 8},
    };
    for (const Case& c : cases) {
        unsigned d = jpeg_scale_denom(c.long_side, c.target);
        EXPECT_EQ(d, c.denom) << c.long_side << " to " << c.target;
        // An image already shorter than the target cannot reach it, so 4095 against 4096 is left
        // out of this check and is simply kept at full size.
        if (c.target > 0 && c.long_side >= static_cast<unsigned>(c.target)) {
            EXPECT_GE((c.long_side + d - 1) / d, static_cast<unsigned>(c.target)) << c.long_side;
        }
    }
}

// Text lines are wrapped with the size and spacing they are drawn with, so no
// line runs past W - 80 S; English lines keep their words whole.
TEST(PreviewGeometry, WrapUsesTheDrawnWidths) {
    // 58 characters of three bytes each with no space between them, so this line can only be
    // broken between characters, and never inside one.
    std::string zh;
    for (int i = 0; i < 58; ++i)
        zh += "测";
    const std::string en = "This is a long English line that should be wrapped at spaces instead of in the "
                           "middle of words, so that "
                           "every word stays whole when it is shown on the screen of the console";
    const struct {
        float w, h;
    } sizes[] = {{640, 480}, {1280, 720}, {480, 360}};
    for (const auto& z : sizes) {
        FakeMeasure m;
        // The scale is the smaller ratio to 640x480, held between 0.75 and 3: 1280x720 gives
        // min(2, 1.5) = 1.5, and 480x360 gives 0.75.
        float s = std::clamp(std::min(z.w / 640, z.h / 480), 0.75f, 3.0f);
        Preview p;
        p.mode = PreviewMode::Text;
        p.needs_wrap = true;
        p.text = zh + "\n" + en;
        // Wrapping moves the text into lines: afterwards the source text is empty and the flag is
        // down, so later frames have nothing left to wrap.
        wrap_preview(p, m, z.w, s, "Empty file");
        EXPECT_FALSE(p.needs_wrap);
        EXPECT_TRUE(p.text.empty());
        ASSERT_GE(p.lines.size(), 4u) << z.w;
        std::string zh_back, en_back;
        bool in_en = false;
        for (const std::string& l : p.lines) {
            // The width is measured with size 18 S and spacing 0.2 S. Measuring with other values
            // here would let a line pass the test and still run over on screen.
            EXPECT_LE(m.width(l, 18 * s, 0.2f * s), z.w - 80 * s) << z.w << ": " << l;
            // Once a line starts with "This" the Chinese part is over, and the flag stays set for
            // all later lines.
            in_en = in_en || l.starts_with("This");
            if (!in_en) {
                zh_back += l;
                continue;
            }
            EXPECT_FALSE(l.starts_with(" ") || l.ends_with(" ")) << l;
            // A break at a space drops that space, so joining the English pieces needs one put
            // back. The Chinese pieces lost nothing and are joined as they are.
            en_back += (en_back.empty() ? "" : " ") + l;
        }
        EXPECT_EQ(zh_back, zh);
        EXPECT_EQ(en_back, en); // broken only at spaces, every word whole
    }
    FakeMeasure m;
    // The text is empty but the mode is Text, so the result is a single empty line and not the
    // message passed in.
    Preview empty;
    empty.mode = PreviewMode::Text;
    empty.needs_wrap = true;
    wrap_preview(empty, m, 640, 1, "Empty file");
    EXPECT_EQ(empty.lines, std::vector<std::string>{""}); // one empty line, as a file of a newline
}

// The line count in the title counts what the file holds: a newline ending
// the last line adds no empty line; an empty line before it stays.
TEST(PreviewGeometry, ALastNewlineStartsNoLine) {
    const std::pair<std::string, std::size_t> cases[] = {
        {"one", 1}, {"one\n", 1}, {"a\nb\n", 2}, {"a\n\n", 2}, {"\n", 1}, {"\n\n", 2},
    };
    for (const auto& [text, lines] : cases) {
        FakeMeasure m;
        Preview p;
        p.mode = PreviewMode::Text;
        p.needs_wrap = true;
        p.text = text;
        // For "a\n\n" the first newline ends "a" and the second ends an empty line, which makes
        // two. "\n" alone is one empty line that has been ended.
        wrap_preview(p, m, 640, 1, "Empty file");
        EXPECT_EQ(p.lines.size(), lines) << ::testing::PrintToString(text);
    }
}

// The title stops 12 S before the info text; the zoomed image is clipped to the panel.
TEST(PreviewGeometry, TitleAndImageClip) {
    FakeMeasure m;
    // 300 letters are wider than the room in each case below, so the title has to be cut and end
    // in an ellipsis.
    const std::string name(300, 'n');
    const struct {
        float w, s, info_w;
    } cases[] = {{640, 1, 40}, {1280, 1.5f, 60}, {640, 1, 0}};
    for (const auto& c : cases) {
        std::string t = preview_title(m, name, c.info_w, c.w, c.s);
        ASSERT_TRUE(t.ends_with("…"));
        // With W = 640, S = 1 and an info text of 40, the title must end by 640 - 16 - 40 - 12 =
        // 572. Without an info text the 12 S gap goes too, and the limit is the right margin at
        // 624.
        float right = c.info_w > 0 ? c.w - 16 * c.s - c.info_w - 12 * c.s : c.w - 16 * c.s;
        float end = 16 * c.s + m.width(t, 18 * c.s, 0.4f * c.s);
        EXPECT_LE(end, right) << c.w;
        // The lower bound catches a title cut too early: less than one font size of room may be
        // left over.
        EXPECT_GT(end, right - 18 * c.s) << c.w;
    }
    EXPECT_EQ(preview_title(m, "photo.png", 40, 640, 1), "photo.png");

    PreviewRect clip = preview_image_clip(preview_panel(1280, 720, 1.5f));
    EXPECT_FLOAT_EQ(clip.x, 15);
    EXPECT_FLOAT_EQ(clip.y, 78);
    EXPECT_FLOAT_EQ(clip.w, 1250);
    EXPECT_FLOAT_EQ(clip.h, 585);
    // With S = 1.35 the panel starts at 13.5 and is 973 wide. The clip is expected in whole
    // pixels, with the fraction dropped.
    PreviewRect odd = preview_image_clip(preview_panel(1000, 700, 0.9f * 1.5f));
    EXPECT_FLOAT_EQ(odd.x, 13);
    EXPECT_FLOAT_EQ(odd.w, std::trunc(1000 - 27.0f));
    // Zoomed to 8, the image covers more than the panel: the clip keeps it inside.
    PreviewRect panel = preview_panel(640, 480, 1);
    ImagePlacement pl = place_image(panel, 200, 100, 8, 0);
    // At zoom 8 the image is 310 * 8 = 2480 high against a panel of 390, so without a clip it
    // would cover the title and the footer.
    EXPECT_GT(pl.screen_h, panel.h);
    PreviewRect c640 = preview_image_clip(panel);
    EXPECT_GE(c640.y, 44);                // below the title's separator
    EXPECT_LE(c640.y + c640.h, 480 - 28); // above the footer
}

TEST(PreviewGeometry, ThumbStaysOnItsTrack) {
    PreviewRect panel = preview_panel(640, 480, 1);
    EXPECT_EQ(preview_text_rows(panel, 1), 19u);
    EXPECT_FALSE(preview_thumb(panel, 1, 10, 0).shown);
    // Exactly 19 lines fill the 19 rows, so there is nothing to scroll and no thumb; 20 lines
    // would be the first to need one.
    EXPECT_FALSE(preview_thumb(panel, 1, 19, 0).shown);
    ScrollThumb first = preview_thumb(panel, 1, 100, 0);
    ASSERT_TRUE(first.shown);
    EXPECT_FLOAT_EQ(first.y, 52);
    // The thumb takes the same share of the track as the visible rows take of the text: 390 * 19 /
    // 100 = 74.1.
    EXPECT_NEAR(first.h, 390.0f * 19 / 100, 1e-3);
    // 81 is 100 - 19, the first position at which the last line is visible, so the thumb touches
    // the end of the track at 52 + 390 = 442.
    ScrollThumb bottom = preview_thumb(panel, 1, 100, 81);
    EXPECT_NEAR(bottom.y + bottom.h, 52 + 390, 1e-3);
    // Past line count - rows the thumb is held at the bottom.
    for (std::size_t top : {82u, 90u, 99u}) {
        // Such positions do occur, because scrolling goes on until the last line is at the top. An
        // unclamped thumb would leave its track there.
        ScrollThumb t = preview_thumb(panel, 1, 100, top);
        EXPECT_FLOAT_EQ(t.y, bottom.y) << top;
    }
    // The share alone would be 390 * 19 / 5000, about 1.5 pixels, too thin to see.
    EXPECT_FLOAT_EQ(preview_thumb(panel, 1, 5000, 0).h, 20); // minimum height
}

TEST_F(PreviewTest, ZoomStepsAndClamps) {
    // The mode is chosen when the file opens, before its bytes are decoded, so a file that holds
    // no image still works for testing the buttons.
    write_text(dir / "p.png", "not really");
    open("p.png");
    ASSERT_EQ(st.screen, Screen::PreviewScreen);
    ASSERT_EQ(st.preview->mode, PreviewMode::Image);
    std::vector<float> zooms;
    // R2/L2 zoom (L1/R1 step through the folder's images).
    for (int i = 0; i < 8; ++i) {
        // Each press multiplies the zoom by 1.3. Seven presses give about 6.27; the eighth would
        // give 8.16 and is held at 8.
        preview_input(st, tap({Button::R2}), 0.016);
        zooms.push_back(st.preview->zoom);
    }
    EXPECT_NEAR(zooms[0], 1.3f, 1e-5);
    EXPECT_NEAR(zooms[6], std::pow(1.3f, 7), 1e-3);
    EXPECT_FLOAT_EQ(zooms[7], 8.0f);

    // In a frame with both A and X pressed, the reset wins: zoom goes back to 1 and the rotation
    // stays 0.
    preview_input(st, tap({Button::A, Button::X, Button::Left}), 0.016);
    EXPECT_FLOAT_EQ(st.preview->zoom, 1.0f);
    EXPECT_EQ(st.preview->rotation, 0u);

    // Six divisions by 1.3 give about 0.207, just above the lower limit. The seventh would give
    // 0.159 and is held at 0.2.
    for (int i = 0; i < 6; ++i)
        preview_input(st, tap({Button::L2}), 0.016);
    EXPECT_GT(st.preview->zoom, 0.2f);
    preview_input(st, tap({Button::L2}), 0.016);
    EXPECT_FLOAT_EQ(st.preview->zoom, 0.2f);

    // The reset leaves exactly 1 again, so the next step lands on 1.3 whatever limit the zoom had
    // been held at.
    preview_input(st, tap({Button::A}), 0.016);
    preview_input(st, tap({Button::R2}), 0.016);
    EXPECT_NEAR(st.preview->zoom, 1.3f, 1e-5);

    for (unsigned i = 1; i <= 5; ++i) {
        // The fourth press completes the circle at 0, and the fifth gives 1.
        preview_input(st, tap({Button::X}), 0.016);
        EXPECT_EQ(st.preview->rotation, i % 4);
    }
}

TEST_F(PreviewTest, AZoomedImagePansAndL1R1StepThroughTheFolder) {
    for (const char* n : {"a.png", "b.txt", "c.jpg", "d.png"})
        write_text(dir / n, "x");
    reload_listing(st);
    ASSERT_EQ(st.entries.size(), 4u);
    open("a.png");
    // A 200 x 100 image fits the 620 x 390 panel 620 x 310.
    auto texture = [&] {
        // Nothing uploads a texture in this test, so its size is set by hand. Panning and the
        // choice between panning and stepping depend on it, and it has to be set again for each
        // image stepped to.
        st.preview->texture_w = 200;
        st.preview->texture_h = 100;
    };
    texture();
    preview_input(st, held(Button::Right), 0.1); // fits across: nothing to pan
    EXPECT_FLOAT_EQ(st.preview->pan_x, 0);
    preview_input(st, tap({Button::R2}), 0.016);
    preview_input(st, tap({Button::R2}), 0.016); // 1.69: 1047.8 x 523.9
    // Right moves the view right, so the image left, until its edge meets the panel's.
    for (int i = 0; i < 50; ++i)
        preview_input(st, held(Button::Right), 1.0 / 60);
    // The image is 1047.8 wide, so it may move (1047.8 - 620) / 2 = 213.9 either way. Fifty frames
    // of 10 pixels would go to 500, so this checks the limit.
    EXPECT_NEAR(st.preview->pan_x, -(620 * 1.69f - 620) / 2, 0.5);
    for (int i = 0; i < 3; ++i)
        preview_input(st, held(Button::Up), 1.0 / 60);
    // The vertical limit is (523.9 - 390) / 2 = 66.95, so these 30 pixels are still free movement
    // and show the speed.
    EXPECT_NEAR(st.preview->pan_y, 30, 0.01); // 600 px/s for 3 frames
    // From +30 down to -66.95 takes about ten frames; the rest push against the limit.
    for (int i = 0; i < 60; ++i)
        preview_input(st, held(Button::Down), 1.0 / 60);
    EXPECT_NEAR(st.preview->pan_y, -(310 * 1.69f - 390) / 2, 0.5);
    // The reset clears the pan along with the zoom, otherwise the fitted image would sit off
    // centre.
    preview_input(st, tap({Button::A}), 0.016);
    EXPECT_FLOAT_EQ(st.preview->pan_x, 0);
    EXPECT_FLOAT_EQ(st.preview->pan_y, 0);

    // R1 goes to the next image, past the text; the list's cursor follows; both ends wrap.
    preview_input(st, tap({Button::R1}), 0.016);
    EXPECT_EQ(st.preview->name, "c.jpg");
    // The list cursor has to move with the preview so that closing it returns to the image last
    // shown.
    EXPECT_EQ(st.entries[st.cursor].name, "c.jpg");
    EXPECT_FLOAT_EQ(st.preview->zoom, 1.0f);
    texture();
    preview_input(st, tap({Button::Right}), 0.016); // the image fits: Right steps too
    EXPECT_EQ(st.preview->name, "d.png");
    texture();
    // From the last image, R1 wraps to the first; the L1 below wraps back the other way.
    preview_input(st, tap({Button::R1}), 0.016);
    EXPECT_EQ(st.preview->name, "a.png");
    texture();
    preview_input(st, tap({Button::L1}), 0.016);
    EXPECT_EQ(st.preview->name, "d.png");
    // A folder with one image: nothing to step to.
    EXPECT_FALSE(neighbour_image({make_entry(dir / "a.png")}, dir / "a.png", 1));
    // A path that is not in the list has no position to step from, so there is no neighbour even
    // though the list holds images.
    EXPECT_FALSE(neighbour_image(st.entries, dir / "gone.png", 1));
}

TEST_F(PreviewTest, TextScrollsByLineAndPage) {
    open_lines(10);
    for (int i = 0; i < 20; ++i)
        preview_input(st, tap({Button::Down}), 0.016);
    EXPECT_EQ(st.preview->top, 9u); // the last line at the top, no further
    preview_input(st, tap({Button::Up}), 0.016);
    EXPECT_EQ(st.preview->top, 8u);

    open_lines(100);
    // A page moves by the 18 lines that preview_page_size gives for this screen.
    preview_input(st, tap({Button::R1}), 0.016);
    EXPECT_EQ(st.preview->top, 18u);
    preview_input(st, tap({Button::Down, Button::R1}), 0.016); // the page wins
    EXPECT_EQ(st.preview->top, 36u);
    // 36 goes to 18, then 0, and the third press stays at 0. The position is unsigned, so going
    // below it would wrap to a huge number.
    preview_input(st, tap({Button::L1}), 0.016);
    preview_input(st, tap({Button::L1}), 0.016);
    preview_input(st, tap({Button::L1}), 0.016);
    EXPECT_EQ(st.preview->top, 0u);
}

TEST_F(PreviewTest, HeldDownRepeatsAfterDelay) {
    open_lines(200);
    const double dt = 0.01;
    double clock = 0;
    std::vector<double> step_times;
    std::size_t last_top = 0;
    for (int frame = 0; frame < 100; ++frame) { // one second of holding Down
        InputFrame f;
        // The first frame carries both the press and the hold, as a real button does; later frames
        // carry only the hold. The press makes the first step, the hold the repeats.
        if (frame == 0) f.press(Button::Down);
        f.hold(Button::Down);
        // No time has passed in the first frame, so the sum of the steps given equals clock and
        // the recorded times can be compared with the delays.
        preview_input(st, f, frame == 0 ? 0 : dt);
        if (st.preview->top != last_top) step_times.push_back(clock);
        last_top = st.preview->top;
        clock += dt;
    }
    ASSERT_GE(step_times.size(), 3u);
    EXPECT_NEAR(step_times[0], 0.0, 1e-9);
    // The first repeat waits 0.30 s and later ones 0.06 s. Input is only seen once a frame, so a
    // step may come up to one frame late.
    EXPECT_NEAR(step_times[1], 0.30, dt + 1e-9);
    for (std::size_t i = 2; i < step_times.size(); ++i)
        EXPECT_NEAR(step_times[i] - step_times[i - 1], 0.06, dt + 1e-9) << i;
    // 1 + the delay, then one line each 0.06 s of the remaining 0.7 s
    EXPECT_EQ(st.preview->top, step_times.size());
    // The last frame is at 0.99 s, which leaves 0.69 s after the delay: one step on the press, one
    // at the delay and about 11.5 repeats, within one.
    EXPECT_NEAR(static_cast<double>(step_times.size()), 2 + 0.69 / 0.06, 1.0);

    // Releasing stops the repeat.
    std::size_t top = st.preview->top;
    // Thirty frames are 0.3 s, time enough for five more repeats had the hold been remembered.
    for (int i = 0; i < 30; ++i)
        preview_input(st, InputFrame{}, dt);
    EXPECT_EQ(st.preview->top, top);
}

TEST_F(PreviewTest, TextReadingLimitsAndDecoding) {
    // The last multi-byte character cut at the limit.
    std::string text(kPreviewTextLimit - 1, 'a');
    // The two bytes of é straddle the limit: C3 is the last byte read and A9 falls outside. The
    // lone C3 becomes one replacement, so the result is two bytes longer than the limit.
    text += "\xC3\xA9 and more after the limit";
    write_text(dir / "cut.txt", text);
    std::string got = read_preview_text(dir / "cut.txt");
    EXPECT_EQ(got.size(), kPreviewTextLimit - 1 + kReplacement.size());
    EXPECT_TRUE(got.ends_with(kReplacement));

    write_text(dir / "long.txt", std::string(200000, 'x'));
    EXPECT_EQ(read_preview_text(dir / "long.txt").size(), kPreviewTextLimit);

    // The length is given because the text starts with a zero byte. That byte is valid and is
    // kept, while FF, FE and 80 each get a replacement of their own.
    write_text(dir / "bin.txt", std::string("\x00\xFF\xFEok\x80", 6));
    EXPECT_EQ(read_preview_text(dir / "bin.txt"),
              std::string("\0", 1) + kReplacement + kReplacement + "ok" + kReplacement);

    // A pipe behind a text name reads as nothing instead of waiting for a writer.
    ASSERT_EQ(::mkfifo((dir / "pipe.txt").c_str(), 0644), 0);
    EXPECT_EQ(read_preview_text(dir / "pipe.txt"), "");

    write_text(dir / "zh.txt", "中文\n");
    EXPECT_EQ(read_preview_text(dir / "zh.txt"), "中文\n");
}

// Closing the preview of a file that went while it was listed takes its row
// out of the list, search results included; a file still there stays.
TEST_F(PreviewTest, AVanishedFileLeavesTheListWhenItsPreviewCloses) {
    for (const char* n : {"a.txt", "b.txt", "c.txt"})
        write_text(dir / n, n);
    for (bool search : {false, true}) {
        SCOPED_TRACE(search ? "search results" : "folder");
        // The first pass deletes this file, so the second pass has to put it back before listing.
        write_text(dir / "b.txt", "b");
        reload_listing(st);
        // The search is set after the reload, so the entries just listed stand in for its results.
        if (search) st.search = "txt";
        st.cursor = 1;
        // The mark has to go with the row, or a later action on the marks would name a file that
        // is gone.
        st.marks = {dir / "b.txt"};
        open(st.entries[1].name);
        close_preview(st);
        EXPECT_EQ(st.entries.size(), 3u); // still there
        ASSERT_EQ(st.entries[1].name, "b.txt");
        ::unlink((dir / "b.txt").c_str());
        // The entry still comes from the old listing, as when a file is deleted behind the list's
        // back. The reload above is not repeated.
        open_preview(st, st.entries[1]);
        EXPECT_EQ(st.preview->message, "This file no longer exists");
        close_preview(st);
        EXPECT_EQ(st.screen, Screen::ListScreen);
        std::vector<std::string> names;
        for (const FsEntry& e : st.entries)
            names.push_back(e.name);
        EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "c.txt"}));
        EXPECT_TRUE(st.marks.empty());
        EXPECT_EQ(st.search.has_value(), search);
        // The index is unchanged, but with b.txt gone it now points at c.txt, the row that took
        // its place.
        EXPECT_EQ(st.cursor, 1u);
    }
}

TEST_F(PreviewTest, OpeningPicksTheMode) {
    write_text(dir / "empty.txt", "");
    write_text(dir / "notes.md", "# title\nbody\n");
    write_text(dir / "song.mp3", "ID3");
    write_text(dir / "photo.JPG", "x");
    ::mkdir((dir / "folder.txt").c_str(), 0755); // a folder reads as nothing
    struct Case {
        std::string name;
        PreviewMode mode;
        std::string message;
    };
    const Case cases[] = {
        {"empty.txt", PreviewMode::Message, "Empty file"},
        {"missing.txt", PreviewMode::Message, "This file no longer exists"}, // deleted while listed
        {"missing.png", PreviewMode::Message, "This file no longer exists"},
        {"notes.md", PreviewMode::Text, ""},
        {"song.mp3", PreviewMode::Message, "No preview for this type"},
        {"photo.JPG", PreviewMode::Image, ""},
    };
    for (const Case& c : cases) {
        // There is no file for the missing names, so the kind that a listing would have recorded
        // earlier is set by hand below.
        FsEntry e = make_entry(dir / c.name);
        if (c.name == "missing.txt") e.kind = FileKind::Text;
        if (c.name == "missing.png") e.kind = FileKind::Image;
        open_preview(st, e);
        ASSERT_TRUE(st.preview) << c.name;
        EXPECT_EQ(st.screen, Screen::PreviewScreen);
        EXPECT_EQ(st.preview->mode, c.mode) << c.name;
        EXPECT_EQ(st.preview->message, c.message) << c.name;
        EXPECT_EQ(st.preview->name, c.name);
        EXPECT_FLOAT_EQ(st.preview->zoom, 1.0f);
        EXPECT_EQ(st.preview->rotation, 0u);
        EXPECT_EQ(st.preview->top, 0u);
    }
    // The name ends in .txt but it is a folder. Setting the kind to Text forces the read, which
    // yields nothing and ends in the same message as an empty file.
    FsEntry folder = make_entry(dir / "folder.txt");
    folder.kind = FileKind::Text;
    open_preview(st, folder);
    EXPECT_EQ(st.preview->message, "Empty file");

    // The message is chosen in the language in use when the file is opened.
    st.lang_zh = true;
    open(std::string("empty.txt"));
    EXPECT_EQ(st.preview->message, "空文件");

    // Text waits for the wrap of the drawing side; the decoded text is kept for it.
    open("notes.md");
    EXPECT_TRUE(st.preview->needs_wrap);
    EXPECT_EQ(st.preview->text, "# title\nbody\n");
}

TEST_F(PreviewTest, ACutTextSaysHowMuchItShows) {
    // 100 000 lines of 10 bytes: the read limit holds 9830 whole lines and a part.
    std::string lines;
    // Adding 10000 and dropping the first digit pads the number to four digits: 7 becomes 10007,
    // then "0007". With "line " and the newline each line has exactly 10 bytes.
    for (int i = 0; i < 100000; ++i)
        lines += "line " + std::to_string(10000 + i % 10000).substr(1) + "\n";
    ASSERT_EQ(lines.size(), 1000000u);
    write_text(dir / "big.txt", lines);
    open("big.txt");
    ASSERT_EQ(st.preview->mode, PreviewMode::Text);
    EXPECT_TRUE(st.preview->cut);
    // The part of a line at the cut is shown too, so it counts: 9830 + 1.
    EXPECT_EQ(st.preview->lines_shown, 9831u);
    EXPECT_EQ(st.preview->lines_total, 100000u);
    EXPECT_EQ(cut_text_info(*st.preview, false), "showing the first 9831 lines of 100000");
    EXPECT_EQ(cut_text_info(*st.preview, true), "显示前 9831 行，共 100000 行");

    // Counting stops at its limit: the total is then estimated from the part counted.
    LineCount part = count_file_lines(dir / "big.txt", 5000);
    // Only the first 5000 of the 1000000 bytes were read, so the count covers a part of the file
    // and says so.
    EXPECT_FALSE(part.whole);
    EXPECT_EQ(part.bytes, 5000u);
    EXPECT_EQ(count_file_lines(dir / "big.txt").lines, 100000u);
    write_text(dir / "tail.txt", "a\nb"); // a last line without a newline counts
    LineCount tail = count_file_lines(dir / "tail.txt");
    EXPECT_TRUE(tail.whole);
    EXPECT_EQ(tail.lines, 2u);
    Preview p;
    // Fills in the counts by hand to check the wording alone: an estimated total gets the word
    // "about".
    p.lines_shown = 9831;
    p.lines_total = 7000000;
    p.total_estimated = true;
    EXPECT_EQ(cut_text_info(p, false), "showing the first 9831 lines of about 7000000");

    // A text within the limit is whole.
    write_text(dir / "small.txt", "one\ntwo\n");
    open("small.txt");
    EXPECT_FALSE(st.preview->cut);
}

TEST_F(PreviewTest, CloseFreesAndReturns) {
    FakeGpu gpu;
    open_lines(3);
    st.preview->texture = gpu.upload(RgbaImage{}).id;
    // Sets the font state by hand to something other than its empty value, so that the checks
    // after closing can see it being cleared.
    st.fonts.pixel_size = 20;
    st.fonts.codepoints = {65, 66};
    for (Button b : {Button::B, Button::Y}) {
        preview_input(st, tap({b}), 0.016);
        EXPECT_FALSE(st.preview);
        EXPECT_EQ(st.screen, Screen::ListScreen);
        EXPECT_EQ(st.fonts.pixel_size, 0);
        EXPECT_TRUE(st.fonts.codepoints.empty());
        // Closing has no access to the GPU and only drops the preview. The texture is released
        // here, in the next frame's preparation.
        prepare_frame_resources(st, gpu); // the texture no preview holds goes
        open_lines(1);
    }
    // The second preview had no texture, so exactly one release is expected over both rounds; a
    // second entry would mean that a texture was freed twice.
    EXPECT_EQ(gpu.released, std::vector<TextureId>{1});
    EXPECT_TRUE(gpu.live.empty());
}

TEST(ImageHeader, DeclaredSizes) {
    // PNG and QOI store their sizes with the highest byte first.
    auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    // The signature is followed by the length 13, the chunk name and then width and height, so
    // these lie at bytes 16 and 20.
    std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(60000) + be32(50000);
    // GIF stores the low byte first: 40 01 is 0x0140 = 320 and F0 00 is 240.
    std::string gif = std::string("GIF89a") + std::string("\x40\x01\xF0\x00", 4);
    std::string bmp(26, '\0');
    bmp[0] = 'B', bmp[1] = 'M';
    bmp[18] = 0x20, bmp[19] = 0x03;                                       // 800
    // The four bytes A8 FD FF FF are -600 as a signed number. A negative height gives the row
    // order, so the size reported is 600.
    bmp[22] = static_cast<char>(0xA8), bmp[23] = static_cast<char>(0xFD); // -600 (top-down)
    bmp[24] = static_cast<char>(0xFF), bmp[25] = static_cast<char>(0xFF);
    // A first segment of length 4 has to be skipped by its length to reach the frame header FF C0.
    // There the height comes before the width: 1F40 is 8000 and 2EE0 is 12000.
    std::string jpeg =
        std::string("\xFF\xD8\xFF\xE0\x00\x04\x00\x00\xFF\xC0\x00\x11\x08\x1F\x40\x2E\xE0", 17);
    std::string qoi = std::string("qoif") + be32(7) + be32(9) + std::string("\x04\x00", 2);
    // TGA has no signature at its start, so these bytes are taken for an image only with the
    // extension, in either letter case.
    std::string tga(18, '\0');
    tga[12] = static_cast<char>(0xFF), tga[13] = static_cast<char>(0xFF); // 65535
    tga[14] = 0x10, tga[15] = 0x27;                                       // 10000
    std::string hdr = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 480 +X 640\n";
    struct Case {
        std::string name, bytes;
        std::optional<Size2> size;
        std::string ext = "";
    };
    // The PNG cut at 20 bytes still holds its width but not its height, and the JPEG cut at 12
    // ends just before its size. Both must give no size instead of reading past the end.
    const Case cases[] = {
        {"png", png, Size2{60000, 50000}},
        {"gif", gif, Size2{320, 240}},
        {"bmp", bmp, Size2{800, 600}},
        {"jpeg", jpeg, Size2{12000, 8000}},
        {"qoi", qoi, Size2{7, 9}},
        {"tga", tga, Size2{65535, 10000}, ".TGA"},
        {"tga bytes without the extension", tga, std::nullopt},
        {"hdr", hdr, Size2{640, 480}},
        {"hdr without size", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n", std::nullopt},
        {"truncated png", png.substr(0, 20), std::nullopt},
        {"truncated jpeg", jpeg.substr(0, 12), std::nullopt},
        {"text", "hello world, no image here", std::nullopt},
        {"empty", "", std::nullopt},
        {"zero width png", std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" + be32(0) + be32(5),
         std::nullopt},
    };
    for (const Case& c : cases) {
        auto got = image_header_size(c.bytes, c.ext);
        // Stops at a mismatch, because the lines below read c.size whenever got has a value.
        ASSERT_EQ(got.has_value(), c.size.has_value()) << c.name;
        if (got) {
            EXPECT_EQ(got->w, c.size->w) << c.name;
            EXPECT_EQ(got->h, c.size->h) << c.name;
        }
    }
}
