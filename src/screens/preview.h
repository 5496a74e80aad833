// The preview page (PreviewScreen): opening and closing it, its input and painting.
#pragma once
#include "ui/preview.h"

struct AppState;
struct Painter;
struct FsEntry;
struct InputFrame;
struct TextMeasure;

// Opens the preview of an Image or Text entry and switches to PreviewScreen.
void open_preview(AppState& st, const FsEntry& entry);
// Frees the preview, drops the font glyphs and returns to the list.
void close_preview(AppState& st);

// wrap_preview for the open preview, at the screen's size and scale.
void wrap_preview_text(AppState& st, TextMeasure& m);
// The image could not be decoded or uploaded, or would take more memory than
// a preview may: the preview shows why.
void preview_image_failed(AppState& st, bool too_large = false);

// Title, size or line count, panel with the text, the image or the message, footer.
void paint_preview_page(const AppState& st, Painter& p);

void preview_input(AppState& st, const InputFrame& in, double dt);

// The preview's texts, offered for the glyph set.
struct GlyphOffer;
void preview_glyphs(const AppState& st, GlyphOffer& o);
