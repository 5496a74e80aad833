#include "screens/preview.h"
#include "base/paths.h"
#include "base/text.h"
#include "browser/browser.h"
#include "fsentry/fsentry.h"
#include "screens/list.h"
#include "screens/views.h"
#include "state/state.h"
#include "texts/texts.h"
#include "ui/font.h"
#include "ui/textfit.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <sys/stat.h>

namespace {
// Lines of a text cut at the read limit: those shown and those of the file.
void note_cut(Preview& p, std::uint64_t file_size) {
    p.cut = true;
    p.lines_shown = static_cast<std::uint64_t>(std::count(p.text.begin(), p.text.end(), '\n'));
    if (!p.text.ends_with('\n')) ++p.lines_shown; // the part of a line the limit cut
    LineCount c = count_file_lines(p.path);
    if (c.whole) {
        p.lines_total = c.lines;
    } else {
        // Too large to count at opening: the counted part's line density, over the whole size.
        double per_byte = c.bytes > 0 ? static_cast<double>(c.lines) / static_cast<double>(c.bytes) : 0;
        p.lines_total = std::max<std::uint64_t>(c.lines, static_cast<std::uint64_t>(per_byte * file_size));
        p.total_estimated = true;
    }
}

bool vanished(const std::string& path) {
    struct stat sb;
    return ::lstat(path.c_str(), &sb) != 0 && (errno == ENOENT || errno == ENOTDIR);
}
} // namespace

void open_preview(AppState& st, const FsEntry& entry) {
    Preview p;
    p.path = entry.path;
    std::string base = last_component(entry.path);
    p.name = base.empty() ? entry.name : lossy_utf8(base);
    if (vanished(entry.path)) {
        p.mode = PreviewMode::Message;
        p.message = st.t(tr::file_gone);
        st.preview = std::move(p);
        st.screen = Screen::PreviewScreen;
        return;
    }
    switch (entry.kind) {
    case FileKind::Image:
        p.mode = PreviewMode::Image;
        p.needs_image = true;
        break;
    case FileKind::Text:
        p.text = read_preview_text(entry.path);
        if (struct stat sb; !p.text.empty() && ::stat(entry.path.c_str(), &sb) == 0 &&
                            static_cast<std::uint64_t>(sb.st_size) > kPreviewTextLimit)
            note_cut(p, static_cast<std::uint64_t>(sb.st_size));
        if (p.text.empty()) {
            p.mode = PreviewMode::Message;
            p.message = st.t(tr::empty_file);
        } else {
            p.mode = PreviewMode::Text;
            p.needs_wrap = true;
        }
        break;
    default:
        p.mode = PreviewMode::Message;
        p.message = st.t(tr::no_preview_for_type);
        break;
    }
    st.preview = std::move(p);
    st.screen = Screen::PreviewScreen;
}

void close_preview(AppState& st) {
    const std::string path = st.preview ? st.preview->path : std::string();
    st.preview.reset(); // the platform frees a texture no preview holds
    // Forget the glyph atlas so the next frame rebuilds it without the previewed text.
    forget_glyphs(st.fonts);
    st.screen = Screen::ListScreen;
    // A file that went while it was listed leaves the list (search results too).
    if (path.empty() || !vanished(path)) return;
    std::erase_if(st.entries, [&](const FsEntry& e) { return e.path == path; });
    st.marks.erase(path);
    if (st.cursor >= st.entries.size()) st.cursor = st.entries.empty() ? 0 : st.entries.size() - 1;
    repair_scroll(st);
}

void preview_input(AppState& st, const InputFrame& in, double dt) {
    if (in.was_pressed(Button::B) || in.was_pressed(Button::Y) || !st.preview) {
        close_preview(st);
        return;
    }
    Preview& p = *st.preview;
    if (p.mode == PreviewMode::Image) {
        if (in.was_pressed(Button::A)) {
            p.zoom = 1.0f;
            p.rotation = 0;
            p.pan_x = p.pan_y = 0;
            return;
        }
        const PreviewRect panel = preview_panel(st.screen_w, st.screen_h, st.ui_scale);
        ImagePlacement pl = place_image(panel, p.texture_w, p.texture_h, p.zoom, p.rotation);
        bool wide = pl.screen_w > panel.w + 0.5f, tall = pl.screen_h > panel.h + 0.5f;
        // L1/R1 step through the folder's images; so do Left/Right while the image fits across.
        int step = in.was_pressed(Button::L1) ? -1 : in.was_pressed(Button::R1) ? 1 : 0;
        if (step == 0 && !wide)
            step = in.was_pressed(Button::Left) ? -1 : in.was_pressed(Button::Right) ? 1 : 0;
        if (step != 0) {
            if (auto next = neighbour_image(st.entries, p.path, step)) {
                set_cursor(st, *next);
                FsEntry e = st.entries[*next];
                open_preview(st, e);
            }
            return;
        }
        if (in.was_pressed(Button::R2)) p.zoom = zoom_in(p.zoom);
        if (in.was_pressed(Button::L2)) p.zoom = zoom_out(p.zoom);
        if (in.was_pressed(Button::X)) p.rotation = (p.rotation + 1) % 4;
        // A held direction (the stick steers as the D-pad) moves the view over a zoomed image.
        auto down = [&](Button b) { return in.was_pressed(b) || in.is_held(b); };
        float d = kPanSpeed * st.ui_scale * static_cast<float>(std::min(dt, 0.1));
        if (wide && down(Button::Left)) p.pan_x += d;
        if (wide && down(Button::Right)) p.pan_x -= d;
        if (tall && down(Button::Up)) p.pan_y += d;
        if (tall && down(Button::Down)) p.pan_y -= d;
        clamp_pan(p, panel);
        return;
    }
    auto page = static_cast<long long>(preview_page_size(st.screen_h, st.ui_scale));
    long long step = 0;
    bool pressed_step = false;
    if (in.was_pressed(Button::Down)) step = 1, pressed_step = true;
    if (in.was_pressed(Button::Up)) step = -1, pressed_step = true;
    if (in.was_pressed(Button::R1)) step = page, pressed_step = true;
    if (in.was_pressed(Button::L1)) step = -page, pressed_step = true;
    if (in.was_pressed(Button::Up) || in.was_pressed(Button::Down)) st.repeat_timer = 0.3;
    if (!pressed_step) {
        st.repeat_timer -= dt;
        if (st.repeat_timer <= 0) {
            if (in.is_held(Button::Down))
                step = 1, st.repeat_timer = 0.06;
            else if (in.is_held(Button::Up))
                step = -1, st.repeat_timer = 0.06;
        }
    }
    long long last = p.lines.empty() ? 0 : static_cast<long long>(p.lines.size()) - 1;
    p.top = static_cast<std::size_t>(std::clamp(static_cast<long long>(p.top) + step, 0LL, last));
}

