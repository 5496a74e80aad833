// The image decoder module and the frame's resource step on a fake GPU host.
#include "fake_gpu.h"
#include "testutil.h"
#include "ui/preview.h"
#include "ui/resources.h"

#include <gtest/gtest.h>
#include <png.h>

namespace {
// An RGB PNG of w x h whose pixel (x, y) is (x, y, 7), written with libpng.
std::string make_png(int w, int h, bool interlaced = false) {
    // The PNG is built wholly in memory, so the size and layout of each test image are known
    // exactly and no image files need to be stored beside the tests.
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng hands over its output in chunks. The callback finds the string through the io pointer
    // (&out) and appends each chunk, so `out` has to outlive the write. The null flush callback is
    // fine because nothing is buffered outside the string.
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep d, png_size_t n) {
            static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(d), n);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The rows get their full size here and are never resized later. The pointers collected in
    // `ptrs` point into them and must stay valid until png_write_png has run.
    std::vector<std::vector<png_byte>> rows(static_cast<std::size_t>(h), std::vector<png_byte>(w * 3u));
    std::vector<png_bytep> ptrs;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The cast keeps the low eight bits, so in an image wider than 256 pixels the red
            // value starts again: x = 256 is stored as 0, x = 299 as 43.
            rows[y][3 * x] = static_cast<png_byte>(x);
            rows[y][3 * x + 1] = static_cast<png_byte>(y);
            rows[y][3 * x + 2] = 7;
        }
        ptrs.push_back(rows[y].data());
    }
    png_set_rows(png, info, ptrs.data());
    // This one call writes the header, the rows set above and the end chunk. For an Adam7 image
    // libpng splits the rows into passes itself, so the caller prepares them the same way.
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}
} // namespace

TEST(ImageDecode, KindsSizesAndRefusals) {
    struct Case {
        std::string name;
        std::string bytes;
        std::string_view ext;
        int max_side;
        DecodeStatus status;
        int w, h; // decoded size
    };
    // Starts as a valid 2 x 2 file. Width and height sit at offset 16, after the 8-byte signature,
    // the 4-byte chunk length and the 4-byte "IHDR". They are big-endian, and 0x4e20 is 20000. The
    // replacement string needs its explicit length because it contains zero bytes.
    std::string huge = make_png(2, 2);
    // IHDR claims 20000 x 20000: refused from the header, before any decoding.
    huge.replace(16, 8, std::string("\x00\x00\x4e\x20\x00\x00\x4e\x20", 8));
    // The shrunk case halves down to the side limit with its shape kept: 200 x 100 at a limit of
    // 50 gives 50 x 25. Unsupported is expected for formats this decoder leaves to others, Failed
    // for data it cannot read.
    const Case cases[] = {
        {"png", make_png(40, 30), ".png", 4096, DecodeStatus::Decoded, 40, 30},
        {"png shrunk", make_png(200, 100), ".png", 50, DecodeStatus::Decoded, 50, 25},
        {"interlaced png", make_png(8, 8, true), ".png", 4096, DecodeStatus::Unsupported, 0, 0},
        {"png cut", make_png(40, 30).substr(0, 60), ".png", 4096, DecodeStatus::Failed, 0, 0},
        {"png too large", huge, ".png", 4096, DecodeStatus::Failed, 0, 0},
        {"empty", "", ".png", 4096, DecodeStatus::Failed, 0, 0},
        {"jpeg noise", "\xff\xd8\xff\xe0 noise", ".jpg", 4096, DecodeStatus::Failed, 0, 0},
        {"webp noise", "RIFF\x10\0\0\0WEBPVP8 noise", ".webp", 4096, DecodeStatus::Failed, 0, 0},
        {"not webp, webp name", "plain text", ".webp", 4096, DecodeStatus::Failed, 0, 0},
        {"gif", "GIF89a\x02\0\x02\0", ".gif", 4096, DecodeStatus::Unsupported, 0, 0},
    };
    for (const Case& c : cases) {
        DecodedImage d = decode_image(c.bytes, c.ext, c.max_side);
        EXPECT_EQ(d.status, c.status) << c.name;
        if (c.status != DecodeStatus::Decoded) continue;
        EXPECT_EQ(d.image.width, c.w) << c.name;
        EXPECT_EQ(d.image.height, c.h) << c.name;
        // file_w is the width in the file, not the decoded one, so the shrunk image still reports
        // 200 although it is 50 pixels wide.
        EXPECT_EQ(d.file_w, c.name == "png" ? 40 : 200) << c.name;
    }
    DecodedImage d = decode_image(make_png(40, 30), ".png", 4096);
    ASSERT_EQ(d.status, DecodeStatus::Decoded);
    // Four bytes per pixel, row by row: (5 * 40 + 9) * 4 = 836. The source has no alpha channel,
    // so the decoder has to fill in 255.
    const std::uint8_t* px = d.image.pixels.get() + (5 * 40 + 9) * 4; // pixel (9, 5)
    EXPECT_EQ((std::vector<int>{px[0], px[1], px[2], px[3]}), (std::vector<int>{9, 5, 7, 255}));
}

