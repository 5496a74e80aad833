// The image decoder module and the frame's resource step on a fake GPU host.
#include "app/resources.h"
#include "fake_gpu.h"
#include "testutil.h"
#include "ui/preview.h"

#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>

#include <filesystem>

// Under ASan, an allocation the size of what a refused header claims aborts
// the run instead of returning memory the system might not have.
#include "sanitizers.h"
#ifdef VEK_ASAN
// Builds small images in memory, either with the real encoders or as hand-written header bytes,
// and checks what the decoder makes of them: status, the file's own size, output size and pixels.
// Most decoder tests are tables of cases sent through decode_image, with adopt_loaded covering
// pixels that some other loader produced. The FrameResources tests go one level up: they put a
// Preview in an AppState, call prepare_frame_resources with a FakeGpu, and read the result from
// both. Expected pixels come from the same formula that painted the input, so encoder and
// expectation must change together.
extern "C" const char* __asan_default_options() {
    // A 20000 x 20000 RGBA image would take 1,600,000,000 bytes, far over this limit, so decoding
    // a refused file by mistake stops the run.
    return "max_allocation_size_mb=512";
}
#endif

namespace {
// Pixel (x, y) of the test images: (x, y, 7) or, `mixed`, values that differ
// between neighbours in every channel.
void test_pixel(int x, int y, bool mixed, std::uint8_t* rgb) {
    // The casts keep the low 8 bits, so wide images repeat: unmixed, column 299 has red 299 - 256
    // = 43.
    rgb[0] = static_cast<std::uint8_t>(mixed ? x * 37 + y * 11 : x);
    rgb[1] = static_cast<std::uint8_t>(mixed ? x * y + 3 * y : y);
    rgb[2] = static_cast<std::uint8_t>(mixed ? (x ^ y) * 29 + 5 : 7);
}

// An RGB PNG of w x h with the test pixels, written with libpng.
std::string make_png(int w, int h, bool interlaced = false, bool mixed = false) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep d, png_size_t n) {
            // libpng hands over the file in pieces of varying size, so each call appends to the
            // string registered as the io pointer.
            static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(d), n);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<std::vector<png_byte>> rows(static_cast<std::size_t>(h), std::vector<png_byte>(w * 3u));
    // These pointers lead into the buffers of rows, so rows must keep its size and stay alive
    // until png_write_png has run.
    std::vector<png_bytep> ptrs;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            test_pixel(x, y, mixed, &rows[y][3 * static_cast<std::size_t>(x)]);
        ptrs.push_back(rows[y].data());
    }
    png_set_rows(png, info, ptrs.data());
    // Writes header, pixels and end chunk in one call from the rows set in info. The pixels are
    // always given in full; for an interlaced image libpng splits them into passes itself.
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// An RGB JPEG of w x h with the test pixels, written with libjpeg.
std::string make_jpeg(int w, int h, bool progressive) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The error manager has to be in place before jpeg_create_compress, which may already report
    // through it.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buf, &size);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first; the progressive scan script
    // comes after, because setting defaults clears it.
    jpeg_set_defaults(&c);
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * 3);
    // jpeg_write_scanlines advances next_scanline, so it serves as both the loop counter and the y
    // of the row being painted.
    while (c.next_scanline < c.image_height) {
        for (int x = 0; x < w; ++x)
            test_pixel(x, static_cast<int>(c.next_scanline), false, &row[3 * static_cast<std::size_t>(x)]);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    // Flushes the last bytes and sets buf and size to their final values; neither may be read
    // before this.
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::string out(reinterpret_cast<char*>(buf), size);
    // jpeg_mem_dest allocates its buffer with malloc and leaves it to the caller, hence free after
    // the copy.
    std::free(buf);
    return out;
}

// A lossless WebP of w x h with the (mixed) test pixels and alpha 200.
std::string make_webp(int w, int h) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
            test_pixel(x, y, true, p);
            // test_pixel writes three bytes only, so alpha is set here. A value other than 255
            // shows whether a decoder really carries alpha through.
            p[3] = 200;
        }
    std::uint8_t* out = nullptr;
    // The stride is in bytes, w * 4. Lossless coding keeps these pixels exact, and the library
    // allocates out, so it goes back through WebPFree.
    std::size_t n = WebPEncodeLosslessRGBA(px.data(), w, h, w * 4, &out);
    std::string s(reinterpret_cast<char*>(out), n);
    WebPFree(out);
    return s;
}

