#include "app/texts.h"
#include "base/paths.h"
#include "base/text.h"
#include "zip/extract.h"

#include "app/app.h"
#include "fileops/fsops.h"
#include "fileops/menu.h"
#include "fsentry/fsentry.h"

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

void carry_out_extract(AppState& st, const ConfirmRequest& req) {
    st.screen = Screen::ListScreen;
    if (req.paths.empty()) return;
    std::string archive = req.paths.front();
    std::string name = lossy_utf8(last_component(archive));
    std::string dest = unique_destination(st.cwd, extraction_folder_name(name));
    std::string label(st.t(tr::extracting));
    auto started = start_task(st, label, [archive = std::move(archive), dest = std::move(dest)]() {
        auto zip = open_zip(archive);
        if (!zip) return JobEvent::failed(zip.error());
        ExtractReport report;
        auto n = extract_zip(*zip, dest, never_cancel, &report);
        JobEvent ev = n ? JobEvent::done(std::to_string(*n)) : JobEvent::failed(n.error());
        ev.skipped = report.skipped;
        ev.first_skipped = report.first_skipped;
        ev.too_large = report.too_large;
        return ev;
    });
    if (!started) set_toast(st, label + ": " + started.error());
}
