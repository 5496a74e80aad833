// Every text every screen draws, in every theme, stands out at 4.5:1 or more
// from what is drawn beneath it (the fills before it in the draw list,
// composited in order, at points along the text).
#include "screen_states.h"
#include "ui/colour.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <set>

namespace {
bool inside(const RectF& r, float x, float y) {
    return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

Rgba lerp(Rgba a, Rgba b, float t) {
    auto mix = [&](std::uint8_t u, std::uint8_t v) {
        return static_cast<std::uint8_t>(static_cast<float>(u) + (static_cast<float>(v) - u) * t + 0.5f);
    };
    return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), mix(a.a, b.a)};
}

// The opaque colour the commands before `upto` leave at (x, y).
Rgba colour_under(const DrawList& list, std::size_t upto, float x, float y) {
    Rgba bg{0, 0, 0, 255};
    RectF clip{-1e9f, -1e9f, 2e9f, 2e9f}; // no clip
    const RectF all = clip;
    for (std::size_t i = 0; i < upto; ++i) {
        const DrawCmd& c = list[i];
        switch (c.kind) {
        case DrawCmd::Kind::ScissorBegin:
            clip = c.r;
            break;
        case DrawCmd::Kind::ScissorEnd:
            clip = all;
            break;
        case DrawCmd::Kind::Rect:
        case DrawCmd::Kind::Rounded:
            if (inside(c.r, x, y) && inside(clip, x, y)) bg = composite(c.color, bg);
            break;
        case DrawCmd::Kind::Gradient:
            if (inside(c.r, x, y) && inside(clip, x, y))
                bg = composite(lerp(c.color, c.color2, (y - c.r.y) / c.r.h), bg);
            break;
        default:
            break;
        }
    }
    return bg;
}

struct Finding {
    std::string where;
    double ratio;
};

// The lowest ratio of each text of the list, at three points along it.
std::vector<Finding> low_contrast(const DrawList& list, TextMeasure& m, double min) {
    std::vector<Finding> out;
    RectF clip{-1e9f, -1e9f, 2e9f, 2e9f};
    const RectF all = clip;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const DrawCmd& c = list[i];
        if (c.kind == DrawCmd::Kind::ScissorBegin) clip = c.r;
        if (c.kind == DrawCmd::Kind::ScissorEnd) clip = all;
        if (c.kind != DrawCmd::Kind::Text || c.color.a == 0) continue;
        float w = m.width(c.text, c.size, c.spacing);
        float y = c.r.y + c.size * 0.55f;
        double worst = 21;
        // A single glyph (a check mark on its box) is sampled at its middle.
        std::vector<char32_t> cps;
        append_codepoints(c.text, cps);
        std::vector<float> along =
            cps.size() == 1 ? std::vector<float>{0.5f} : std::vector<float>{0.1f, 0.5f, 0.9f};
        for (float f : along) {
            float x = c.r.x + w * f;
            if (!inside(clip, x, y)) continue;
            Rgba bg = colour_under(list, i, x, y);
            worst = std::min(worst, contrast_ratio(composite(c.color, bg), bg));
        }
        if (worst < min) {
            char buf[96];
            std::snprintf(buf, sizeof buf, " (%u,%u,%u,%u) %.2f", c.color.r, c.color.g, c.color.b, c.color.a,
                          worst);
            out.push_back({"\"" + c.text.substr(0, 40) + "\"" + buf, worst});
        }
    }
    return out;
}
} // namespace

TEST(Contrast, EveryTextOfEveryScreenInEveryTheme) {
    TempDir d;
    fill_screen_folder(d);
    ScopedEnv ports{"VEK_PORTS", (d / "ports").c_str()};
    ScopedEnv config{"MORVEL_SAVE_DIR", (d / "save").c_str()};
    std::set<std::string> reported;
    for (unsigned theme = 0; theme < kThemeCount; ++theme) {
        for (bool zh : {true, false}) {
            for (int code = 0; code < kScreenCount; ++code) {
                AppState st;
                st.lang_zh = zh;
                st.cwd = d.path;
                reload_listing(st);
                st.marks.insert(st.entries.back().path); // a marked row too
                set_toast(st, "提示 toast");
                open_screen(st, static_cast<Screen>(code), d);
                apply_theme(theme);
                st.theme_cursor =
                    (theme + 1) % kThemeCount; // the chooser shows the "in use" tag off the cursor
                RecordingHost host;
                DrawList list;
                prepare_frame_resources(st, host);
                paint_with_glyphs(st, host, list);
                for (const Finding& f : low_contrast(list, host.m, 4.5)) {
                    std::string key = std::string(theme_at(theme).name_en) + " screen " +
                                      std::to_string(code) + ": " + f.where;
                    if (reported.insert(key).second) ADD_FAILURE() << key;
                }
                st.job.reset();
            }
        }
    }
    apply_theme(0);
}
