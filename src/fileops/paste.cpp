#include "fileops/paste.h"
#include "app/app.h"
#include "app/format.h"
#include "fileops/fileops.h"
#include "fileops/fsops.h"
#include "app/texts.h"

#include <unordered_set>

std::vector<PastePair> plan_paste(const std::vector<std::string>& clipboard, bool cut, const std::string& cwd) {
    std::vector<PastePair> pairs;
    std::unordered_set<std::string> planned;
    for (const auto& path : clipboard) {
        if (cut && same_path(parent_path(path), cwd)) continue;
        if (is_folder(path) && path_within(cwd, path)) continue;
        std::string name = lossy_utf8(last_component(path));
        if (name.empty()) continue;
        // Two sources of the same name (marks from a search) get two names.
        std::string dest = unique_destination(cwd, name, [&](const std::string& p) { return planned.contains(p); });
        planned.insert(dest);
        pairs.push_back({path, std::move(dest)});
    }
    return pairs;
}

std::expected<void, std::string> paste_worker(const std::vector<PastePair>& pairs, bool is_move,
                                              const std::shared_ptr<std::atomic<bool>>& cancel,
                                              const std::shared_ptr<JobProgress>& progress) {
    CancelCheck check = [cancel] { return cancel->load(std::memory_order_relaxed); };
    std::optional<std::string> error;
    for (const auto& p : pairs) {
        if (check()) return std::unexpected(std::string(kCancelled));
        auto r = is_move ? move_entry(p.source, p.destination, check) : copy_entry(p.source, p.destination, check);
        if (!r && !error) error = r.error();
        progress->done.fetch_add(1, std::memory_order_relaxed);
    }
    if (error) return std::unexpected(*error);
    return {};
}

void paste_clipboard(AppState& st) {
    if (st.clipboard.empty() || st.job) return;
    std::vector<PastePair> pairs = plan_paste(st.clipboard, st.clipboard_cut, st.cwd);
    if (pairs.empty()) {
        set_toast(st, std::string(st.t(tr::nothing_to_paste)));
        return;
    }
    FileJob job;
    job.label = std::string(st.t(st.clipboard_cut ? tr::moving : tr::copying));
    job.progress->total.store(pairs.size());
    bool is_move = st.clipboard_cut;
    auto worker = start_worker([pairs = std::move(pairs), is_move, cancel = job.cancel, progress = job.progress] {
        return paste_worker(pairs, is_move, cancel, progress);
    });
    if (!worker) {
        set_toast(st, std::string(st.t(tr::could_not_start)) + ": " + worker.error());
        st.screen = Screen::ListScreen;
        return;
    }
    job.worker = std::move(*worker);
    st.job = std::move(job);
    st.screen = Screen::ProgressScreen;
}