TEST(FrameResources, PreviewImageUploadedOnceAndReleased) {
    TempDir dir;
    write_text(dir / "wide.png", make_png(300, 200));
    write_text(dir / "broken.png", "\x89PNG\r\n\x1a\nbroken");
    AppState st;
    st.lang_zh = false;
    update_screen_metrics(st, 640, 480);
    FakeGpu gpu;
    // A small limit forces the 300 x 200 image to be shrunk before it reaches the host.
    gpu.max_side = 64;
    struct Case {
        std::string file;
        bool fail_upload;
        PreviewMode mode;
    };
    for (const Case& c :
         {Case{"wide.png", false, PreviewMode::Image}, Case{"broken.png", false, PreviewMode::Message},
          Case{"missing.png", false, PreviewMode::Message}, Case{"wide.png", true, PreviewMode::Message}}) {
        gpu.fail_upload = c.fail_upload;
        // The upload records are cleared for each case but `live` is kept, so a texture from the
        // case before must be released by the frame step and not by the test.
        gpu.uploads.clear();
        Preview p;
        p.path = dir / c.file;
        p.mode = PreviewMode::Image;
        p.needs_image = true;
        st.preview = std::move(p);
        prepare_frame_resources(st, gpu);
        prepare_frame_resources(st, gpu); // a second frame does no more work
        EXPECT_FALSE(st.preview->needs_image) << c.file;
        EXPECT_EQ(st.preview->mode, c.mode) << c.file;
        // FakeGpu records the size before it looks at fail_upload, so a failed upload counts as
        // one too. Two would mean that the second frame tried again.
        bool decoded = c.file == "wide.png";
        EXPECT_EQ(gpu.uploads.size(), decoded ? 1u : 0u) << c.file;
        if (c.mode == PreviewMode::Image) {
            EXPECT_EQ(gpu.uploads[0], (std::pair<int, int>{64, 43})); // fitted before upload
            // The long side becomes 64 and the other 200 * 64 / 300 = 42.67, rounded to 43.
            // image_w below keeps the width of the file.
            EXPECT_EQ(st.preview->image_w, 300);
            EXPECT_NE(st.preview->texture, 0u);
            EXPECT_EQ(gpu.live, std::set<TextureId>{st.preview->texture});
        } else {
            EXPECT_EQ(st.preview->message, "Cannot read this image") << c.file;
            EXPECT_TRUE(gpu.live.empty()) << c.file; // the previous preview's texture went
        }
    }
}

TEST(FrameResources, TextWrappedWithTheHostMeasure) {
    AppState st;
    st.lang_zh = false;
    update_screen_metrics(st, 640, 480);
    FakeGpu gpu;
    Preview p;
    p.mode = PreviewMode::Text;
    p.needs_wrap = true;
    p.text = std::string(200, 'a') + "\nshort";
    st.preview = std::move(p);
    prepare_frame_resources(st, gpu);
    EXPECT_FALSE(st.preview->needs_wrap);
    EXPECT_TRUE(st.preview->text.empty());
    // The long line gives at least two lines and "short" one more. The limit of 560 is the screen
    // width of 640 less 80 at scale 1.
    ASSERT_GE(st.preview->lines.size(), 3u); // 200 half-width letters take two lines of 560 px
    for (const std::string& l : st.preview->lines)
        EXPECT_LE(gpu.m.width(l, 18, 0), 560);
    EXPECT_EQ(st.preview->lines.back(), "short");
    EXPECT_GE(gpu.font_loads, 1);
}
