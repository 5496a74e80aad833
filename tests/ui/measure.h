// A deterministic text measure for layout tests: ASCII is half as wide as the
// size, everything else as wide as the size, plus spacing between characters.
#pragma once
#include "ui/drawlist.h"
#include "ui/font.h"

#include <string_view>
#include <vector>

struct FakeMeasure : TextMeasure {
    int calls = 0;
    float text_scale = 1.0f; // as the text size setting scales the font
    float width(std::string_view text, float size, float spacing) override {
        ++calls;
        size *= text_scale;
        std::vector<char32_t> cps;
        append_codepoints(text, cps);
        if (cps.empty()) return 0;
        float w = 0;
        for (char32_t c : cps)
            w += c < 0x80 ? size * 0.5f : size;
        return w + spacing * static_cast<float>(cps.size() - 1);
    }
};

// A painter over the fake measure, and finders over what it recorded.
struct PaintProbe {
    FakeMeasure m;
    DrawList list;
    Painter p{list, m};

    const DrawCmd* text(std::string_view t) const {
        for (const DrawCmd& c : list)
            if (c.kind == DrawCmd::Kind::Text && c.text == t) return &c;
        return nullptr;
    }
    std::size_t count(DrawCmd::Kind k, RectF r, Rgba c) const {
        std::size_t n = 0;
        for (const DrawCmd& d : list)
            n += d.kind == k && d.r == r && d.color == c;
        return n;
    }
};
