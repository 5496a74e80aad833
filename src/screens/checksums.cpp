/*
 * Sums the selected files in a background job and shows the results as a scrollable page.
 * start_checksums splits the selection, starts the worker and stores the job; on success its
 * on_done callback puts a ChecksumsReport into st.checksums, which painting, input, saving and the
 * glyph offer read. Leaving the page resets that report, so those functions check for it first.
 * The page is flattened into rows while the scroll position counts files, so it is translated to a
 * row before painting.
 */
#include "screens/checksums.h"
#include "base/format.h"
#include "base/paths.h"
#include "base/text.h"
#include "fileops/checksums.h"
#include "fileops/fsops.h"
#include "screens/list.h"
#include "screens/views.h"
#include "state/state.h"
#include "texts/texts.h"
#include "ui/font.h"
#include "ui/textfit.h"
#include "ui/theme.h"

#include <algorithm>
#include <memory>
#include <sys/stat.h>
#include <unordered_map>

namespace {
// The files' own folder when they share one, else where the list is.
std::string sums_folder(const AppState& st, const std::vector<std::string>& files) {
    // With no files, or with files that have no parent path, first stays empty and the listed
    // folder is used.
    std::string first = files.empty() ? std::string() : parent_path(files.front());
    for (const std::string& f : files)
        if (parent_path(f) != first) return st.cwd;
    return first.empty() ? st.cwd : first;
}

// Unscaled; the code below multiplies them by the UI scale. checksum_row_tops and
// paint_checksums_page both derive the panel from kPanelY and a height of screen_h - 92 s, and
// must change together or the rows drift away from the scissor box.
constexpr float kPanelX = 10, kPanelY = 52;

const Tr& job_label = tr::computing_checksums;
} // namespace

