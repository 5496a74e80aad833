// The storage report page (StorageScreen): scanning the current folder and
// showing the report's lines.
#pragma once
#include "fileops/storage.h"
#include "input/input.h"

#include <string>
#include <vector>

// Tops of the lines drawn from `first` on a page of height screen_h: whole
// lines only, ending at least 26 S above the panel's bottom edge.
std::vector<float> storage_line_tops(const std::vector<ReportLine>& lines, std::size_t first, float screen_h,
                                     float s);

struct TextMeasure;
// A line as drawn on a page of width screen_w: a path that runs past the
// panel's right edge (less 12 S) keeps its end behind "…".
std::string storage_line_text(TextMeasure& m, const ReportLine& line, float screen_w, float s);

struct AppState;
struct Painter;
std::vector<ReportLine> storage_lines(const AppState& st);
// Clears the report, opens StorageScreen and scans the current folder.
void open_storage_report(AppState& st);
// Scans the current folder again and replaces the report and its title.
void refresh_storage_report(AppState& st);
void storage_screen_input(AppState& st, const InputFrame& in);
// Header, page panel, the report lines from report_scroll on (clipped to the panel), footer.
void paint_storage_page(const AppState& st, Painter& p);

// The report's texts, offered for the glyph set.
struct GlyphOffer;
void storage_glyphs(const AppState& st, GlyphOffer& o);
