/*
 * Packs the selected paths into a new zip in the current folder on a background worker.
 * start_compression checks the name and starts the job, run_compression does the work and leaves
 * the result and archive path in a shared CompressOutcome, and finish_compression turns that into
 * a reloaded list and a toast. The worker is given copies and shared job state but no AppState;
 * changes to the screen wait for on_done.
 */
#include "screens/compress.h"
#include "base/error.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "base/worker.h"
#include "fileops/fileops.h"
#include "fileops/fsops.h"
#include "screens/file_actions.h"
#include "screens/list.h"
#include "state/state.h"
#include "texts/texts.h"
#include "zip/compress.h"

#include <atomic>
#include <cerrno>

namespace {

// What the worker leaves for the frame.
struct CompressOutcome {
    // Starts out as cancelled, so an outcome the worker did not fill in reads as a cancel.
    std::expected<CompressResult, std::string> result = std::unexpected(std::string(kCancelled));
    std::string zip; // where the archive went (or was to go)
};

void run_compression(CompressOutcome& out, const std::vector<std::string>& paths, const std::string& folder,
                     const std::string& name, std::atomic<bool>& cancel, JobProgress& progress) {
    CompressOptions opt;
    opt.cancel = [&cancel] { return cancel.load(); };
    opt.bytes_done = &progress.bytes_done;
    opt.files_done = &progress.done;
    opt.listed = [&progress](std::uint64_t entries, std::uint64_t bytes) {
        progress.total.store(entries);
        progress.bytes_total.store(bytes);
        // Set last, so a reader that sees it finds both totals in place.
        progress.sized.store(true);
    };
    // The name was free on the frame; another writer may take it meanwhile.
    for (int tries = 0;; ++tries) {
        out.zip = unique_destination(folder, name);
        out.result = compress_to_zip(paths, out.zip, opt);
        // Only a taken name is retried, with a freshly picked one, for at most 11 attempts. Any
        // other result, or the last refusal, is left in out.
        if (out.result || out.result.error() != os_error(EEXIST) || tries == 10) return;
    }
}

std::string failure_text(const AppState& st, const std::string& error) {
    // For failures before any writing: Other and the empty name keep the file size wording out.
    return compression_failure_text(error, FsKind::Other, "", st.lang_zh);
}

void finish_compression(AppState& st, const CompressOutcome& o) {
    st.screen = Screen::ListScreen;
    // Reloaded before put_cursor_on, so the new archive can be in the list by then.
    reload_listing(st);
    if (!o.result) {
        const std::string& e = o.result.error();
        if (e == kCancelled)
            set_toast(st, std::string(st.t(tr::cancelled)));
        else
            set_toast(st, compression_failure_text(e, dest_fs_kind(parent_path(o.zip)), last_component(o.zip),
                                                   st.lang_zh));
        return;
    }
    // Reached on success only; after a failure or cancel the marks stay for another try.
    st.marks.clear();
    put_cursor_on(st, o.zip);
    const CompressResult& r = *o.result;
    std::string text = std::string(st.t(tr::compressed)) + " " +
                       count_with_unit(r.files, tr::file_one, tr::files_unit, st.lang_zh);
    if (r.skipped > 0)
        text += " · " + fill_count(st, tr::special_skipped_one, tr::specials_skipped, r.skipped);
    set_toast(st, text);
}

} // namespace

// ends_with also matches when other text precedes the system's message. The size wording is used
// for FAT targets; elsewhere the error is shown as it came.
std::string compression_failure_text(const std::string& error, FsKind dest, std::string_view zip_name,
                                     bool lang_zh) {
    // The card's 4 GiB limit is met while writing, as the archive grows past it.
    const bool too_large = dest == FsKind::Fat && error.ends_with(os_error(EFBIG));
    return std::string(pick(tr::compress_failed, lang_zh)) + (lang_zh ? "：" : ": ") +
           (too_large ? too_large_text(zip_name, lang_zh) : error);
}

void start_compression(AppState& st) {
    st.screen = Screen::ListScreen;
    if (st.job) return;
    std::vector<std::string> paths = selected_paths(st);
    if (paths.empty()) return;
    std::string folder = st.cwd;
    std::string name = zip_name_for(paths);
    if (!name_allowed_on(dest_fs_kind(folder), name)) {
        set_toast(st, failure_text(st, name_refused_text(name, st.lang_zh)));
        return;
    }
    // For the label only: the worker picks a name again, so the archive may end up under a
    // different one. This has to run before folder and name are moved into the worker.
    std::string shown = lossy_utf8(last_component(unique_destination(folder, name)));
    auto outcome = std::make_shared<CompressOutcome>();
    FileJob job;
    job.label = std::string(st.t(tr::compressing)) + " " + shown;
    job.started = st.clock;
    auto worker = start_worker([outcome, paths = std::move(paths), folder = std::move(folder),
                                name = std::move(name), cancel = job.cancel, progress = job.progress] {
        run_compression(*outcome, paths, folder, name, *cancel, *progress);
        // Reports success even when compression failed; that error is carried in outcome->result.
        return std::expected<void, std::string>{};
    });
    if (!worker) {
        set_toast(st, failure_text(st, worker.error()));
        return;
    }
    job.worker = std::move(*worker);
    job.on_done = [outcome](AppState& s, const std::expected<void, std::string>& res) {
        // An error of the job itself replaces whatever result the outcome holds.
        if (!res) outcome->result = std::unexpected(res.error());
        finish_compression(s, *outcome);
    };
    st.job = std::move(job);
    st.screen = Screen::ProgressScreen;
}