// Most significant byte first, as PNG, QOI and PSD store sizes: 300 gives 00 00 01 2C. The brace
// list keeps zero bytes, which a C string would end at.
std::string be32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}
std::string be16(std::uint32_t v) {
    return {static_cast<char>(v >> 8), static_cast<char>(v)};
}
// Least significant byte first: 300 gives 2C 01. Higher bits are dropped, which lets le32 pass its
// value unmasked for the low half.
std::string le16(std::uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8)};
}
std::string le32(std::uint32_t v) {
    return le16(v) + le16(v >> 16);
}

// A QOI header, the ops and the end marker.
std::string make_qoi(std::uint32_t w, std::uint32_t h, int channels, const std::string& ops) {
    // The channels are written as a raw byte, not a digit, followed by a zero colour space byte.
    // The end marker is seven zero bytes and a one.
    return "qoif" + be32(w) + be32(h) + static_cast<char>(channels) + '\0' + ops + std::string(7, '\0') +
           '\1';
}
// A Radiance HDR header for w x h, then the scanline bytes.
std::string make_hdr(long w, long h, const std::string& scanlines) {
    // The size line names the height first, and -Y with +X means rows run top to bottom and pixels
    // left to right.
    return "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(h) + " +X " + std::to_string(w) +
           "\n" + scanlines;
}
// Headers (and no pixels) of the kinds the platform loader reads.
std::string bmp_header(std::int32_t w, std::int32_t h) {
    // A 14-byte file header and a 40-byte info header, 54 bytes in all, which is also the pixel
    // offset. Width is at offset 18 and height at 22; a negative height, meaning top-down rows,
    // keeps its two's complement bits through the cast.
    return "BM" + le32(0) + le32(0) + le32(54) + le32(40) + le32(static_cast<std::uint32_t>(w)) +
           le32(static_cast<std::uint32_t>(h)) + le16(1) + le16(24) + std::string(24, '\0');
}
std::string gif_header(int w, int h) {
    return "GIF89a" + le16(static_cast<std::uint32_t>(w)) + le16(static_cast<std::uint32_t>(h)) +
           std::string(3, '\0');
}
// PSD stores the height before the width, so the arguments are written in swapped order. The rest
// says version 1, three channels, 8 bits each, RGB mode.
std::string psd_header(std::uint32_t w, std::uint32_t h) {
    return "8BPS" + be16(1) + std::string(6, '\0') + be16(3) + be32(h) + be32(w) + be16(8) + be16(3);
}
// TGA has no signature to recognise it by. Byte 2 is the type (2, uncompressed true colour), the
// size sits at offsets 12 and 14, and 0x18 is 24 bits a pixel; the header's 18 bytes are followed
// by filler.
std::string tga_header(int w, int h) {
    return std::string(2, '\0') + '\2' + std::string(9, '\0') + le16(static_cast<std::uint32_t>(w)) +
           le16(static_cast<std::uint32_t>(h)) + '\x18' + '\0' + std::string(30, '\x10');
}

