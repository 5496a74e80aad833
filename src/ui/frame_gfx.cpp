// Replays the laid-out drawing commands with raylib.
#include "ui/draw_gfx.h"

#include <rlgl.h>

namespace {
Rectangle rl(const RectF& r) {
    return {r.x, r.y, r.w, r.h};
}
} // namespace

// Commands run in list order, so later ones paint over earlier ones and a scissor clips what
// follows until the next scissor command.
void replay(const DrawList& list, const FontAtlas& atlas, float text_scale, const TextureTable& textures) {
    for (const DrawCmd& c : list) {
        switch (c.kind) {
        case DrawCmd::Kind::Rect:
            DrawRectangleRec(rl(c.r), to_color(c.color));
            break;
        case DrawCmd::Kind::Rounded:
            DrawRectangleRounded(rl(c.r), c.roundness, 8, to_color(c.color));
            break;
        case DrawCmd::Kind::RoundedLines:
            DrawRectangleRoundedLines(rl(c.r), c.roundness, 8, to_color(c.color));
            break;
        case DrawCmd::Kind::Gradient:
            // Runs from `color` at the top to `color2` at the bottom; the casts drop fractions, so
            // x 10.9 draws at 10.
            DrawRectangleGradientV(static_cast<int>(c.r.x), static_cast<int>(c.r.y), static_cast<int>(c.r.w),
                                   static_cast<int>(c.r.h), to_color(c.color), to_color(c.color2));
            break;
        case DrawCmd::Kind::Line:
            // For a line, `w` and `h` hold the end point's x and y, not a size.
            DrawLine(static_cast<int>(c.r.x), static_cast<int>(c.r.y), static_cast<int>(c.r.w),
                     static_cast<int>(c.r.h), to_color(c.color));
            break;
        case DrawCmd::Kind::Text:
            draw_text(atlas, text_scale, c.text, to_color(c.color), c.r.x, c.r.y, c.size, c.spacing);
            break;
        case DrawCmd::Kind::ScissorBegin:
            BeginScissorMode(static_cast<int>(c.r.x), static_cast<int>(c.r.y), static_cast<int>(c.r.w),
                             static_cast<int>(c.r.h));
            break;
        case DrawCmd::Kind::ScissorEnd:
            EndScissorMode();
            break;
        case DrawCmd::Kind::Image: {
            auto it = textures.find(c.texture);
            // An image whose texture is not in the table is skipped; leaving before the push keeps
            // the matrix stack balanced.
            if (it == textures.end()) break;
            const Texture2D& tex = it->second;
            rlPushMatrix();
            // `x`, `y` is the image's centre: the quad is turned about the origin, then moved
            // there. `w`, `h` are its size before turning, so 40 x 20 with one quarter turn covers
            // 20 x 40.
            rlTranslatef(c.r.x, c.r.y, 0);
            rlRotatef(90.0f * static_cast<float>(c.turns), 0, 0, 1);
            DrawTexturePro(tex, {0, 0, static_cast<float>(tex.width), static_cast<float>(tex.height)},
                           {-c.r.w / 2, -c.r.h / 2, c.r.w, c.r.h}, {0, 0}, 0, WHITE);
            rlPopMatrix();
            break;
        }
        }
    }
}
