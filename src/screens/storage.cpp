/*
 * Builds and shows the storage report of the current folder, and moves the Mac leftovers found
 * there into the bin. The folder scan runs in the caller; when it succeeds, a worker thread looks
 * for leftovers, and its result reaches the state only through collect_junk_search. Input,
 * painting and scroll limits all work on the lines from storage_lines, so their numbering agrees.
 * A running search is cancelled and joined before it is replaced or the report is dropped.
 */
#include "screens/storage.h"
#include "base/format.h"
#include "base/text.h"
#include "fileops/trash.h"
#include "screens/confirm.h"
#include "screens/file_actions.h"
#include "screens/list.h"
#include "screens/views.h"
#include "state/state.h"
#include "texts/texts.h"
#include "ui/font.h"
#include "ui/textfit.h"

#include <algorithm>
#include <ctime>

// The test reserves 22 S for a line of either kind, while a heading moves the next line down by 26
// S. With screen_h 720 and s 1 the panel ends at 680 and a line must end by 654: normal lines
// start at 64 and 26 of them fit, the last at 614. A first past the end gives no tops.
std::vector<float> storage_line_tops(const std::vector<ReportLine>& lines, std::size_t first, float screen_h,
                                     float s) {
    float py = 52 * s, ph = screen_h - 92 * s;
    std::vector<float> tops;
    float y = py + 12 * s;
    for (std::size_t i = first; i < lines.size() && y + 22 * s <= py + ph - 26 * s; ++i) {
        tops.push_back(y);
        y += lines[i].style == LineStyle::Heading ? 26 * s : 22 * s;
    }
    return tops;
}

std::string storage_line_text(TextMeasure& m, const ReportLine& line, float screen_w, float s) {
    if (!line.path) return line.text;
    // Size, spacing and left edge must match those paint_storage_page uses for the style, or the
    // cut would be measured for another width. A Dim path on a page 1280 wide at s 1 gets 1280 -
    // 10 - 12 - 36 = 1222.
    float size = line.style == LineStyle::Heading  ? 16 * s
                 : line.style == LineStyle::Normal ? 14 * s
                                                   : 13 * s;
    float spacing = line.style == LineStyle::Dim ? 0.2f * s : 0.3f * s;
    float x = line.style == LineStyle::Heading ? 26 * s : 36 * s;
    return fit_start(m, line.text, screen_w - 10 * s - 12 * s - x, size, spacing);
}

std::string mac_leftovers_line(const std::optional<JunkReport>& junk, bool searching, bool zh) {
    if (searching || !junk) return std::string(pick(tr::mac_leftovers_searching, zh));
    if (junk->paths.empty()) return std::string(pick(tr::mac_leftovers_none, zh));
    std::string line = fill(pick(tr::mac_leftovers_found, zh),
                            {std::to_string(junk->paths.size()), format_size(junk->bytes)});
    if (junk->truncated) line += pick(tr::mac_leftovers_more, zh);
    return line;
}

std::vector<ReportLine> storage_lines(const AppState& st) {
    // The overload called here builds the report's own lines; the leftovers' line goes in at index
    // 3. The size check below keeps that position valid, and with exactly three lines it is the
    // end.
    std::vector<ReportLine> lines =
        storage_lines(st.storage_report, st.scan_done, st.report_title, st.lang_zh);
    // Under the capacity and the counts of files and folders.
    if (st.storage_report && lines.size() >= 3)
        lines.insert(lines.begin() + 3,
                     ReportLine{LineStyle::Normal,
                                mac_leftovers_line(st.mac_junk, st.junk_search.has_value(), st.lang_zh)});
    return lines;
}

bool has_mac_leftovers(const AppState& st) {
    return st.storage_report && !st.junk_search && st.mac_junk && !st.mac_junk->paths.empty();
}

void stop_junk_search(AppState& st) {
    if (!st.junk_search) return;
    // The flag is set before the join, so the join waits only until the search notices it.
    // Whatever the worker found is discarded.
    st.junk_search->cancel->store(true);
    if (st.junk_search->worker.thread.joinable()) st.junk_search->worker.thread.join();
    st.junk_search.reset();
}

