/*
 * Turns clipboard paths into source and destination pairs, then carries them out and reports how
 * far the job is. plan_paste settles every name before anything is written, and paste_worker
 * measures all pairs before it touches the first, so that the totals and the size check are ready
 * in time. Moves that had to be copied collect in a batch and are completed together by
 * move_finish. progress_bytes_line turns byte counters and elapsed time into the text shown.
 */
#include "fileops/paste.h"
#include "base/files.h"
#include "base/format.h"
#include "base/paths.h"
#include "base/text.h"
#include "fileops/fileops.h"
#include "fileops/fsops.h"
#include "texts/texts.h"

#include <cmath>
#include <cstdlib>
#include <sys/stat.h>
#include <unordered_set>

namespace {

// Device and inode together identify a folder however its path is spelt; an inode number alone can
// repeat on another file system.
bool same_folder(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// realpath allocates the result, which has to be freed here; a path that cannot be resolved gives
// an empty string, which callers must test for.
std::string resolved(const std::string& path) {
    char* r = ::realpath(path.c_str(), nullptr);
    if (!r) return {};
    std::string s = r;
    std::free(r);
    return s;
}

// Moves across file systems share one flush per this many entries or bytes.
constexpr std::size_t kFlushEntries = 64;
constexpr std::uint64_t kFlushBytes = std::uint64_t{64} << 20;

} // namespace

std::vector<PastePair> plan_paste(const std::vector<std::string>& clipboard, bool cut,
                                  const std::string& cwd) {
    std::vector<PastePair> pairs;
    std::unordered_set<std::string> planned;
    struct stat here{};
    bool have_here = ::stat(cwd.c_str(), &here) == 0;
    std::string here_real = resolved(cwd);
    for (const auto& path : clipboard) {
        // The entry's own bytes name the destination, never the text shown.
        std::string name = last_component(path);
        if (name.empty()) continue;
        if (cut) {
            std::string parent = parent_path(path);
            // The comparison of the path text comes first; the stat below catches the same folder
            // reached by another spelling, such as through a link.
            if (same_path(parent, cwd)) continue;
            struct stat pb{};
            if (have_here && !parent.empty() && ::stat(parent.c_str(), &pb) == 0 && same_folder(pb, here))
                continue;
        }
        // A folder cannot go into its own tree, however the two paths are spelt.
        struct stat sb{};
        // lstat, so a link to a folder is not taken for a folder and skips the tree check.
        if (::lstat(path.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode)) {
            if (path_within(cwd, path)) continue;
            std::string real = resolved(path);
            if (!real.empty() && !here_real.empty() && path_within(here_real, real)) continue;
        }
        // Two sources of the same name (marks from a search) get two names.
        std::string dest =
            unique_destination(cwd, name, [&](const std::string& p) { return planned.contains(p); });
        planned.insert(dest);
        pairs.push_back({path, std::move(dest)});
    }
    return pairs;
}

std::expected<void, std::string> paste_worker(const std::vector<PastePair>& pairs, bool is_move,
                                              const std::shared_ptr<std::atomic<bool>>& cancel,
                                              const std::shared_ptr<JobProgress>& progress) {
    CancelCheck check = [cancel] { return cancel->load(std::memory_order_relaxed); };
    std::vector<std::uint64_t> sizes;
    std::uint64_t total = 0;
    for (const auto& p : pairs) {
        if (check()) return std::unexpected(std::string(kCancelled));
        // Runs parallel to pairs: sizes[i] belongs to pairs[i] and is used again in the copy loop.
        sizes.push_back(entry_bytes(p.source, check));
        total += sizes.back();
        // A file the destination cannot hold refuses the job before anything is written.
        std::uint64_t limit = max_file_size(dest_fs_kind(parent_path(p.destination)));
        // The total is only a cheap first test, as a folder may exceed the limit without any one
        // file doing so. With a limit of 100, two files of 60 total 120, but the search for one of
        // 101 or more finds none and the job goes on. UINT64_MAX stands for no limit, and adding 1
        // to it would wrap to 0.
        if (limit != UINT64_MAX && sizes.back() > limit) {
            if (auto big = first_file_at_least(p.source, limit + 1, check)) {
                progress->too_large = *big;
                return std::unexpected(too_large_text(*big, false));
            }
        }
    }
    if (check()) return std::unexpected(std::string(kCancelled));
    progress->bytes_total.store(total);
    // Set after bytes_total, so a reader that sees true also sees the total.
    progress->sized.store(true);

    std::optional<std::string> error;
    auto note = [&](const std::expected<void, std::string>& r) {
        if (!r && !error) error = r.error();
    };
    std::vector<MovedEntry> pending;
    std::uint64_t pending_bytes = 0;
    auto finish_moves = [&] {
        for (const auto& r : move_finish(pending))
            note(r);
        pending.clear();
        pending_bytes = 0;
    };
    std::uint64_t base = 0;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const auto& p = pairs[i];
        if (check()) {
            // Entries already copied are still completed, so a cancel does not leave them pending.
            finish_moves();
            return std::unexpected(std::string(kCancelled));
        }
        CopyReport report;
        if (is_move) {
            // Three outcomes: an error; true, when the entry was copied and still needs
            // move_finish; false, when no finishing is needed, which counts as one entry unless
            // something was skipped.
            auto c = move_copy(p.source, p.destination, check, &progress->bytes_done, &report);
            if (!c)
                note(std::unexpected(c.error()));
            else if (*c) {
                pending.push_back({p.source, p.destination, report.skipped_rel});
                pending_bytes += sizes[i];
            } else if (report.skipped == 0) {
                report.copied = 1; // one rename
            }
        } else {
            note(copy_entry(p.source, p.destination, check, &progress->bytes_done, &report));
        }
        progress->copied += report.copied;
        if (report.skipped > 0 && progress->skipped == 0) progress->first_skipped = report.first_skipped;
        progress->skipped += report.skipped;
        base += sizes[i];
        // Snaps the counter to the planned sizes, since a rename copies no bytes and a failed copy
        // stops short. With sizes 100 and 50, it reads 100 after the first pair either way.
        progress->bytes_done.store(base, std::memory_order_relaxed);
        if (pending.size() >= kFlushEntries || pending_bytes >= kFlushBytes) finish_moves();
        progress->done.fetch_add(1, std::memory_order_relaxed);
    }
    // Completes the last batch, which may not have reached either flush limit.
    finish_moves();
    // A cancel that stopped the last copy part-way.
    if (check()) return std::unexpected(std::string(kCancelled));
    if (error) return std::unexpected(*error);
    return {};
}

