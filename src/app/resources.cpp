/*
 * Brings font, preview image and wrapped text up to date before a frame is drawn, then records the
 * frame as a draw list. The GPU work goes through GpuHost, while results and failures are stored
 * in AppState.
 */
#include "app/resources.h"
#include "app/screens.h"
#include "base/paths.h"
#include "base/text.h"
#include "screens/preview.h"
#include "state/state.h"
#include "ui/font.h"

#include <algorithm>
#include <sys/stat.h>

void load_preview_image(AppState& st, GpuHost& host) {
    if (!st.preview) return;
    Preview& p = *st.preview;
    // Cleared before any work, so an image that fails is not read and decoded again on every
    // frame.
    p.needs_image = false;
    int max_side = host.max_texture_side();
    auto data = read_capped(p.path, kMaxImageFileBytes);
    DecodedImage d;
    if (data && !data->empty()) {
        std::string name = last_component(p.path);
        std::size_t dot = name.rfind('.');
        std::string ext = dot == std::string::npos ? std::string() : to_lower_ascii(name.substr(dot));
        // The file's bytes stay in memory while they are decoded: they count against the budget.
        d = decode_image(*data, ext, max_side, kImageMemoryBudget - data->size());
        if (d.status == DecodeStatus::Unsupported) d = host.decode_other(*data, d.loader_ext, max_side);
    } else if (!data) {
        // Nothing was read: a regular file above the size limit is reported as too large, anything
        // else as a plain failure.
        struct stat sb;
        if (::stat(p.path.c_str(), &sb) == 0 && S_ISREG(sb.st_mode) &&
            static_cast<std::uint64_t>(sb.st_size) > kMaxImageFileBytes)
            d.status = DecodeStatus::TooLarge;
    }
    data.reset(); // before the upload, which takes memory of its own
    const RgbaImage& img = d.image;
    if (d.status != DecodeStatus::Decoded || !img.pixels || img.width <= 0 || img.height <= 0) {
        preview_image_failed(st, d.status == DecodeStatus::TooLarge);
        return;
    }
    // The file's own size, kept apart from the texture's, which may have been reduced to fit
    // max_side.
    p.image_w = d.file_w;
    p.image_h = d.file_h;
    UploadedTexture tex = host.upload(img);
    if (tex.id == 0) {
        preview_image_failed(st);
        return;
    }
    p.texture = tex.id;
    p.texture_w = tex.w;
    p.texture_h = tex.h;
}

void prepare_frame_resources(AppState& st, GpuHost& host) {
    // The order matters: wrapping measures text, so the font is loaded first, and textures are
    // released last, when the preview already holds its new id. Without a preview the id is 0 and
    // all are freed.
    const std::vector<int>& wanted = collect_glyphs(st);
    int px = font_pixel_size(st.ui_scale);
    if (font_needs_load(st.fonts, wanted, px)) host.load_font(st.fonts, wanted, px);
    if (st.preview && st.preview->needs_image) load_preview_image(st, host);
    if (st.preview && st.preview->needs_wrap) wrap_preview_text(st, host.measure());
    host.release_except(st.preview ? st.preview->texture : 0);
}

std::vector<char32_t> drawn_codepoints(const DrawList& list) {
    std::vector<char32_t> out;
    for (const DrawCmd& c : list)
        if (c.kind == DrawCmd::Kind::Text) append_codepoints(c.text, out);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

void paint_with_glyphs(AppState& st, GpuHost& host, DrawList& list) {
    Painter p{list, host.measure()};
    list.clear();
    paint_frame(st, p);
    // False means the first painting stands as it is.
    if (!note_drawn_glyphs(st.fonts, drawn_codepoints(list))) return;
    int px = font_pixel_size(st.ui_scale);
    if (font_needs_load(st.fonts, st.fonts.collector.wanted, px))
        host.load_font(st.fonts, st.fonts.collector.wanted, px);
    // The first painting was measured without the added glyphs, so its commands are discarded
    // rather than appended to.
    list.clear();
    paint_frame(st, p);
}