void wrap_preview_text(AppState& st, TextMeasure& m) {
    if (!st.preview) return;
    wrap_preview(*st.preview, m, st.screen_w, st.ui_scale, st.t(tr::empty_file));
}

void preview_image_failed(AppState& st, bool too_large) {
    if (!st.preview) return;
    st.preview->mode = PreviewMode::Message;
    st.preview->message = st.t(too_large ? tr::image_too_large : tr::cannot_read_image);
}

void paint_preview_page(const AppState& st, Painter& pa) {
    if (!st.preview) return;
    const Preview& p = *st.preview;
    const Palette& pal = palette();
    float s = st.ui_scale, w = st.screen_w, h = st.screen_h;
    std::string info;
    if (p.mode == PreviewMode::Image)
        info = std::to_string(p.image_w) + " × " + std::to_string(p.image_h);
    else if (p.mode == PreviewMode::Text && p.cut)
        info = cut_text_info(p, st.lang_zh);
    else if (p.mode == PreviewMode::Text)
        info = std::to_string(p.lines.size()) + " " + std::string(st.t(tr::lines_unit));
    float iw = info.empty() ? 0 : pa.width(info, 13 * s, 0.3f * s);
    pa.text(preview_title(pa.measure, p.name, iw, w, s), pal.text, 16 * s, 12 * s, 18 * s, 0.4f * s);
    if (!info.empty()) pa.text(info, pal.text_dim, w - 16 * s - iw, 16 * s, 13 * s, 0.3f * s);
    auto sep = static_cast<float>(static_cast<int>(44 * s));
    pa.line(0, sep, static_cast<float>(static_cast<int>(w)), sep, pal.border);

    PreviewRect panel = preview_panel(w, h, s);
    RectF pr{panel.x, panel.y, panel.w, panel.h};
    pa.rounded(pr, 0.02f, pal.panel);
    pa.rounded_lines(pr, 0.02f, pal.border);

    switch (p.mode) {
    case PreviewMode::Message: {
        float mw = pa.width(p.message, 17 * s, 0.4f * s);
        pa.text(p.message, pal.text_dim, panel.x + (panel.w - mw) / 2, panel.y + 0.45f * panel.h, 17 * s,
                0.4f * s);
        break;
    }
    case PreviewMode::Text: {
        std::size_t rows = preview_text_rows(panel, s);
        pa.scissor({16 * s, 56 * s, std::max(panel.w - 12 * s, 0.0f), std::max(panel.h - 8 * s, 0.0f)});
        for (std::size_t i = 0; i < rows && p.top + i < p.lines.size(); ++i)
            pa.text(p.lines[p.top + i], pal.text, 20 * s, 58 * s + 20 * s * static_cast<float>(i), 18 * s,
                    0.2f * s);
        pa.end_scissor();
        ScrollThumb t = preview_thumb(panel, s, p.lines.size(), p.top);
        if (t.shown) pa.rounded({w - 16 * s, t.y, 3 * s, t.h}, 1.0f, faded(pal.accent, 0.6f));
        break;
    }
    case PreviewMode::Image: {
        if (!p.texture) break;
        ImagePlacement pl = place_image(panel, p.texture_w, p.texture_h, p.zoom, p.rotation);
        PreviewRect clip = preview_image_clip(panel);
        pa.scissor({clip.x, clip.y, clip.w, clip.h});
        pa.image(p.texture, pl.cx + p.pan_x, pl.cy + p.pan_y, pl.draw_w, pl.draw_h, p.rotation);
        pa.end_scissor();
        break;
    }
    }
    const Tr& footer =
        p.mode == PreviewMode::Image ? tr::preview_footer_image_steps : tr::preview_footer_text;
    pa.text(st.t(footer), pal.text_dim, 16 * s, h - 28 * s, 14 * s, 0.3f * s);
}

void preview_glyphs(const AppState& st, GlyphOffer& o) {
    o.list(st.preview ? &st.preview->lines : nullptr,
           [](const std::string& l, std::vector<char32_t>& out) { append_codepoints(l, out); });
    // Wrapping measures the text, so its glyphs are loaded before it is wrapped.
    o.long_text(st.preview && st.preview->needs_wrap ? &st.preview->text : nullptr);
    if (st.preview) {
        o.text(st.preview->name);
        o.text(st.preview->message);
    }
}
