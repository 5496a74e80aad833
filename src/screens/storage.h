// The storage report page (StorageScreen): scanning the current folder and
// showing the report's lines.
#pragma once
#include "fileops/storage.h"
#include "input/input.h"

#include <optional>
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

struct JunkReport;
// The report's line about Mac leftovers: still looking, none, or how many and their size.
std::string mac_leftovers_line(const std::optional<JunkReport>& junk, bool searching, bool lang_zh);

struct AppState;
struct ConfirmRequest;
struct Painter;
// The report's lines with the Mac leftovers' line under the counts.
std::vector<ReportLine> storage_lines(const AppState& st);
// The search for Mac leftovers under the report's folder runs on its own
// thread after each scan; each frame of the report collects it when done.
void collect_junk_search(AppState& st);
// Waits for a running search and collects it.
void wait_junk_search(AppState& st);
// Cancels and joins a running search.
void stop_junk_search(AppState& st);
// Leaves the report: the search stopped, the report and its scroll gone.
void drop_storage_report(AppState& st);
// Leftovers were found and the search is over.
bool has_mac_leftovers(const AppState& st);
// Y on the report: asks whether to move the leftovers into the bin.
void open_mac_leftovers_confirm(AppState& st);
// The question accepted: moves them into the bin (restorable as the last
// delete), toasts, scans again.
void carry_out_move_mac_leftovers(AppState& st, const ConfirmRequest& req);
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