void collect_junk_search(AppState& st) {
    // Returns at once while the worker is still busy, so it can be called every frame without
    // stalling the page.
    if (!st.junk_search || !st.junk_search->worker.finished()) return;
    if (st.junk_search->worker.thread.joinable()) st.junk_search->worker.thread.join();
    // Refers into junk_search, so the result has to be moved out before the reset below.
    auto& res = *st.junk_search->result;
    if (res)
        st.mac_junk = std::move(*res);
    else
        st.mac_junk.reset();
    st.junk_search.reset();
}

void wait_junk_search(AppState& st) {
    if (!st.junk_search) return;
    if (st.junk_search->worker.thread.joinable()) st.junk_search->worker.thread.join();
    collect_junk_search(st);
}

void start_junk_search(AppState& st) {
    // The old worker must be joined before junk_search is assigned a new one.
    stop_junk_search(st);
    st.mac_junk.reset();
    JunkSearch search;
    // The worker gets its own copy of the folder, so a later change of st.cwd does not reach it.
    // The cancel flag and the result slot are the ones that stop_junk_search and
    // collect_junk_search use through st.
    auto worker = start_worker([root = st.cwd, cancel = search.cancel, result = search.result] {
        *result = find_mac_junk(root, [&cancel] { return cancel->load(); });
        return std::expected<void, std::string>{};
    });
    if (worker) {
        search.worker = std::move(*worker);
        st.junk_search = std::move(search);
        return;
    }
    // No thread to be had: the search runs here.
    if (auto r = find_mac_junk(st.cwd, [] { return false; })) st.mac_junk = std::move(*r);
}

void refresh_storage_report(AppState& st) {
    // Runs to the end on the calling thread: the first callback never cancels and the second
    // ignores the progress.
    auto res = scan_storage(st.cwd, [] { return false; }, [](std::uint64_t) {});
    st.scan_done = true;
    if (res) {
        st.report_title.clear();
        st.storage_report = std::move(*res);
    } else {
        // On failure the title carries the error, and storage_lines receives it in place of a
        // report.
        st.report_title = std::string(st.t(tr::scan_failed)) + ": " + res.error();
        st.storage_report.reset();
    }
    if (st.storage_report)
        start_junk_search(st);
    else
        stop_junk_search(st);
    // A new report may be shorter: with a scroll of 12 and 10 lines left, the scroll becomes 9.
    std::size_t n = storage_lines(st).size();
    if (st.report_scroll >= n) st.report_scroll = n ? n - 1 : 0;
}

void open_storage_report(AppState& st) {
    st.storage_report.reset();
    st.report_title.clear();
    st.scan_done = false;
    st.report_scroll = 0;
    st.screen = Screen::StorageScreen;
    // The scan finishes inside this call, so scan_done is true again on return.
    refresh_storage_report(st);
}

void drop_storage_report(AppState& st) {
    stop_junk_search(st);
    st.mac_junk.reset();
    st.storage_report.reset();
    st.report_title.clear();
    st.scan_done = false;
    st.report_scroll = 0;
}

void storage_screen_input(AppState& st, const InputFrame& in) {
    // Comes first so that a search which has just ended already counts for Y in this frame.
    collect_junk_search(st);
    if (in.was_pressed(Button::B)) {
        drop_storage_report(st);
        st.screen = Screen::ListScreen;
        return;
    }
    if (in.was_pressed(Button::A)) {
        refresh_storage_report(st);
        return;
    }
    // One button per frame, in this order: B, A, Up, Down, X, Y.
    if (st.scan_done && (in.was_pressed(Button::Up) || in.was_pressed(Button::Down))) {
        std::size_t n = storage_lines(st).size();
        std::size_t last = n ? n - 1 : 0;
        // The scroll is unsigned, so it is compared before subtracting: 5 goes to 2, and 3 or less
        // to 0. Down stops at the last line: with 10 lines, 8 goes to 9.
        if (in.was_pressed(Button::Up))
            st.report_scroll = st.report_scroll > 3 ? st.report_scroll - 3 : 0;
        else
            st.report_scroll = std::min(st.report_scroll + 3, last);
        return;
    }
    if (in.was_pressed(Button::X) && st.storage_report) {
        remove_empty_folders(st);
        return;
    }
    if (in.was_pressed(Button::Y)) open_mac_leftovers_confirm(st);
}

