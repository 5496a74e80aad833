#include "ui/preview.h"
#include "app/screens.h"
#include "base/paths.h"
#include "base/text.h"
#include "fsentry/fsentry.h"
#include "screens/list.h"
#include "screens/views.h"
#include "state/state.h"
#include "texts/texts.h"
#include "ui/textfit.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::string read_preview_text(const std::string& path, std::size_t limit) {
    // Non-blocking, so a pipe or a terminal behind the name cannot stall the frame.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {};
    struct stat sb;
    if (::fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
        ::close(fd);
        return {};
    }
    std::string buf(limit, '\0');
    std::size_t got = 0;
    // One read; a short read is taken as the content.
    ssize_t n;
    do
        n = ::read(fd, buf.data(), limit);
    while (n < 0 && errno == EINTR);
    if (n > 0) got = static_cast<std::size_t>(n);
    ::close(fd);
    buf.resize(got);
    return lossy_utf8(buf);
}

LineCount count_file_lines(const std::string& path, std::uint64_t limit) {
    LineCount c;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return c;
    struct stat sb;
    if (::fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
        ::close(fd);
        return c;
    }
    std::string buf(64 * 1024, '\0');
    char last = '\n';
    for (;;) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), limit - c.bytes));
        if (want == 0) break;
        ssize_t n = ::read(fd, buf.data(), want);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            c.whole = n == 0;
            break;
        }
        c.lines += static_cast<std::uint64_t>(std::count(buf.data(), buf.data() + n, '\n'));
        c.bytes += static_cast<std::uint64_t>(n);
        last = buf[static_cast<std::size_t>(n) - 1];
    }
    if (!c.whole && c.bytes == limit && static_cast<std::uint64_t>(sb.st_size) <= limit) c.whole = true;
    if (last != '\n') ++c.lines;
    ::close(fd);
    return c;
}

std::string cut_text_info(const Preview& p, bool lang_zh) {
    std::string s = std::string(pick(tr::preview_cut_first, lang_zh)) + " " + std::to_string(p.lines_shown) +
                    " " + std::string(pick(tr::preview_cut_of, lang_zh)) + " ";
    if (p.total_estimated) s += std::string(pick(tr::preview_cut_about, lang_zh)) + " ";
    return s + std::to_string(p.lines_total) + std::string(pick(tr::preview_cut_tail, lang_zh));
}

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
    st.preview.reset(); // the platform frees a texture no preview holds
    // Forget the glyph atlas so the next frame rebuilds it without the previewed text.
    forget_glyphs(st.fonts);
    st.screen = Screen::ListScreen;
}

void wrap_preview(Preview& p, TextMeasure& m, float screen_w, float s, std::string_view empty_message) {
    p.needs_wrap = false;
    p.lines = wrap_text(m, p.text, screen_w - 80 * s, 18 * s, 0.2f * s, WrapAt::Spaces);
    std::string().swap(p.text);
    if (p.lines.empty()) {
        p.mode = PreviewMode::Message;
        p.message = std::string(empty_message);
    }
}

std::size_t preview_page_size(float screen_h, float s) {
    double page = std::trunc(screen_h / (20.0 * s) - 6.0);
    return static_cast<std::size_t>(std::max(page, 3.0));
}

float zoom_in(float zoom) {
    return std::min(zoom * kZoomStep, kZoomMax);
}
float zoom_out(float zoom) {
    return std::max(zoom / kZoomStep, kZoomMin);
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

PreviewRect preview_panel(float screen_w, float screen_h, float s) {
    return {10 * s, 52 * s, screen_w - 20 * s, screen_h - 90 * s};
}

ImagePlacement place_image(const PreviewRect& panel, int tex_w, int tex_h, float zoom, unsigned rotation) {
    bool odd = rotation % 2 == 1;
    float tw = static_cast<float>(odd ? tex_h : tex_w);
    float th = static_cast<float>(odd ? tex_w : tex_h);
    ImagePlacement r{};
    r.cx = panel.x + panel.w / 2;
    r.cy = panel.y + panel.h / 2;
    r.degrees = 90.0f * static_cast<float>(rotation % 4);
    if (tw <= 0 || th <= 0) return r;
    float scale = std::min(panel.w / tw, panel.h / th) * zoom;
    r.draw_w = static_cast<float>(tex_w) * scale;
    r.draw_h = static_cast<float>(tex_h) * scale;
    r.screen_w = odd ? r.draw_h : r.draw_w;
    r.screen_h = odd ? r.draw_w : r.draw_h;
    return r;
}

void clamp_pan(Preview& p, const PreviewRect& panel) {
    ImagePlacement pl = place_image(panel, p.texture_w, p.texture_h, p.zoom, p.rotation);
    float mx = std::max(0.0f, (pl.screen_w - panel.w) / 2), my = std::max(0.0f, (pl.screen_h - panel.h) / 2);
    p.pan_x = std::clamp(p.pan_x, -mx, mx);
    p.pan_y = std::clamp(p.pan_y, -my, my);
}

std::optional<std::size_t> neighbour_image(const std::vector<FsEntry>& entries, const std::string& path,
                                           int dir) {
    std::size_t n = entries.size(), at = n;
    for (std::size_t i = 0; i < n; ++i)
        if (entries[i].path == path) at = i;
    if (at == n) return std::nullopt;
    for (std::size_t k = 1; k < n; ++k) {
        std::size_t i = dir > 0 ? (at + k) % n : (at + n - k) % n;
        if (!entries[i].is_dir && entries[i].kind == FileKind::Image) return i;
    }
    return std::nullopt;
}

PreviewRect preview_image_clip(const PreviewRect& panel) {
    return {std::trunc(panel.x), std::trunc(panel.y), std::trunc(std::max(panel.w, 0.0f)),
            std::trunc(std::max(panel.h, 0.0f))};
}

std::string preview_title(TextMeasure& m, std::string_view name, float info_w, float screen_w, float s) {
    float right = info_w > 0 ? screen_w - 16 * s - info_w - 12 * s : screen_w - 16 * s;
    return fit_end(m, name, std::max(right - 16 * s, 1.0f), 18 * s, 0.4f * s);
}

std::size_t preview_text_rows(const PreviewRect& panel, float s) {
    double rows = std::floor(panel.h / (20.0 * s));
    return static_cast<std::size_t>(std::max(rows, 1.0));
}

ScrollThumb preview_thumb(const PreviewRect& panel, float s, std::size_t line_count, std::size_t top) {
    std::size_t rows = preview_text_rows(panel, s);
    ScrollThumb t;
    if (line_count <= rows) return t;
    t.shown = true;
    t.h = std::max(panel.h * static_cast<float>(rows) / static_cast<float>(line_count), 20 * s);
    std::size_t span = line_count - rows;
    float frac = static_cast<float>(std::min(top, span)) / static_cast<float>(span);
    t.y = panel.y + frac * (panel.h - t.h);
    return t;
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