// The RGBA pixel at (x, y).
std::vector<int> pixel_at(const RgbaImage& img, int x, int y) {
    // Rows are packed without padding, so pixel (9, 5) of a 40-wide image starts at byte (5 * 40 +
    // 9) * 4 = 836.
    const std::uint8_t* p = img.pixels.get() + (static_cast<std::size_t>(y) * img.width + x) * 4;
    // Ints rather than bytes, so a failed comparison prints numbers and not characters.
    return {p[0], p[1], p[2], p[3]};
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
    // Width and height start at byte 16, after the 8-byte signature, the chunk length and the name
    // IHDR. Overwriting them leaves the chunk's checksum stale, so the TooLarge expected below
    // also means that the size verdict wins over a checksum error.
    std::string huge = make_png(2, 2);
    // IHDR claims 20000 x 20000: refused from the header, before any decoding.
    huge.replace(16, 8, std::string("\x00\x00\x4e\x20\x00\x00\x4e\x20", 8));
    // Shrinking keeps the aspect ratio: 200 x 100 with a longest side of 50 becomes 50 x 25. The
    // cut PNG keeps its whole 33-byte header but loses most of what follows, so it fails in the
    // pixel data.
    const Case cases[] = {
        {"png", make_png(40, 30), ".png", 4096, DecodeStatus::Decoded, 40, 30},
        {"png shrunk", make_png(200, 100), ".png", 50, DecodeStatus::Decoded, 50, 25},
        {"interlaced png", make_png(8, 8, true), ".png", 4096, DecodeStatus::Decoded, 8, 8},
        {"png cut", make_png(40, 30).substr(0, 60), ".png", 4096, DecodeStatus::Failed, 0, 0},
        {"png too large", huge, ".png", 4096, DecodeStatus::TooLarge, 0, 0},
        {"empty", "", ".png", 4096, DecodeStatus::Failed, 0, 0},
        {"jpeg noise", "\xff\xd8\xff\xe0 noise", ".jpg", 4096, DecodeStatus::Failed, 0, 0},
        {"webp noise", "RIFF\x10\0\0\0WEBPVP8 noise", ".webp", 4096, DecodeStatus::Failed, 0, 0},
        {"not webp, webp name", "plain text", ".webp", 4096, DecodeStatus::Failed, 0, 0},
        {"gif", gif_header(2, 2), ".gif", 4096, DecodeStatus::Unsupported, 0, 0},
    };
    for (const Case& c : cases) {
        DecodedImage d = decode_image(c.bytes, c.ext, c.max_side);
        EXPECT_EQ(d.status, c.status) << c.name;
        if (c.status != DecodeStatus::Decoded) continue;
        EXPECT_EQ(d.image.width, c.w) << c.name;
        EXPECT_EQ(d.image.height, c.h) << c.name;
        // file_w is the width in the file, not of the output: the shrunk PNG still reports 200
        // although its image is 50 wide.
        EXPECT_EQ(d.file_w, c.name == "png" ? 40 : c.name == "png shrunk" ? 200 : 8) << c.name;
    }
    DecodedImage d = decode_image(make_png(40, 30), ".png", 4096);
    ASSERT_EQ(d.status, DecodeStatus::Decoded);
    const std::uint8_t* px = d.image.pixels.get() + (5 * 40 + 9) * 4; // pixel (9, 5)
    EXPECT_EQ((std::vector<int>{px[0], px[1], px[2], px[3]}), (std::vector<int>{9, 5, 7, 255}));
}

