// Full-screen preview of an image or a text file: the model, reading and
// wrapping the text, and the layout geometry.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct FsEntry;
struct TextMeasure;

using TextureId = std::uint16_t; // as in ui/drawlist.h

enum class PreviewMode : std::uint8_t { Image = 0, Text = 1, Message = 2 };

struct Preview {
    std::string path;
    std::string name; // lossy UTF-8, the title
    PreviewMode mode = PreviewMode::Message;
    std::vector<std::string> lines;
    std::string message;
    // GPU texture of the image: a handle the platform gave out and frees once
    // no preview holds it; its pixel size (after any reduction) beside it.
    TextureId texture = 0;
    int texture_w = 0, texture_h = 0;
    std::int32_t image_w = 0; // the file's own pixel size
    std::int32_t image_h = 0;
    float zoom = 1.0f;
    unsigned rotation = 0;      // quarter turns clockwise
    float pan_x = 0, pan_y = 0; // the image's centre from the panel's centre, in pixels
    std::size_t top = 0;
    // Work the frame's resource step finishes before the first draw (it needs the GPU and the font).
    bool needs_image = false;
    bool needs_wrap = false;
    std::string text; // decoded text waiting to be wrapped
    // A text cut at the read limit: the file's lines in the part shown, and in
    // the whole file (estimated from the part when the file is very large).
    bool cut = false;
    std::uint64_t lines_shown = 0, lines_total = 0;
    bool total_estimated = false;
};

constexpr std::size_t kPreviewTextLimit = 98304;
constexpr float kZoomStep = 1.3f, kZoomMin = 0.2f, kZoomMax = 8.0f;

// Reads at most `limit` bytes and decodes them as UTF-8 (bad or cut bytes become U+FFFD).
// An unreadable file reads as empty.
std::string read_preview_text(const std::string& path, std::size_t limit = kPreviewTextLimit);
// Files up to this size have their lines counted when the preview is cut.
constexpr std::uint64_t kLineCountLimit = 64ull << 20;
struct LineCount {
    std::uint64_t lines = 0; // a last line without a newline counts
    std::uint64_t bytes = 0; // bytes counted
    bool whole = false;      // the whole file was counted
};
// Counts the lines of the file, reading at most `limit` bytes.
LineCount count_file_lines(const std::string& path, std::uint64_t limit = kLineCountLimit);
// The title's info for a text cut at the read limit: "showing the first N lines of M".
std::string cut_text_info(const Preview& p, bool lang_zh);

// Wraps the waiting text into lines with the size and spacing they are drawn
// with (18 S, 0.2 S) to W - 80 S, lines with spaces broken at a space; no lines
// turn the preview into the "Empty file" message.
void wrap_preview(Preview& p, TextMeasure& m, float screen_w, float s, std::string_view empty_message);

// Lines scrolled by L1/R1: max(H / (20 S) - 6, 3).
std::size_t preview_page_size(float screen_h, float s);
float zoom_in(float zoom);
float zoom_out(float zoom);

struct PreviewRect {
    float x, y, w, h;
};
// The preview panel: (10 S, 52 S), (W - 20 S) x (H - 90 S).
PreviewRect preview_panel(float screen_w, float screen_h, float s);

struct ImagePlacement {
    float cx, cy;             // panel centre, where the image is rotated about
    float draw_w, draw_h;     // size of the texture rectangle before the turn
    float screen_w, screen_h; // the area it covers on screen after the turn
    float degrees;
};
ImagePlacement place_image(const PreviewRect& panel, int tex_w, int tex_h, float zoom, unsigned rotation);
// Keeps a zoomed image covering the panel: the pan goes at most as far as the
// image reaches past the panel's edges (none on an axis where it fits).
void clamp_pan(Preview& p, const PreviewRect& panel);
// Pixels per second a held direction pans a zoomed image (times the scale).
inline constexpr float kPanSpeed = 600;
// The next (dir > 0) or previous image of the listing from the previewed
// one, wrapping; none when the folder has no other image.
std::optional<std::size_t> neighbour_image(const std::vector<FsEntry>& entries, const std::string& path,
                                           int dir);
// The image is clipped to the panel (whole pixels), so a zoomed image stays off
// the title and the footer.
PreviewRect preview_image_clip(const PreviewRect& panel);

// The title shortened to the space left of the info text of width info_w
// (which ends 16 S before the screen's edge), with a 12 S gap before it.
std::string preview_title(TextMeasure& m, std::string_view name, float info_w, float screen_w, float s);

struct ScrollThumb {
    bool shown = false;
    float y = 0, h = 0;
};
// Text-mode rows in the panel and the scroll thumb (held at the bottom once
// `top` goes past line count - rows).
std::size_t preview_text_rows(const PreviewRect& panel, float s);
ScrollThumb preview_thumb(const PreviewRect& panel, float s, std::size_t line_count, std::size_t top);
