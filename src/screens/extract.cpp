// "Extract here": asks first, then extracts on a worker thread with the
// progress overlay; encrypted archives ask for their password.
#include "screens/extract.h"
#include "base/error.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "base/worker.h"
#include "fileops/fileops.h"
#include "fileops/fsops.h"
#include "fsentry/fsentry.h"
#include "screens/confirm.h"
#include "screens/list.h"
#include "screens/menu.h"
#include "screens/text_entry.h"
#include "state/state.h"
#include "texts/texts.h"
#include "ui/textentry.h"
#include "zip/archive.h"
#include "zip/extract.h"

#include <atomic>
#include <cerrno>
#include <sys/stat.h>

bool extracts_here(std::string_view name) {
    std::string low = unicode_lower(std::string(name));
    return low.ends_with(".zip") || is_libarchive_name(name);
}

void open_extract_confirm(AppState& st) {
    if (st.cursor >= st.entries.size()) return;
    const FsEntry& entry = st.entries[st.cursor];
    ConfirmRequest req;
    req.kind = ConfirmKind::Extract;
    req.paths = {entry.path};
    req.subject = entry.name + "  \xE2\x86\x92  " + extraction_folder_name(entry.name);
    req.message = tr::extract_into_new;
    req.choice = false;
    open_confirm(st, std::move(req));
}