TEST(ImageDecode, HugeHeadersRefusedBeforeDecoding) {
    // A progressive JPEG keeps every coefficient of the full-size image, whatever the output scale.
    std::string prog = make_jpeg(16, 16, true);
    // FF C2 is the marker of a progressive frame header. Two length bytes and one precision byte
    // follow it, so height and width start 5 bytes on.
    std::size_t sof = prog.find("\xff\xc2");
    ASSERT_NE(sof, std::string::npos);
    prog.replace(sof + 5, 4, be16(65000) + be16(65000));
    // A lossless WebP keeps the whole image as it decodes.
    std::string vp8l = std::string("\x2f", 1) + le32(16382u | (16382u << 14));
    // The payload is the 5 header bytes and 16 of filler, 21 in all; the outer size adds 12 for
    // WEBP, the chunk name and the chunk size, giving 33. The header stores each side less one in
    // 14 bits, so 16382 means 16383, the largest possible.
    std::string webp = "RIFF" + le32(static_cast<std::uint32_t>(12 + vp8l.size() + 16)) + "WEBPVP8L" +
                       le32(static_cast<std::uint32_t>(vp8l.size() + 16)) + vp8l + std::string(16, '\0');
    std::string png = make_png(2, 2);
    png.replace(16, 8, be32(60000) + be32(60000));
    // 33 bytes are the signature (8) and the complete IHDR chunk (25), so this file has no pixel
    // data at all.
    std::string interlaced = make_png(2, 2, true).substr(0, 33);
    interlaced.replace(16, 8, be32(10000) + be32(12000));
    // The 12-byte header of this kind has 16-bit sides, so 65535 is its largest; the pixel offset
    // is 14 + 12 = 26.
    std::string bmp_os2 = "BM" + le32(0) + le32(0) + le32(26) + le32(12) + le16(65535) + le16(65535) +
                          le16(1) + le16(24) + std::string(16, '\0');
    struct Case {
        std::string name, bytes;
        std::string_view ext;
        int max_side;
        int w, h; // the claimed size
    };
    const Case cases[] = {
        {"png", png, ".png", 4096, 60000, 60000},
        // Shrunk on the way, 10000 x 12000 fits; at its own size its sums do not.
        {"interlaced png, whole", interlaced, ".png", 10000, 10000, 12000},
        {"progressive jpeg", prog, ".jpg", 4096, 65000, 65000},
        {"lossless webp", webp, ".webp", 4096, 16383, 16383},
        {"qoi", make_qoi(20000, 20000, 4, ""), ".qoi", 4096, 20000, 20000},
        {"hdr", make_hdr(30000, 30000, ""), ".hdr", 4096, 30000, 30000},
        // Under the pixel cap, over the budget at what the loader holds a pixel.
        {"bmp", bmp_header(8000, -8000), ".bmp", 4096, 8000, 8000},
        {"bmp, oldest header", bmp_os2, ".bmp", 4096, 65535, 65535},
        {"gif", gif_header(6000, 6000), ".gif", 4096, 6000, 6000},
        {"psd", psd_header(8000, 8000), ".psd", 4096, 8000, 8000},
        {"tga", tga_header(9000, 9000), ".tga", 4096, 9000, 9000},
    };
    for (const Case& c : cases) {
        DecodedImage d = decode_image(c.bytes, c.ext, c.max_side);
        EXPECT_EQ(d.status, DecodeStatus::TooLarge) << c.name;
        // A refusal still reports the claimed size. For the top-down BMP that is the absolute
        // height, 8000 for a stored -8000.
        EXPECT_EQ(d.file_w, c.w) << c.name;
        EXPECT_EQ(d.file_h, c.h) << c.name;
        EXPECT_FALSE(d.image.pixels) << c.name;
    }
}

