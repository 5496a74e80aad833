/*
 * Holds the parts of the shared state that need more than plain assignment: shutdown, toasts,
 * screen size, the record of the last delete and background tasks. The last delete survives a
 * restart through a small file that is loaded at start and afterwards rewritten by
 * sync_last_delete whenever the batches in the state differ from those last saved.
 */
#include "state/state.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "net/server.h"
#include "qr/qr.h"
#include "texts/texts.h"
#include "ui/layout.h"

#include <sys/stat.h>
#include <unistd.h>

AppState::AppState() = default;

AppState::~AppState() {
    // A running paste thread is left to die with the process.
    if (job && job->worker.thread.joinable()) job->worker.thread.detach();
    // The search is told to stop before it is joined, so the wait lasts only until it notices the
    // flag. Destroying a thread that is still joinable would end the program with std::terminate.
    if (junk_search && junk_search->worker.thread.joinable()) {
        junk_search->cancel->store(true);
        junk_search->worker.thread.join();
    }
    // No inhibitor outlives the state, whichever way the program ends.
    set_keep_awake(keep_awake, false);
}

void set_toast(AppState& st, std::string text) {
    st.toast = Toast{std::move(text), kToastSeconds};
}

std::string counted(const AppState& st, const Tr& label, std::uint64_t n) {
    return std::string(st.t(label)) + " " + tr::items_text(n, st.lang_zh);
}

std::string fill_count(const AppState& st, const Tr& one, const Tr& many, std::uint64_t n) {
    return fill(st.t(n == 1 ? one : many), {std::to_string(n)});
}

void update_screen_metrics(AppState& st, float w, float h) {
    st.screen_w = w;
    st.screen_h = h;
    // The scale follows from the size, so both have to change together for layouts to match the
    // screen.
    st.ui_scale = ui_scale_for(w, h);
}

std::vector<std::string> last_delete_batches(const AppState& st) {
    std::vector<std::string> v;
    // The first batch decides: without it the list is empty, whatever last_deleted_also holds.
    if (!st.last_deleted) return v;
    v.push_back(*st.last_deleted);
    v.insert(v.end(), st.last_deleted_also.begin(), st.last_deleted_also.end());
    return v;
}

namespace {
constexpr const char* kLastDeleteFile = "last-delete.txt";

bool folder_exists(const std::string& path) {
    struct stat sb;
    return ::stat(path.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
}
} // namespace

void load_last_delete(AppState& st, const std::string& config) {
    auto text = read_file(join_path(config, kLastDeleteFile));
    if (!text) return;
    std::vector<std::string> batches;
    std::size_t at = 0;
    while (at < text->size()) {
        std::size_t nl = text->find('\n', at);
        // A last line without a newline is taken up to the end of the text.
        std::string line = text->substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        at = nl == std::string::npos ? text->size() : nl + 1;
        // Only batches still in a bin can be restored.
        if (!line.empty() && folder_exists(line)) batches.push_back(line);
    }
    if (batches.empty()) return;
    // Mirrors last_delete_batches: the first line is the main batch and the others follow in file
    // order.
    st.last_deleted = batches.front();
    st.last_deleted_also.assign(batches.begin() + 1, batches.end());
    // Recording the loaded list as saved makes the next sync see no change, so a start neither
    // rewrites the file nor offers the undo toast again.
    st.last_delete_saved = std::move(batches);
}

void sync_last_delete(AppState& st, const std::string& config) {
    std::vector<std::string> now = last_delete_batches(st);
    // Makes repeated calls cheap, and makes sure that the undo hint below is added to a toast once
    // per change.
    if (now == st.last_delete_saved) return;
    std::string file = join_path(config, kLastDeleteFile);
    if (now.empty()) {
        ::unlink(file.c_str());
        // Nothing is left to restore, so the undo offer ends along with the file.
        st.undo_seconds = 0;
    } else {
        std::string text;
        for (const std::string& b : now)
            text += b + "\n";
        // Only a later start reads the file: this session's undo does not need it.
        if (make_dirs(config)) (void)write_file_atomic(file, text);
        // A new delete: its toast says how to undo it, for as long as the undo is offered.
        st.undo_seconds = kUndoSeconds;
        if (st.toast) {
            st.toast->text += "  ·  " + std::string(st.t(tr::undo_hint));
            st.toast->seconds_left = kUndoSeconds;
        }
    }
    st.last_delete_saved = std::move(now);
}

// Runs fn on a detached thread and leaves the receiving end of its channel in st.task, where the
// result arrives. The thread may outlive the caller, so fn has to own what it uses or share it in
// a way that lasts.
std::expected<void, std::string> start_task(AppState& st, std::string label, std::function<JobEvent()> fn) {
    auto [tx, rx] = Channel<JobEvent>::make();
    auto started = start_detached([tx = std::move(tx), fn = std::move(fn)]() mutable {
        JobEvent ev = fn();
        tx.send(std::move(ev));
    });
    // On failure st.task is left as it was, so no busy notice appears for a task that never ran.
    if (!started) return started;
    st.task = TaskSlot{std::move(rx), std::move(label)};
    return {};
}