ChecksumTargets checksum_targets(const AppState& st) {
    ChecksumTargets t;
    // The keys are views of the paths inside st.entries, so the entries must not change while the
    // map is in use.
    std::unordered_map<std::string_view, bool> listed; // path: is a folder
    listed.reserve(st.entries.size());
    for (const FsEntry& e : st.entries)
        listed.emplace(e.path, e.is_dir);
    auto is_folder = [&](const std::string& path) {
        // The listing answers without a system call; stat covers selected paths that are not in
        // it. stat follows links, so a link to a folder counts as a folder, and a path it cannot
        // examine counts as a file.
        if (auto it = listed.find(path); it != listed.end()) return it->second;
        struct stat sb{};
        return ::stat(path.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
    };
    std::vector<std::string> sel = selected_paths(st);
    for (std::string& p : sel) {
        if (is_folder(p))
            ++t.folders;
        else
            t.files.push_back(std::move(p));
    }
    return t;
}

void start_checksums(AppState& st) {
    st.screen = Screen::ListScreen;
    // One job at a time: a running one is left alone and nothing is started.
    if (st.job) return;
    ChecksumTargets targets = checksum_targets(st);
    if (targets.files.empty()) {
        set_toast(st, std::string(st.t(tr::checksums_no_files)));
        return;
    }
    std::string name = targets.files.size() == 1 ? lossy_utf8(last_component(targets.files.front()))
                                                 : tr::items_text(targets.files.size(), st.lang_zh);
    FileJob job;
    job.label = std::string(st.t(job_label)) + " " + name;
    job.started = st.clock;
    // The number of files is known already, so it is set before the worker starts rather than
    // found out along the way.
    job.progress->total.store(targets.files.size());
    job.progress->sized.store(true);
    // Shared between the worker, which fills it, and on_done, which moves the contents into the
    // report.
    auto sums = std::make_shared<std::vector<FileSums>>();
    // files is copied, not moved, because sums_folder reads targets.files again below.
    auto worker = start_worker([sums, files = targets.files, cancel = job.cancel, progress = job.progress] {
        ChecksumOptions options;
        // Refers to the closure's own cancel, which stays alive for the whole call to
        // checksum_files.
        options.cancel = [&cancel] { return cancel->load(); };
        options.bytes_done = &progress->bytes_done;
        options.bytes_total = &progress->bytes_total;
        options.files_done = &progress->done;
        auto r = checksum_files(files, options);
        // On failure the error travels through the job result and *sums stays empty.
        if (!r) return std::expected<void, std::string>(std::unexpected(r.error()));
        *sums = std::move(*r);
        return std::expected<void, std::string>{};
    });
    if (!worker) {
        // st.job has not been set at this point, so the list screen chosen at the top simply
        // stays.
        set_toast(st, std::string(st.t(tr::could_not_start)) + ": " + worker.error());
        return;
    }
    job.worker = std::move(*worker);
    job.on_done = [sums, folder = sums_folder(st, targets.files),
                   folders = targets.folders](AppState& s, const std::expected<void, std::string>& res) {
        // A cancel arrives as an error with the text kCancelled and gets its own toast. Marks
        // survive both a cancel and a failure, so the same selection can be tried again.
        if (!res) {
            s.screen = Screen::ListScreen;
            set_toast(s, res.error() == kCancelled ? std::string(s.t(tr::cancelled))
                                                   : std::string(s.t(tr::failed)) + ": " + res.error());
            return;
        }
        // The final 0 starts the scroll at the first file.
        s.checksums = ChecksumsReport{folder, std::move(*sums), folders, 0};
        s.marks.clear();
        s.screen = Screen::ChecksumsScreen;
    };
    st.job = std::move(job);
    st.screen = Screen::ProgressScreen;
}

// The values are height, size, spacing and x, in that order. Figure, Digest and Error rows share
// the default style.
SumRowStyle checksum_row_style(SumRowKind kind, float s) {
    switch (kind) {
    case SumRowKind::Title:
        return {28 * s, 17 * s, 0.3f * s, 26 * s};
    case SumRowKind::Name:
        return {26 * s, 16 * s, 0.3f * s, 26 * s};
    case SumRowKind::Note:
        return {21 * s, 13 * s, 0.2f * s, 36 * s};
    default:
        return {21 * s, 14 * s, 0.3f * s, 36 * s};
    }
}

std::vector<SumRow> checksum_rows(TextMeasure& m, const ChecksumsReport& report, bool have_digests,
                                  float screen_w, float s, bool zh) {
    std::vector<SumRow> rows;
    // Room from the row's left edge to 12 s short of the screen edge less the panel margin: a
    // width of 640 at s = 1 gives 592 for a title and 582 for a digest.
    auto max_w = [&](SumRowKind k) { return screen_w - kPanelX * s - 12 * s - checksum_row_style(k, s).x; };
    auto add_fitted = [&](SumRowKind k, std::string_view text) {
        const SumRowStyle st = checksum_row_style(k, s);
        rows.push_back({k, fit_end(m, text, max_w(k), st.size, st.spacing)});
    };
    std::string title = std::string(pick(tr::checksums_title, zh)) + " · " +
                        fill(pick(tr::checksums_files, zh), {std::to_string(report.sums.size())});
    add_fitted(SumRowKind::Title, title);
    if (report.folders_skipped > 0)
        add_fitted(SumRowKind::Note,
                   fill(pick(tr::checksums_folders_skipped, zh), {std::to_string(report.folders_skipped)}));
    if (!have_digests) add_fitted(SumRowKind::Note, pick(tr::checksums_no_digests, zh));
    // A digest row: its label, then the hex, continued on further rows at the same indent.
    auto add_digest = [&](std::string_view label, const std::string& hex) {
        const SumRowKind k = SumRowKind::Digest;
        const SumRowStyle style = checksum_row_style(k, s);
        const float size = style.size, sp = style.spacing;
        std::string head = std::string(label) + "  ";
        // Width of the label part plus one letter spacing, so that continued hex lines up under
        // the first digits.
        float indent = m.width(head, size, sp) + sp;
        // At least one text size wide, so a narrow page cannot pass a zero or negative width.
        std::vector<std::string> parts = wrap_text(m, hex, std::max(max_w(k) - indent, size), size, sp);
        for (std::size_t i = 0; i < parts.size(); ++i)
            rows.push_back(i == 0 ? SumRow{k, head + parts[i]} : SumRow{k, parts[i], indent});
    };
    for (const FileSums& f : report.sums) {
        std::string shown = lossy_utf8(last_component(f.path));
        // Each file gets one Name row, in report order and even when it failed; checksum_first_row
        // counts on that. A path whose last component is empty is shown whole.
        add_fitted(SumRowKind::Name, shown.empty() ? lossy_utf8(f.path) : shown);
        if (!f.error.empty()) {
            add_fitted(SumRowKind::Error, std::string(pick(tr::checksums_unreadable, zh)) + f.error);
            continue;
        }
        add_fitted(SumRowKind::Figure, std::string(pick(tr::checksums_size, zh)) + " " + format_size(f.size) +
                                           " · CRC32 " + crc32_hex(f.crc32));
        // A digest that was not computed gets no row.
        if (f.md5) add_digest("MD5", hex_lower(f.md5->data(), f.md5->size()));
        if (f.sha1) add_digest("SHA-1", hex_lower(f.sha1->data(), f.sha1->size()));
    }
    return rows;
}

// With screen_h 480 and s = 1 the first top is 64 and rows must end by 414, so 16 digest rows of
// height 21 fit. The result is empty when first is past the last row.
std::vector<float> checksum_row_tops(const std::vector<SumRow>& rows, std::size_t first, float screen_h,
                                     float s) {
    float py = kPanelY * s, ph = screen_h - 92 * s;
    std::vector<float> tops;
    float y = py + 12 * s;
    for (std::size_t i = first; i < rows.size(); ++i) {
        const float h = checksum_row_style(rows[i].kind, s).height;
        if (y + h > py + ph - 26 * s) break;
        tops.push_back(y);
        y += h;
    }
    return tops;
}

std::size_t checksum_first_row(const std::vector<SumRow>& rows, std::size_t file) {
    if (file == 0) return 0;
    std::size_t names = 0;
    // names++ is reached for Name rows only, so it numbers the files: with names at rows 1, 5 and
    // 9, file 2 returns 9. Without a match the page starts at the top.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].kind == SumRowKind::Name && names++ == file) return i;
    return 0;
}

void save_checksums_sfv(AppState& st) {
    if (!st.checksums) return;
    const ChecksumsReport& r = *st.checksums;
    auto written = write_sums_file(r.folder, sfv_name(r.folder, r.sums), sums_text(r.folder, r.sums));
    if (written)
        set_toast(st, std::string(st.t(tr::saved_to)) + lossy_utf8(*written));
    else
        set_toast(st, std::string(st.t(tr::save_failed)) + ": " + written.error());
}

void checksums_screen_input(AppState& st, const InputFrame& in) {
    // Also taken when there is no report, so the code below can use st.checksums without a check.
    if (in.was_pressed(Button::B) || !st.checksums) {
        st.checksums.reset();
        st.screen = Screen::ListScreen;
        reload_listing(st); // a saved .sfv shows in the list
        return;
    }
    if (in.was_pressed(Button::X)) {
        save_checksums_sfv(st);
        return;
    }
    // An index into the report's files, held between the first and the last. Comparing at + 1 with
    // the size avoids wrapping around when the report is empty.
    std::size_t& at = st.checksums->scroll;
    if (in.was_pressed(Button::Up))
        at = at > 0 ? at - 1 : 0;
    else if (in.was_pressed(Button::Down) && at + 1 < st.checksums->sums.size())
        ++at;
}

void paint_checksums_page(const AppState& st, Painter& p) {
    paint_header(st, p);
    paint_page_panel(st, p);
    if (!st.checksums) return;
    const Palette& pal = palette();
    const float s = st.ui_scale;
    const float px = kPanelX * s, py = kPanelY * s, pw = st.screen_w - 20 * s, ph = st.screen_h - 92 * s;
    // Rebuilt on each paint, because fitting and wrapping depend on the width, scale and language.
    std::vector<SumRow> rows =
        checksum_rows(p.measure, *st.checksums, checksums_have_digests(), st.screen_w, s, st.lang_zh);
    std::size_t first = checksum_first_row(rows, st.checksums->scroll);
    std::vector<float> tops = checksum_row_tops(rows, first, st.screen_h, s);
    p.scissor({px, py, pw, ph});
    for (std::size_t k = 0; k < tops.size(); ++k) {
        // tops has at most rows.size() - first entries, so this index stays in range.
        const SumRow& r = rows[first + k];
        Rgba col = r.kind == SumRowKind::Title                                  ? pal.accent
                   : r.kind == SumRowKind::Name                                 ? pal.text
                   : r.kind == SumRowKind::Error                                ? pal.danger
                   : r.kind == SumRowKind::Note || r.kind == SumRowKind::Figure ? pal.text_dim
                                                                                : pal.text;
        const SumRowStyle style = checksum_row_style(r.kind, s);
        // The smaller kinds of row are set one scaled unit lower than titles and names.
        float lift = r.kind == SumRowKind::Title || r.kind == SumRowKind::Name ? 0 : s;
        p.text(r.text, col, style.x + r.indent, tops[k] + lift, style.size, style.spacing);
    }
    p.end_scissor();
    // Sits 24 s above the panel's bottom, in the 26 s strip that checksum_row_tops keeps free of
    // rows.
    p.text(st.t(tr::checksums_footer), faded(pal.text_dim, 0.9f), 26 * s, py + ph - 24 * s, 12 * s, 0.2f * s);
}

void checksums_glyphs(const AppState& st, GlyphOffer& o) {
    if (!st.checksums) return;
    // Offering the whole path covers both the usual name row and the fallback that shows the full
    // path.
    o.list(&st.checksums->sums, [](const FileSums& f, std::vector<char32_t>& out) {
        append_codepoints(lossy_utf8(f.path), out);
        append_codepoints(f.error, out);
    });
    o.text(st.checksums->folder);
}