TEST(ImageDecode, BudgetCountsDecodedBytes) {
    // 300 x 200: 240 000 bytes of output, more with the rows and the libraries' tables.
    std::string qoi_ops;
    // One run op covers at most 62 pixels and stores the length less one in its low six bits; the
    // codes for 63 and 64 are taken by the RGB and RGBA ops. 60,000 pixels make 967 full runs and
    // one of 46, stored as 0xC0 | 45.
    for (int left = 300 * 200; left > 0; left -= 62)
        qoi_ops += static_cast<char>(0xC0 | (std::min(left, 62) - 1));
    std::string hdr_rows;
    for (int y = 0; y < 200; ++y) {
        // Marks a run-length coded row and repeats its width. The four components follow one after
        // another, each with its own runs, not pixel by pixel.
        hdr_rows += std::string("\x02\x02", 2) + be16(300);
        for (int c = 0; c < 4; ++c)
            hdr_rows += std::string("\xff\x40\xff\x40\xae\x40", 6); // runs of 127, 127 and 46
    }
    struct Case {
        std::string name, bytes;
        // JPEG, WebP, QOI and HDR data keep this .png default on purpose: they must be recognised
        // by content. TGA needs its own name.
        std::string_view ext = ".png";
    };
    const Case cases[] = {
        {"png", make_png(300, 200)},           {"interlaced png", make_png(300, 200, true)},
        {"jpeg", make_jpeg(300, 200, false)},  {"progressive jpeg", make_jpeg(300, 200, true)},
        {"webp", make_webp(300, 200)},         {"qoi", make_qoi(300, 200, 3, qoi_ops)},
        {"hdr", make_hdr(300, 200, hdr_rows)}, {"bmp", bmp_header(300, 200), ".bmp"},
        {"tga", tga_header(300, 200), ".tga"},
    };
    for (const Case& c : cases) {
        // 200,000 bytes cannot hold even the 240,000 of output, so each kind must refuse,
        // including those left to the platform loader.
        DecodedImage small = decode_image(c.bytes, c.ext, 4096, 200'000);
        EXPECT_EQ(small.status, DecodeStatus::TooLarge) << c.name;
        DecodedImage d = decode_image(c.bytes, c.ext, 4096, 8u << 20);
        // This module only reads the header of these two kinds, so within budget the answer is
        // Unsupported, with the size already known.
        bool loader = c.ext == ".bmp" || c.ext == ".tga";
        EXPECT_EQ(d.status, loader ? DecodeStatus::Unsupported : DecodeStatus::Decoded) << c.name;
        EXPECT_EQ(d.file_w, 300) << c.name;
        EXPECT_EQ(d.file_h, 200) << c.name;
        if (!loader) {
            // The last pixel, to show that decoding reached the end of the image. Only the WebP
            // was written with alpha.
            EXPECT_EQ(pixel_at(d.image, 299, 199)[3], c.name == "webp" ? 200 : 255) << c.name;
        }
    }
    // A lossless WebP's alpha is part of its one ARGB image: 600 x 600 takes
    // 1.4 MB of it, 1.4 MB of output and the library's rows.
    DecodedImage alpha = decode_image(make_webp(600, 600), ".webp", 4096, 5'500'000);
    // Two images of 1,440,000 bytes leave 2,620,000 of the budget for the library's own memory;
    // charging the alpha as an extra plane could use that up.
    EXPECT_EQ(alpha.status, DecodeStatus::Decoded);
}

TEST(ImageDecode, InterlacedPngMatchesThePlainOne) {
    // Odd sizes leave some of the seven passes empty; the shrunk ones average
    // unequal spans, and 700 x 400 into 3 x 2 needs wide sums.
    struct Case {
        int w, h, max_side;
    };
    // A 1 x 1 image has pixels in the first pass only, and 9 x 1 leaves passes 3, 5 and 7 empty.
    // At 3 x 2 each output pixel averages about 46,667 source pixels, a sum near 11.9 million per
    // channel, far beyond 16 bits.
    for (Case c : {Case{1, 1, 64}, Case{3, 5, 64}, Case{9, 1, 64}, Case{37, 23, 64}, Case{37, 23, 10},
                   Case{64, 48, 17}, Case{700, 400, 3}}) {
        std::string at =
            std::to_string(c.w) + "x" + std::to_string(c.h) + " to " + std::to_string(c.max_side);
        // The mixed pattern matters here: in a smooth gradient, a pixel put one place off could go
        // unnoticed.
        DecodedImage plain = decode_image(make_png(c.w, c.h, false, true), ".png", c.max_side);
        DecodedImage inter = decode_image(make_png(c.w, c.h, true, true), ".png", c.max_side);
        ASSERT_EQ(plain.status, DecodeStatus::Decoded) << at;
        ASSERT_EQ(inter.status, DecodeStatus::Decoded) << at;
        // Equal sizes are asserted before the comparison because n comes from the plain image and
        // is used to read both buffers.
        ASSERT_EQ(inter.image.width, plain.image.width) << at;
        ASSERT_EQ(inter.image.height, plain.image.height) << at;
        EXPECT_EQ(inter.file_w, c.w) << at;
        std::size_t n = static_cast<std::size_t>(plain.image.width) * plain.image.height * 4;
        EXPECT_EQ(std::vector<std::uint8_t>(inter.image.pixels.get(), inter.image.pixels.get() + n),
                  std::vector<std::uint8_t>(plain.image.pixels.get(), plain.image.pixels.get() + n))
            << at;
    }
    // At its own size, pixel for pixel the test pattern.
    DecodedImage d = decode_image(make_png(37, 23, true, true), ".png", 64);
    // Comparing the two decodes cannot catch an error they share, so this checks against the
    // source formula: (30, 17) gives (17, 49, 184) after wrapping to 8 bits.
    std::uint8_t want[3];
    test_pixel(30, 17, true, want);
    EXPECT_EQ(pixel_at(d.image, 30, 17), (std::vector<int>{want[0], want[1], want[2], 255}));
}

TEST(ImageDecode, QoiAndHdrPixels) {
    // QOI ops: RGBA, DIFF (+1, -1, 0), LUMA (dg +5, dr +7, db +3), INDEX of the
    // first pixel, RGB (alpha kept), RUN of 2, then the ops run out.
    std::string ops = std::string("\xff\x0a\x14\x1e\x28", 5) + "\x76" + "\xa5\xa6" + "\x0c" +
                      std::string("\xfe\xc8\x64\x32", 4) + "\xc1";
    // The INDEX op's slot follows from the first pixel: (10*3 + 20*5 + 30*7 + 40*11) mod 64 = 780
    // mod 64 = 12, the 0x0c above. The eighth pixel has no op and repeats the last colour; the end
    // marker's zeros must not be read as INDEX ops, which would change it.
    const std::vector<std::vector<int>> want = {{10, 20, 30, 40},   {11, 19, 30, 40},   {18, 24, 33, 40},
                                                {10, 20, 30, 40},   {200, 100, 50, 40}, {200, 100, 50, 40},
                                                {200, 100, 50, 40}, {200, 100, 50, 40}};
    for (int channels : {4, 3}) {
        DecodedImage d = decode_image(make_qoi(4, 2, channels, ops), ".qoi", 64);
        ASSERT_EQ(d.status, DecodeStatus::Decoded) << channels;
        ASSERT_EQ(d.image.width, 4);
        for (int i = 0; i < 8; ++i) {
            std::vector<int> px = want[static_cast<std::size_t>(i)];
            // With three channels the output is opaque, while the ops still track alpha 40;
            // otherwise the INDEX lookup would miss its slot.
            if (channels == 3) px[3] = 255;
            EXPECT_EQ(pixel_at(d.image, i % 4, i / 4), px) << channels << " channels, pixel " << i;
        }
    }
    // HDR: mantissa x 2^(exponent - 136), gamma 1/2.2; 1.0 is 255, 0.5 is 186.
    std::string flat = std::string("\x80\x40\x00\x81", 4) + std::string("\x40\x80\x20\x81", 4) +
                       std::string("\xff\xff\xff\x00", 4) + std::string("\xff\x80\x00\x85", 4);
    DecodedImage f = decode_image(make_hdr(2, 2, flat), ".hdr", 64);
    ASSERT_EQ(f.status, DecodeStatus::Decoded);
    // Exponent 0x81 is 129, a scale of 1/128: 0x80 becomes 1.0 and 0x40 becomes 0.5. The next
    // pixel's 0x20 is 0.25, which gamma turns into 136. Rows this narrow cannot be run-length
    // coded, so the pixels are stored plainly.
    EXPECT_EQ(pixel_at(f.image, 0, 0), (std::vector<int>{255, 186, 0, 255}));
    EXPECT_EQ(pixel_at(f.image, 1, 0), (std::vector<int>{186, 255, 136, 255}));
    EXPECT_EQ(pixel_at(f.image, 0, 1), (std::vector<int>{0, 0, 0, 255}));     // exponent 0 is black
    EXPECT_EQ(pixel_at(f.image, 1, 1), (std::vector<int>{255, 255, 0, 255})); // over 1.0 is clamped
    // Run-length coded scanline of 8: R a run of 0x80, G literals, B a run of 0, E a run of 0x81.
    std::string coded = std::string("\x02\x02\x00\x08", 4) + std::string("\x88\x80", 2) + "\x08" +
                        std::string("\x40\x80\x40\x80\x40\x80\x40\x80", 8) + std::string("\x88\x00", 2) +
                        std::string("\x88\x81", 2);
    DecodedImage r = decode_image(make_hdr(8, 1, coded), ".hdr", 64);
    ASSERT_EQ(r.status, DecodeStatus::Decoded);
    // The green literals alternate 0x40 and 0x80, so neighbouring pixels 6 and 7 differ only in
    // green, 186 against 255. A count byte of 0x88 is a run of 8, while 0x08 is 8 literals.
    EXPECT_EQ(pixel_at(r.image, 6, 0), (std::vector<int>{255, 186, 0, 255}));
    EXPECT_EQ(pixel_at(r.image, 7, 0), (std::vector<int>{255, 255, 0, 255}));
    // Broken files fail: cut scanlines, a run past the row, no size line, an unknown format.
    for (const std::string& bad :
         {make_hdr(2, 2, flat.substr(0, 12)), make_hdr(8, 1, coded.substr(0, 10)),
          make_hdr(8, 1, std::string("\x02\x02\x00\x08\x89\x80", 6) + coded.substr(6)),
          std::string("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n"),
          std::string("#?RADIANCE\nFORMAT=32-bit_rle_xyze\n\n-Y 1 +X 1\n") + flat.substr(0, 4),
          make_qoi(4, 2, 5, ops)})
        EXPECT_EQ(decode_image(bad, ".hdr", 64).status, DecodeStatus::Failed);
}

TEST(ImageDecode, LoaderKindsByContent) {
    struct Case {
        std::string name, bytes;
        std::string_view ext;
        DecodeStatus status;
        std::string_view loader_ext;
    };
    std::string bad_bmp = bmp_header(20, 20);
    // Offset 14 holds the low byte of the info header size, turning 40 into 41.
    bad_bmp[14] = 41; // no such header size
    std::string jpeg_like = tga_header(20, 20);
    // Overwrites the fields TGA is judged by, the type byte included, so the .tga name alone must
    // not send this data to the loader.
    jpeg_like.replace(0, 3, "\xff\xff\xd8");
    // Content beats the name where a signature exists, and loader_ext then carries the kind found,
    // not the file's extension. TGA counts only under its own name, so the same bytes named .png
    // fail.
    const Case cases[] = {
        {"gif named png", gif_header(20, 10), ".png", DecodeStatus::Unsupported, ".gif"},
        {"bmp named tga", bmp_header(20, 10), ".tga", DecodeStatus::Unsupported, ".bmp"},
        {"psd", psd_header(20, 10), ".psd", DecodeStatus::Unsupported, ".psd"},
        {"tga", tga_header(20, 10), ".tga", DecodeStatus::Unsupported, ".tga"},
        {"tga named png", tga_header(20, 10), ".png", DecodeStatus::Failed, ""},
        {"bmp with an unknown header", bad_bmp, ".bmp", DecodeStatus::Failed, ""},
        {"jpeg marker after fill bytes, tga name", jpeg_like, ".tga", DecodeStatus::Failed, ""},
    };
    for (const Case& c : cases) {
        DecodedImage d = decode_image(c.bytes, c.ext, 64);
        EXPECT_EQ(d.status, c.status) << c.name;
        EXPECT_EQ(d.loader_ext, c.loader_ext) << c.name;
        if (c.status == DecodeStatus::Unsupported) {
            EXPECT_EQ(d.file_w, 20) << c.name;
        }
    }
}

TEST(ImageDecode, LoadedPixelsBecomeRgba) {
    struct Case {
        int channels;
        std::vector<std::uint8_t> px; // 2 x 1
        std::vector<int> first;
    };
    // One channel is grey, two are grey and alpha, three are RGB and four RGBA. Grey is copied to
    // all three colours, and a missing alpha becomes 255.
    for (const Case& c :
         {Case{1, {9, 200}, {9, 9, 9, 255}}, Case{2, {9, 50, 200, 60}, {9, 9, 9, 50}},
          Case{3, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 255}}, Case{4, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4}}}) {
        // A separate malloc block, because adopt_loaded takes it over: nothing here frees it, and
        // the vector's own memory could not be given away.
        auto* px = static_cast<std::uint8_t*>(std::malloc(c.px.size()));
        std::memcpy(px, c.px.data(), c.px.size());
        DecodedImage d = adopt_loaded(px, 2, 1, c.channels, 64);
        ASSERT_EQ(d.status, DecodeStatus::Decoded) << c.channels;
        EXPECT_EQ(pixel_at(d.image, 0, 0), c.first) << c.channels;
    }
    // Shrunk on the way: 4 x 2 grey to 2 x 1 averages each 2 x 2 block.
    auto* grey = static_cast<std::uint8_t*>(std::malloc(8));
    // Rows of four: the left block is (0 + 100 + 100 + 200) / 4 = 100, the right one (10 + 10 + 30
    // + 50) / 4 = 25.
    const std::uint8_t g[8] = {0, 100, 10, 10, 100, 200, 30, 50};
    std::memcpy(grey, g, 8);
    DecodedImage d = adopt_loaded(grey, 4, 2, 1, 2);
    ASSERT_EQ(d.status, DecodeStatus::Decoded);
    EXPECT_EQ(d.image.width, 2);
    EXPECT_EQ(pixel_at(d.image, 0, 0), (std::vector<int>{100, 100, 100, 255}));
    EXPECT_EQ(pixel_at(d.image, 1, 0), (std::vector<int>{25, 25, 25, 255}));
}