std::string progress_bytes_line(std::uint64_t done, std::uint64_t total, double seconds, bool lang_zh) {
    std::string line = format_size(done) + " / " + format_size(total);
    // Too early for a useful speed; a done of 0 would also make the speed 0 and the division below
    // meaningless.
    if (seconds < 0.25 || done == 0) return line;
    double speed = static_cast<double>(done) / seconds;
    line += " · " + format_size(static_cast<std::uint64_t>(speed)) + "/s";
    // Also keeps the unsigned total - done from wrapping below zero.
    if (done >= total) return line;
    double left = static_cast<double>(total - done) / speed;
    // Rounds up, so time left does not show as 0. With 1000 of 4000 bytes done in 10 s, the speed
    // is 100/s and 30 s are left; 61 s left reads as 2 minutes.
    auto n = [](double v) { return std::to_string(static_cast<std::uint64_t>(std::ceil(v))); };
    std::string when;
    if (left < 60)
        when = n(left) + " " + std::string(pick(tr::unit_seconds, lang_zh));
    else if (left < 3600)
        when = n(left / 60) + " " + std::string(pick(tr::unit_minutes, lang_zh));
    else
        when = n(left / 3600) + " " + std::string(pick(tr::unit_hours, lang_zh));
    return line + " · " + when;
}
