/*
 * Measures how well one colour stands out from another, and flattens a translucent colour onto its
 * background so that contrast_ratio gets the opaque colours it expects.
 */
#pragma once
#include "ui/theme.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

// WCAG 2 contrast ratio (1..21) of opaque colours.
inline double contrast_ratio(Rgba a, Rgba b) {
    double la = relative_luminance(a), lb = relative_luminance(b);
    // Max over min makes the argument order irrelevant; white with black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// c composited onto an opaque background.
inline Rgba composite(Rgba c, Rgba bg) {
    float a = static_cast<float>(c.a) / 255.0f;
    auto mix = [&](std::uint8_t f, std::uint8_t b) {
        return static_cast<std::uint8_t>(
            std::lround(static_cast<float>(f) * a + static_cast<float>(b) * (1 - a)));
    };
    return {mix(c.r, bg.r), mix(c.g, bg.g), mix(c.b, bg.b), 255};
}