TEST(FrameResources, PreviewImageUploadedOnceAndReleased) {
    TempDir dir;
    write_text(dir / "wide.png", make_png(300, 200));
    write_text(dir / "broken.png", "\x89PNG\r\n\x1a\nbroken");
    AppState st;
    st.lang_zh = false;
    update_screen_metrics(st, 640, 480);
    FakeGpu gpu;
    // Makes the texture limit the binding one: 300 x 200 shrinks to 64 x 42.7, rounded to 43.
    gpu.max_side = 64;
    struct Case {
        std::string file;
        bool fail_upload;
        PreviewMode mode;
    };
    // The order matters, since state and host are shared by the cases: the first leaves a live
    // texture, and the next must release it although its own image fails.
    for (const Case& c :
         {Case{"wide.png", false, PreviewMode::Image}, Case{"broken.png", false, PreviewMode::Message},
          Case{"missing.png", false, PreviewMode::Message}, Case{"wide.png", true, PreviewMode::Message}}) {
        gpu.fail_upload = c.fail_upload;
        // Only the upload record is cleared for each case; live carries over so that a texture
        // left behind would show.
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
        // The fake records an upload before failing it, so the last case also counts one. Two
        // frames with one upload means a failed upload is not retried.
        bool decoded = c.file == "wide.png";
        EXPECT_EQ(gpu.uploads.size(), decoded ? 1u : 0u) << c.file;
        if (c.mode == PreviewMode::Image) {
            EXPECT_EQ(gpu.uploads[0], (std::pair<int, int>{64, 43})); // fitted before upload
            // The preview keeps the file's own width, not that of the 64-wide texture.
            EXPECT_EQ(st.preview->image_w, 300);
            EXPECT_NE(st.preview->texture, 0u);
            EXPECT_EQ(gpu.live, std::set<TextureId>{st.preview->texture});
        } else {
            EXPECT_EQ(st.preview->message, "Cannot read this image") << c.file;
            EXPECT_TRUE(gpu.live.empty()) << c.file; // the previous preview's texture went
        }
    }
}

