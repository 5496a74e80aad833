#include "ui/preview.h"
#include "base/text.h"
#include "base/paths.h"
#include "app/app.h"
#include "app/screens.h"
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
    do n = ::read(fd, buf.data(), limit);
    while (n < 0 && errno == EINTR);
    if (n > 0) got = static_cast<std::size_t>(n);
    ::close(fd);
    buf.resize(got);
    return lossy_utf8(buf);
}

void open_preview(AppState& st, const FsEntry& entry) {
    Preview p;
    p.path = entry.path;
    std::string base = last_component(entry.path);
    p.name = base.empty() ? entry.name : lossy_utf8(base);
    switch (entry.kind) {
    case FileKind::Image:
        p.mode = PreviewMode::Image;
        p.needs_image = true;
        break;
    case FileKind::Text:
        p.text = read_preview_text(entry.path);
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
    st.preview.reset(); // the texture handle's deleter frees the GPU copy
    // Forget the glyph atlas so the next frame rebuilds it without the previewed text.
    st.fonts.codepoints.clear();
    st.fonts.pixel_size = 0;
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

float zoom_in(float zoom) { return std::min(zoom * kZoomStep, kZoomMax); }
float zoom_out(float zoom) { return std::max(zoom / kZoomStep, kZoomMin); }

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
            return;
        }
        if (in.was_pressed(Button::R1) || in.was_pressed(Button::Right)) p.zoom = zoom_in(p.zoom);
        if (in.was_pressed(Button::L1) || in.was_pressed(Button::Left)) p.zoom = zoom_out(p.zoom);
        if (in.was_pressed(Button::X)) p.rotation = (p.rotation + 1) % 4;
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
            if (in.is_held(Button::Down)) step = 1, st.repeat_timer = 0.06;
            else if (in.is_held(Button::Up)) step = -1, st.repeat_timer = 0.06;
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

Size2 fit_texture_size(int w, int h, int max_side) {
    if (w <= max_side && h <= max_side) return {w, h};
    double scale = static_cast<double>(max_side) / std::max(w, h);
    int nw = std::clamp(static_cast<int>(std::lround(w * scale)), 1, max_side);
    int nh = std::clamp(static_cast<int>(std::lround(h * scale)), 1, max_side);
    return {nw, nh};
}

RowShrinker::RowShrinker(int src_w, int src_h, int out_w, int out_h, std::uint8_t* out)
    : sw_(src_w), sh_(src_h), ow_(out_w), oh_(out_h), out_(out), col_(static_cast<std::size_t>(src_w)),
      span_(static_cast<std::size_t>(out_w)), acc_(static_cast<std::size_t>(out_w) * 4) {
    for (int x = 0; x < sw_; ++x) {
        col_[static_cast<std::size_t>(x)] =
            static_cast<int>(static_cast<std::int64_t>(x) * ow_ / std::max(sw_, 1));
        ++span_[static_cast<std::size_t>(col_[static_cast<std::size_t>(x)])];
    }
}

void RowShrinker::add_row(const std::uint8_t* rgba) {
    if (y_ >= sh_) return;
    int oy = static_cast<int>(static_cast<std::int64_t>(y_) * oh_ / sh_);
    if (oy != out_y_) flush();
    out_y_ = oy;
    for (int x = 0; x < sw_; ++x) {
        std::uint32_t* a = &acc_[static_cast<std::size_t>(col_[static_cast<std::size_t>(x)]) * 4];
        const std::uint8_t* p = rgba + static_cast<std::size_t>(x) * 4;
        a[0] += p[0], a[1] += p[1], a[2] += p[2], a[3] += p[3];
    }
    ++rows_;
    if (++y_ == sh_) flush();
}

void RowShrinker::flush() {
    if (rows_ == 0) return;
    std::uint8_t* dst = out_ + static_cast<std::size_t>(out_y_) * static_cast<std::size_t>(ow_) * 4;
    for (std::size_t i = 0; i < acc_.size(); ++i) {
        std::uint32_t n = rows_ * span_[i / 4];
        dst[i] = static_cast<std::uint8_t>(n ? (acc_[i] + n / 2) / n : 0);
        acc_[i] = 0;
    }
    rows_ = 0;
}

unsigned jpeg_scale_denom(unsigned long_side, int target) {
    auto t = static_cast<unsigned long long>(std::max(target, 1));
    unsigned denom = 1;
    while (denom < 8 && (long_side + denom * 2ull - 1) / (denom * 2ull) >= t) denom *= 2;
    return denom;
}

namespace {
std::uint32_t be16(std::string_view b, std::size_t i) {
    return (static_cast<std::uint8_t>(b[i]) << 8) | static_cast<std::uint8_t>(b[i + 1]);
}
std::uint32_t be32(std::string_view b, std::size_t i) { return (be16(b, i) << 16) | be16(b, i + 2); }
std::uint32_t le16(std::string_view b, std::size_t i) {
    return static_cast<std::uint8_t>(b[i]) | (static_cast<std::uint8_t>(b[i + 1]) << 8);
}
std::uint32_t le32(std::string_view b, std::size_t i) { return le16(b, i) | (le16(b, i + 2) << 16); }

std::optional<Size2> sized(std::int64_t w, std::int64_t h) {
    if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX) return std::nullopt;
    return Size2{static_cast<int>(w), static_cast<int>(h)};
}
} // namespace

