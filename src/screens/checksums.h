// The checksums of files (ChecksumsScreen): the job that sums them, the page
// of results and the .sfv written beside the files.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

struct AppState;
struct ChecksumsReport;
struct InputFrame;
struct Painter;
struct TextMeasure;

// The files the action sums: the marked files, else the cursor's file;
// `folders` counts the marked folders left out.
struct ChecksumTargets {
    std::vector<std::string> files;
    std::size_t folders = 0;
};
ChecksumTargets checksum_targets(const AppState& st);

// Starts the job over the targets; when it ends the page shows the results
// (a cancel returns to the list with "Cancelled").
void start_checksums(AppState& st);

enum class SumRowKind : unsigned char { Title, Note, Name, Figure, Digest, Error };
struct SumRow {
    SumRowKind kind = SumRowKind::Note;
    std::string text;
    float indent = 0; // a digest's continuation: past its label
};
// The page's rows on a page of width screen_w: the title and notes, then per
// file its name, size and CRC32, and MD5 and SHA-1 each on its own row (a
// digest too long for the panel continues on the next row); a file that
// could not be read has its error instead. Names and errors too long keep
// their start behind "…".
std::vector<SumRow> checksum_rows(TextMeasure& m, const ChecksumsReport& report, bool have_digests,
                                  float screen_w, float s, bool lang_zh);
// How a row of each kind is set: its height, text size and spacing, left edge.
struct SumRowStyle {
    float height, size, spacing, x;
};
SumRowStyle checksum_row_style(SumRowKind kind, float s);
// Tops of the rows drawn from `first` on a page of height screen_h: whole
// rows only, ending at least 26 S above the panel's bottom edge.
std::vector<float> checksum_row_tops(const std::vector<SumRow>& rows, std::size_t first, float screen_h,
                                     float s);
// The first row shown when the page is scrolled to the file `file`: the
// title's for the first file, else the file's name row.
std::size_t checksum_first_row(const std::vector<SumRow>& rows, std::size_t file);

void checksums_screen_input(AppState& st, const InputFrame& in);
// Writes the .sfv beside the files and toasts where it went (or why not).
void save_checksums_sfv(AppState& st);
// Header, page panel, the rows from the report's scroll on, footer.
void paint_checksums_page(const AppState& st, Painter& p);

// The files' names and errors, offered for the glyph set.
struct GlyphOffer;
void checksums_glyphs(const AppState& st, GlyphOffer& o);
