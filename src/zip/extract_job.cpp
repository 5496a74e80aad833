/*
 * Takes a zip archive from the selected list entry to a finished extraction: a confirmation, a
 * password prompt if an entry is encrypted, then a task that writes into a new folder. Between the
 * steps only the archive's path travels, inside the request, so the check for encryption and the
 * task each open the archive themselves. The task hands its outcome back as a JobEvent.
 */
#include "app/texts.h"
#include "base/paths.h"
#include "base/text.h"
#include "zip/extract.h"

#include "app/app.h"
#include "fileops/fsops.h"
#include "fileops/menu.h"
#include "fsentry/fsentry.h"
#include "ui/textentry.h"

namespace {

// The text with each "{}" replaced by the next of args.
std::string fill(std::string_view text, std::initializer_list<std::string> args) {
    std::string out;
    auto arg = args.begin();
    for (std::size_t i = 0; i < text.size(); ++i) {
        // At the last character compare sees one byte, so it cannot match or overrun. Inserted
        // text is not scanned again, and surplus marks stay: "{} of {}" with only "3" gives "3 of
        // {}".
        if (text.compare(i, 2, "{}") == 0 && arg != args.end()) {
            out += *arg++;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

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

void start_extraction(AppState& st, std::string archive, std::string password) {
    st.screen = Screen::ListScreen;
    // The lossy name serves only to name the folder; the archive is opened by its untouched path.
    std::string name = lossy_utf8(last_component(archive));
    std::string dest = unique_destination(st.cwd, extraction_folder_name(name));
    std::string label(st.t(tr::extracting));
    const bool zh = st.lang_zh;
    auto started = start_task(
        st, label,
        [archive = std::move(archive), dest = std::move(dest), zh, password = std::move(password)]() {
            auto zip = open_zip(archive, zh ? Codepage::Gbk : Codepage::Cp437);
            if (!zip) return JobEvent::failed(zip.error());
            ExtractReport report;
            // The report is passed separately because an error result carries none, yet too_large
            // or the skipped names may already be set.
            auto r = extract_zip_each(*zip, dest, never_cancel, password, &report);
            JobEvent ev;
            if (!r)
                ev = JobEvent::failed(r.error());
            else if (r->failed == 0)
                ev = JobEvent::done(std::to_string(r->written));
            else
                ev = JobEvent::failed(fill(
                    pick(tr::extracted_but_failed, zh),
                    {std::to_string(r->written), std::to_string(r->failed), r->first_name, r->first_error}));
            ev.skipped = report.skipped;
            ev.first_skipped = report.first_skipped;
            ev.too_large = report.too_large;
            return ev;
        });
    if (!started) set_toast(st, label + ": " + started.error());
}

} // namespace

void carry_out_extract(AppState& st, const ConfirmRequest& req) {
    st.screen = Screen::ListScreen;
    if (req.paths.empty()) return;
    const std::string& archive = req.paths.front();
    // Only the directory is read here; a failure is the worker's to report.
    if (auto zip = open_zip(archive); zip && has_encrypted_entries(*zip)) {
        TextEntryRequest entry;
        entry.title = tr::zip_password_title;
        entry.purpose = EntryPurpose::ZipPassword;
        entry.paths = {archive};
        open_text_entry(st, std::move(entry));
        return;
    }
    // An archive that failed to open also comes here, and the task meets the error again and
    // reports it.
    start_extraction(st, archive, {});
}

void finish_extract_password(AppState& st, TextEntryRequest req) {
    st.screen = Screen::ListScreen;
    if (req.paths.empty()) return;
    // An empty password is let through: encrypted entries then fail one by one while the others
    // are still written.
    start_extraction(st, std::move(req.paths.front()), std::move(req.text));
}
