/*
 * Loads text for the preview and works out where text and images go on screen. File reading, line
 * counting and neighbour search depend only on their arguments, while wrapping and pan clamping
 * change the Preview they are given. Text is read first and wrapped later, once a font can measure
 * it. The panel rectangle feeds image placement, pan limits, clipping, row count and scroll thumb,
 * so these agree as long as they get the same panel.
 */
#include "ui/preview.h"
#include "base/text.h"
#include "fsentry/fsentry.h"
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
    // A failed read leaves got at 0, so the caller sees the same empty text as for a file that
    // cannot be opened.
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
    // Starting as a newline keeps an empty file at 0 lines. For "a\nb" it ends as 'b', so one
    // newline gives two lines.
    char last = '\n';
    for (;;) {
        // A read returns at most want bytes, so c.bytes never passes limit and the subtraction
        // cannot wrap.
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
    // A file of exactly limit bytes leaves the loop with want at 0, before any read could report
    // the end. The size from fstat then settles that it was counted whole.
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

void wrap_preview(Preview& p, TextMeasure& m, float screen_w, float s, std::string_view empty_message) {
    p.needs_wrap = false;
    p.lines = wrap_text(m, p.text, screen_w - 80 * s, 18 * s, 0.2f * s, WrapAt::Spaces);
    // Swapping with a temporary gives the memory back, where clear() could keep the buffer's
    // capacity.
    std::string().swap(p.text);
    if (p.lines.empty()) {
        p.mode = PreviewMode::Message;
        p.message = std::string(empty_message);
    }
}

std::size_t preview_page_size(float screen_h, float s) {
    // With H = 720 and S = 1.5 this is 24 - 6 = 18 lines. The lower bound is applied while the
    // value is still a double, because a small screen makes it negative and that must not reach
    // the unsigned cast.
    double page = std::trunc(screen_h / (20.0 * s) - 6.0);
    return static_cast<std::size_t>(std::max(page, 3.0));
}

float zoom_in(float zoom) {
    return std::min(zoom * kZoomStep, kZoomMax);
}
float zoom_out(float zoom) {
    return std::max(zoom / kZoomStep, kZoomMin);
}

PreviewRect preview_panel(float screen_w, float screen_h, float s) {
    return {10 * s, 52 * s, screen_w - 20 * s, screen_h - 90 * s};
}

ImagePlacement place_image(const PreviewRect& panel, int tex_w, int tex_h, float zoom, unsigned rotation) {
    // An odd number of quarter turns swaps the sides used for fitting. A 400x200 texture turned
    // once in a 620x390 panel fits as 200x400: the scale is min(3.1, 0.975), it is drawn 390x195
    // and covers 195x390.
    bool odd = rotation % 2 == 1;
    float tw = static_cast<float>(odd ? tex_h : tex_w);
    float th = static_cast<float>(odd ? tex_w : tex_h);
    ImagePlacement r{};
    r.cx = panel.x + panel.w / 2;
    r.cy = panel.y + panel.h / 2;
    r.degrees = 90.0f * static_cast<float>(rotation % 4);
    // Without a texture size the scale would divide by zero; the centre and angle are still set
    // and all sizes stay 0.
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
    // The image is centred, so it overhangs each side by half the excess: 780 pixels in a 390
    // panel allow 195 either way. The bound of 0 keeps clamp's low limit from exceeding its high
    // one.
    float mx = std::max(0.0f, (pl.screen_w - panel.w) / 2), my = std::max(0.0f, (pl.screen_h - panel.h) / 2);
    p.pan_x = std::clamp(p.pan_x, -mx, mx);
    p.pan_y = std::clamp(p.pan_y, -my, my);
}

std::optional<std::size_t> neighbour_image(const std::vector<FsEntry>& entries, const std::string& path,
                                           int dir) {
    // The value n stands for "not found", which also covers an empty listing.
    std::size_t n = entries.size(), at = n;
    for (std::size_t i = 0; i < n; ++i)
        if (entries[i].path == path) at = i;
    if (at == n) return std::nullopt;
    for (std::size_t k = 1; k < n; ++k) {
        // Adding n before subtracting keeps the unsigned index from wrapping: n = 5, at = 1, k = 3
        // gives 3. As k stays below n, the starting entry is never returned.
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
    // At W = 640, S = 1 and info_w = 100 the title must end at 512, and the left margin of 16
    // leaves it 496.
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
    // Past this return line_count exceeds rows, so span is at least 1 and the division below is
    // defined.
    if (line_count <= rows) return t;
    t.shown = true;
    t.h = std::max(panel.h * static_cast<float>(rows) / static_cast<float>(line_count), 20 * s);
    std::size_t span = line_count - rows;
    float frac = static_cast<float>(std::min(top, span)) / static_cast<float>(span);
    t.y = panel.y + frac * (panel.h - t.h);
    return t;
}