void open_mac_leftovers_confirm(AppState& st) {
    if (!has_mac_leftovers(st)) return;
    ConfirmRequest req;
    req.kind = ConfirmKind::MacLeftovers;
    req.message = tr::mac_leftovers_title;
    req.subject = fill(st.t(tr::mac_leftovers_question),
                       {std::to_string(st.mac_junk->paths.size()), format_size(st.mac_junk->bytes)});
    // The request carries its own copy of the paths, and accepting it moves exactly those,
    // whatever happens to st.mac_junk meanwhile.
    req.paths = st.mac_junk->paths;
    req.choice = true;
    open_confirm(st, std::move(req));
}

void carry_out_move_mac_leftovers(AppState& st, const ConfirmRequest& req) {
    st.screen = Screen::StorageScreen;
    if (req.paths.empty()) return;
    if (auto failed = trash_as_last_delete(st, req.paths))
        set_toast(st, std::string(st.t(tr::delete_failed)) + ": " + *failed);
    else
        set_toast(st, fill(st.t(tr::mac_leftovers_moved), {std::to_string(req.paths.size())}));
    // Done after a failure too, so that the list and the report are read afresh from the disk. The
    // rescan also starts a new search for leftovers.
    reload_listing(st);
    refresh_storage_report(st);
}

void paint_storage_page(const AppState& st, Painter& p) {
    paint_header(st, p);
    paint_page_panel(st, p);
    if (!st.scan_done) return;
    const Palette& pal = palette();
    float s = st.ui_scale;
    float px = 10 * s, py = 52 * s, pw = st.screen_w - 20 * s, ph = st.screen_h - 92 * s;
    std::vector<ReportLine> lines = storage_lines(st);
    p.scissor({px, py, pw, ph});
    std::vector<float> tops = storage_line_tops(lines, st.report_scroll, st.screen_h, s);
    for (std::size_t k = 0; k < tops.size(); ++k) {
        // In range, because storage_line_tops returns no more tops than there are lines from
        // report_scroll on.
        const ReportLine& l = lines[st.report_scroll + k];
        float y = tops[k];
        switch (l.style) {
        case LineStyle::Heading:
            p.text(l.text, pal.accent, 26 * s, y, 16 * s, 0.3f * s);
            break;
        case LineStyle::Normal:
            p.text(l.text, pal.text, 36 * s, y + s, 14 * s, 0.3f * s);
            break;
        case LineStyle::Dim:
            p.text(storage_line_text(p.measure, l, st.screen_w, s), pal.text_dim, 36 * s, y + s, 13 * s,
                   0.2f * s);
            break;
        }
    }
    p.end_scissor();
    // Stands in the 26 S that storage_line_tops leaves free at the panel's bottom.
    p.text(st.t(has_mac_leftovers(st) ? tr::storage_footer_leftovers : tr::storage_footer),
           faded(pal.text_dim, 0.9f), 26 * s, py + ph - 24 * s, 12 * s, 0.2f * s);
}

void storage_glyphs(const AppState& st, GlyphOffer& o) {
    o.list(st.storage_report ? &st.storage_report->empty_folders : nullptr,
           [](const std::string& l, std::vector<char32_t>& out) { append_codepoints(l, out); });
    if (st.storage_report) {
        const StorageReport& r = *st.storage_report;
        o.text(r.root);
        for (const KindTotal& k : r.kinds)
            o.text(st.t(k.label));
        for (const auto& f : r.largest_files)
            o.text(f.first);
        for (const auto& f : r.largest_folders)
            o.text(f.first);
    }
    o.text(st.report_title);
    // This line's wording changes as the search goes on, so the one for the present state is
    // offered.
    if (st.storage_report) o.text(mac_leftovers_line(st.mac_junk, st.junk_search.has_value(), st.lang_zh));
}
