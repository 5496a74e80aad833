// libFuzzer target: the preview's image decoders on arbitrary bytes, under
// each extension that changes the path taken and at a small and the largest
// texture side; a decoded image fits the side and is never larger than the file.
#include "ui/imagedecode.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)image_header_size(bytes, ".tga");
    for (std::string_view ext : {"", ".png", ".jpg", ".webp", ".tga"}) {
        for (int side : {64, kMaxTextureSide}) {
            DecodedImage d = decode_image(bytes, ext, side);
            if (d.status != DecodeStatus::Decoded) continue;
            const RgbaImage& img = d.image;
            if (!img.pixels || img.width <= 0 || img.height <= 0) std::abort();
            if (static_cast<std::uint64_t>(img.width) * static_cast<std::uint64_t>(img.height) >
                kMaxImagePixels)
                std::abort();
            if (img.width > d.file_w || img.height > d.file_h) std::abort();
            if (img.width > side || img.height > side) std::abort();
            volatile std::uint8_t last = img.pixels[static_cast<std::size_t>(img.width) * img.height * 4 - 1];
            (void)last;
        }
    }
    return 0;
}