std::optional<Size2> image_header_size(std::string_view b, std::string_view ext) {
    if (b.substr(0, 10) == "#?RADIANCE" || b.substr(0, 6) == "#?RGBE") {
        // Text lines up to an empty one, then "-Y height +X width" (the pixel
        // count is what matters, so other axis orders read the same way).
        std::size_t end = b.find("\n\n");
        if (end == std::string_view::npos || end > 4096) return std::nullopt;
        std::string_view rest = b.substr(end + 2, 64);
        rest = rest.substr(0, rest.find('\n'));
        char ya[3] = {}, xa[3] = {};
        long long h = 0, w = 0;
        std::string line(rest);
        if (std::sscanf(line.c_str(), "%2s %lld %2s %lld", ya, &h, xa, &w) != 4) return std::nullopt;
        return sized(w, h);
    }
    if (b.size() >= 18 && to_lower_ascii(ext) == ".tga") return sized(le16(b, 12), le16(b, 14));
    if (b.size() >= 24 && b.substr(0, 8) == "\x89PNG\r\n\x1a\n" && b.substr(12, 4) == "IHDR")
        return sized(be32(b, 16), be32(b, 20));
    if (b.size() >= 10 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a"))
        return sized(le16(b, 6), le16(b, 8));
    if (b.size() >= 14 && b.substr(0, 4) == "qoif") return sized(be32(b, 4), be32(b, 8));
    if (b.size() >= 26 && b.substr(0, 4) == "8BPS") return sized(be32(b, 18), be32(b, 14));
    if (b.size() >= 26 && b.substr(0, 2) == "BM") {
        std::int64_t w = static_cast<std::int32_t>(le32(b, 18));
        std::int64_t h = static_cast<std::int32_t>(le32(b, 22));
        return sized(std::llabs(w), std::llabs(h));
    }
    if (b.size() >= 4 && static_cast<std::uint8_t>(b[0]) == 0xFF && static_cast<std::uint8_t>(b[1]) == 0xD8) {
        // Walk the markers up to the first start-of-frame.
        std::size_t i = 2;
        while (i + 4 <= b.size()) {
            if (static_cast<std::uint8_t>(b[i]) != 0xFF) return std::nullopt;
            std::uint8_t m = static_cast<std::uint8_t>(b[i + 1]);
            if (m == 0xFF) {
                ++i;
                continue;
            }
            if (m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
                i += 2;
                continue;
            }
            std::uint32_t len = be16(b, i + 2);
            bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
            if (sof) {
                if (i + 9 > b.size()) return std::nullopt;
                return sized(be16(b, i + 7), be16(b, i + 5));
            }
            if (len < 2) return std::nullopt;
            i += 2 + len;
        }
    }
    return std::nullopt;
}
