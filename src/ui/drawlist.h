// Plain drawing commands: the screens are laid out into a list of these by pure
// code, and the raylib side only replays them.
#pragma once
#include "ui/theme.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct RectF {
    float x = 0, y = 0, w = 0, h = 0;
    bool operator==(const RectF&) const = default;
};

// A texture the platform owns, named by a number it gives out; 0 is none.
using TextureId = std::uint16_t;

struct DrawCmd {
    enum class Kind : std::uint8_t {
        Rect,         // filled rectangle
        Rounded,      // filled rounded rectangle (8 segments)
        RoundedLines, // outline of a rounded rectangle
        Gradient,     // vertical gradient, color at the top, color2 at the bottom
        Line,         // 1-pixel line from (r.x, r.y) to (r.w, r.h)
        Text,         // text at (r.x, r.y); size before the text scale
        ScissorBegin,
        ScissorEnd,
        Image, // texture drawn whole into r.w x r.h centred at (r.x, r.y), turned `turns` quarter turns
               // clockwise
    };
    Kind kind = Kind::Rect;
    std::uint8_t turns = 0; // Image; with `texture`, in the space the alignment of `r` leaves
    TextureId texture = 0;  // Image
    RectF r;
    float roundness = 0;
    Rgba color;
    Rgba color2;
    std::string text;
    float size = 0;
    float spacing = 0;
};

using DrawList = std::vector<DrawCmd>;

// Text width with the UI font (size before the text scale, which the measure applies).
struct TextMeasure {
    virtual ~TextMeasure() = default;
    virtual float width(std::string_view text, float size, float spacing) = 0;
};

// Appends commands to a list.
struct Painter {
    DrawList& out;
    TextMeasure& measure;

    void rect(RectF r, Rgba c) { out.push_back({DrawCmd::Kind::Rect, 0, 0, r, 0, c, {}, {}, 0, 0}); }
    void rounded(RectF r, float roundness, Rgba c) {
        out.push_back({DrawCmd::Kind::Rounded, 0, 0, r, roundness, c, {}, {}, 0, 0});
    }
    void rounded_lines(RectF r, float roundness, Rgba c) {
        out.push_back({DrawCmd::Kind::RoundedLines, 0, 0, r, roundness, c, {}, {}, 0, 0});
    }
    void gradient(RectF r, Rgba top, Rgba bottom) {
        out.push_back({DrawCmd::Kind::Gradient, 0, 0, r, 0, top, bottom, {}, 0, 0});
    }
    void line(float x1, float y1, float x2, float y2, Rgba c) {
        out.push_back({DrawCmd::Kind::Line, 0, 0, {x1, y1, x2, y2}, 0, c, {}, {}, 0, 0});
    }
    // Only records the text: callers that need its width ask width().
    void text(std::string_view t, Rgba c, float x, float y, float size, float spacing) {
        if (t.empty()) return;
        out.push_back({DrawCmd::Kind::Text, 0, 0, {x, y, 0, 0}, 0, c, {}, std::string(t), size, spacing});
    }
    void scissor(RectF r) { out.push_back({DrawCmd::Kind::ScissorBegin, 0, 0, r, 0, {}, {}, {}, 0, 0}); }
    void end_scissor() { out.push_back({DrawCmd::Kind::ScissorEnd, 0, 0, {}, 0, {}, {}, {}, 0, 0}); }
    // The whole texture into a w x h rectangle centred at (cx, cy), then turned
    // quarter_turns x 90 degrees clockwise about that centre.
    void image(TextureId tex, float cx, float cy, float w, float h, unsigned quarter_turns) {
        out.push_back({DrawCmd::Kind::Image,
                       static_cast<std::uint8_t>(quarter_turns % 4),
                       tex,
                       {cx, cy, w, h},
                       0,
                       {},
                       {},
                       {},
                       0,
                       0});
    }
    float width(std::string_view t, float size, float spacing) {
        return t.empty() ? 0 : measure.width(t, size, spacing);
    }
};