namespace {

// What the worker leaves for the frame.
struct ExtractOutcome {
    std::expected<ExtractReport, std::string> result = std::unexpected(std::string(kCancelled));
    ExtractReport report;
    std::uint64_t links_skipped = 0;
    std::string folder; // the new folder, once the extraction is kept
};

// Makes the new folder under a free name; nothing else may have it.
std::expected<std::string, std::string> make_new_folder(const std::string& cwd, const std::string& name) {
    for (int tries = 0;; ++tries) {
        std::string dest = unique_destination(cwd, extraction_folder_name(name));
        if (::mkdir(dest.c_str(), 0777) == 0) return dest;
        if (errno != EEXIST || tries == 100) return std::unexpected(os_error(errno));
    }
}

// Runs `extract` into a new folder made for it, with the job's counters and
// stop. A stop or a refusal takes the folder away again with what it holds:
// only whole files were renamed into it, and the job made it.
template <class Extract>
void into_new_folder(ExtractOutcome& out, const std::string& cwd, const std::string& name,
                     std::atomic<bool>& cancel, JobProgress& progress, Extract extract) {
    auto dest = make_new_folder(cwd, name);
    if (!dest) {
        out.result = std::unexpected(dest.error());
        return;
    }
    ExtractExtras extras;
    extras.bytes_done = &progress.bytes_done;
    extras.files_done = &progress.done;
    out.result = extract(*dest, CancelCheck([&cancel] { return cancel.load(); }), extras);
    out.links_skipped = extras.links_skipped;
    if (out.result)
        out.folder = *dest;
    else
        (void)remove_path(*dest);
}

// A 7z or tar through libarchive: the same folder, counters and cleanup.
void run_archive_extraction(ExtractOutcome& out, const std::string& archive, const std::string& cwd,
                            const std::string& name, bool zh, std::atomic<bool>& cancel,
                            JobProgress& progress) {
    if (!libarchive_available()) {
        out.result = std::unexpected(std::string(pick(tr::format_unsupported, zh)));
        return;
    }
    auto totals = archive_totals(archive);
    if (!totals) {
        out.result = std::unexpected(totals.error());
        return;
    }
    // A compressed tar tells its sizes only as it is decoded: the files are counted then.
    if (totals->sized) {
        progress.total.store(totals->files);
        progress.bytes_total.store(totals->bytes);
        progress.sized.store(true);
    }
    into_new_folder(out, cwd, name, cancel, progress,
                    [&](const std::string& dest, const CancelCheck& stop, ExtractExtras& extras) {
                        return extract_archive(archive, dest, stop, &out.report, &extras);
                    });
}

void run_extraction(ExtractOutcome& out, const std::string& archive, const std::string& cwd,
                    const std::string& name, bool zh, std::string_view password, std::atomic<bool>& cancel,
                    JobProgress& progress) {
    if (is_libarchive_name(name))
        return run_archive_extraction(out, archive, cwd, name, zh, cancel, progress);
    // The directory is walked, not kept: memory stays bounded whatever the entry count.
    auto zip = open_zip_streamed(archive, zh ? Codepage::Gbk : Codepage::Cp437);
    if (!zip) {
        out.result = std::unexpected(zip.error());
        return;
    }
    std::uint64_t files = 0, bytes = 0;
    // Links are made at the end and count neither as files nor as bytes.
    ZipCursor cursor(*zip);
    for (;;) {
        auto e = cursor.next();
        if (!e) {
            out.result = std::unexpected(e.error());
            return;
        }
        if (!*e) break;
        if (!(*e)->name.ends_with('/') && !zip_entry_is_link(**e)) {
            ++files;
            bytes += (*e)->size;
        }
    }
    progress.total.store(files);
    progress.bytes_total.store(bytes);
    progress.sized.store(true);
    into_new_folder(out, cwd, name, cancel, progress,
                    [&](const std::string& dest, const CancelCheck& stop, ExtractExtras& extras) {
                        return extract_zip_each(*zip, dest, stop, password, &out.report, &extras);
                    });
}

// The result toast: files written, then what was left out.
std::string result_text(const AppState& st, const ExtractOutcome& o) {
    const bool zh = st.lang_zh;
    const ExtractReport& r = *o.result;
    std::string text;
    if (r.failed > 0)
        text = fill(pick(tr::extracted_but_failed, zh),
                    {std::to_string(r.written), std::to_string(r.failed), r.first_name, r.first_error});
    else if (r.skipped > 0)
        text = skip_summary(tr::extracted, r.written, tr::files_unit, r.skipped, r.first_skipped, zh);
    else
        text = std::string(pick(tr::extracted, zh)) + " " + std::to_string(r.written) + " " +
               std::string(pick(r.written == 1 ? tr::file_one : tr::files_unit, zh));
    if (o.links_skipped > 0)
        text += " · " + fill(pick(o.links_skipped == 1 ? tr::link_skipped_one : tr::links_skipped, zh),
                             {std::to_string(o.links_skipped)});
    return text;
}

void finish_extraction(AppState& st, const std::string& label, const ExtractOutcome& o) {
    st.screen = Screen::ListScreen;
    reload_listing(st);
    if (!o.folder.empty())
        for (std::size_t i = 0; i < st.entries.size(); ++i)
            if (st.entries[i].path == o.folder) set_cursor(st, i);
    if (!o.result) {
        if (o.result.error() == kCancelled)
            set_toast(st, std::string(st.t(tr::cancelled)));
        else if (!o.report.too_large.empty())
            set_toast(st, label + ": " + too_large_text(o.report.too_large, st.lang_zh));
        else
            set_toast(st, label + ": " + o.result.error());
        return;
    }
    const std::string text = result_text(st, o);
    set_toast(st, o.result->failed > 0 ? label + ": " + text : text);
}

// The archive's own folder (a search lists archives of other folders).
std::string extraction_parent(const AppState& st, const std::string& archive) {
    std::string p = parent_path(archive);
    return p.empty() ? st.cwd : p;
}

void start_extraction(AppState& st, std::string archive, std::string password) {
    st.screen = Screen::ListScreen;
    if (st.job) return;
    std::string name = lossy_utf8(last_component(archive));
    std::string label(st.t(tr::extracting));
    auto outcome = std::make_shared<ExtractOutcome>();
    FileJob job;
    job.label = label + " " + name;
    job.started = st.clock;
    std::string cwd = extraction_parent(st, archive);
    auto worker =
        start_worker([outcome, archive = std::move(archive), cwd = std::move(cwd), name, zh = st.lang_zh,
                      password = std::move(password), cancel = job.cancel, progress = job.progress] {
            run_extraction(*outcome, archive, cwd, name, zh, password, *cancel, *progress);
            return std::expected<void, std::string>{};
        });
    if (!worker) {
        set_toast(st, label + ": " + worker.error());
        return;
    }
    job.worker = std::move(*worker);
    job.on_done = [outcome, label](AppState& s, const std::expected<void, std::string>& res) {
        if (!res) outcome->result = std::unexpected(res.error());
        finish_extraction(s, label, *outcome);
    };
    st.job = std::move(job);
    st.screen = Screen::ProgressScreen;
}

} // namespace

void carry_out_extract(AppState& st, const ConfirmRequest& req) {
    st.screen = Screen::ListScreen;
    if (req.paths.empty()) return;
    const std::string& archive = req.paths.front();
    if (is_libarchive_name(last_component(archive))) return start_extraction(st, archive, {});
    // Only the directory is read here; a failure is the worker's to report.
    if (auto zip = open_zip_streamed(archive); zip && has_encrypted_entries(*zip)) {
        TextEntryRequest entry;
        entry.title = tr::zip_password_title;
        entry.purpose = EntryPurpose::ZipPassword;
        entry.paths = {archive};
        open_text_entry(st, std::move(entry));
        return;
    }
    start_extraction(st, archive, {});
}

void finish_extract_password(AppState& st, TextEntryRequest req) {
    st.screen = Screen::ListScreen;
    if (req.paths.empty()) return;
    start_extraction(st, std::move(req.paths.front()), std::move(req.text));
}