TEST(FrameResources, LoaderKindsAndRefusals) {
    TempDir dir;
    write_text(dir / "huge.gif", gif_header(6000, 6000));
    write_text(dir / "leaf.png", bmp_header(20, 10)); // a BMP under another name
    {
        std::FILE* f = std::fopen((dir / "big.png").c_str(), "wb");
        ASSERT_TRUE(f);
        std::fclose(f);
        // One byte over the limit, so the file size alone must refuse it. The handle is closed
        // first, and extending the file needs no data written.
        std::filesystem::resize_file(dir / "big.png", kMaxImageFileBytes + 1); // sparse, never read
    }
    AppState st;
    st.lang_zh = false;
    update_screen_metrics(st, 640, 480);
    struct Case {
        std::string file, message;
        std::vector<std::string> loader_calls;
    };
    for (const Case& c :
         {Case{"huge.gif", "Too large to preview", {}}, Case{"big.png", "Too large to preview", {}},
          Case{"leaf.png", "Cannot read this image", {".bmp"}}}) {
        // A new host for each case, so loader_calls holds only what this case asked for.
        FakeGpu gpu;
        Preview p;
        p.path = dir / c.file;
        p.mode = PreviewMode::Image;
        p.needs_image = true;
        st.preview = std::move(p);
        prepare_frame_resources(st, gpu);
        EXPECT_EQ(st.preview->mode, PreviewMode::Message) << c.file;
        EXPECT_EQ(st.preview->message, c.message) << c.file;
        // The two oversized files must never reach the loader. The BMP does, under the extension
        // found from its content; the fake returns an empty result, hence the message.
        EXPECT_EQ(gpu.loader_calls, c.loader_calls) << c.file;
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
    // Wrapping moves the content into lines and empties text, so later frames have nothing left to
    // wrap.
    EXPECT_TRUE(st.preview->text.empty());
    ASSERT_GE(st.preview->lines.size(), 3u); // 200 half-width letters take two lines of 560 px
    for (const std::string& l : st.preview->lines)
        EXPECT_LE(gpu.m.width(l, 18, 0), 560);
    // The newline in the text still starts a new line, so the short paragraph is not joined to the
    // wrapped letters.
    EXPECT_EQ(st.preview->lines.back(), "short");
    EXPECT_GE(gpu.font_loads, 1);
}
