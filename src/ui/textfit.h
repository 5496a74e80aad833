// Shortening and wrapping of text to a width, on any text measure.
#pragma once
#include "ui/drawlist.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr std::size_t kMaxWrapLines = 4000;

// Keeps the beginning: the longest prefix that fits followed by "…".
std::string fit_end(TextMeasure& m, std::string_view text, float max_w, float size, float spacing);
// Keeps the end: "…" followed by the longest tail that fits.
std::string fit_start(TextMeasure& m, std::string_view text, float max_w, float size, float spacing);
// Shortens `name`, found inside `text`, to the longest prefix and "…" with
// which the whole line fits; the rest of the line stays whole. Without the
// name in the text (or when even "…" for it is too wide) it is fit_end.
std::string fit_around(TextMeasure& m, std::string_view text, std::string_view name, float max_w, float size,
                       float spacing);
// Where a line that runs past the width is broken: after the last character
// that fits, or at the last space in the line (characters when it has none).
enum class WrapAt : std::uint8_t { Chars, Spaces };

// Lines at "\n" (a newline at the end starts no empty line), tabs as four
// spaces, wrapped at max_w; at most kMaxWrapLines + 1 lines.
std::vector<std::string> wrap_text(TextMeasure& m, std::string_view text, float max_w, float size,
                                   float spacing, WrapAt at = WrapAt::Chars);
