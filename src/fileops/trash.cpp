#include "fileops/trash.h"
#include "app/app.h"
#include "app/format.h"
#include "app/settings.h"
#include "fileops/fileops.h"
#include "fileops/fsops.h"
#include "fileops/menu.h"
#include "fsentry/fsentry.h"
#include "browser/browser.h"
#include "app/texts.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// True when `path` is a real folder (not a link to one) that holds `inner`,
// compared after resolving links on both sides.
bool folder_holds(const std::string& path, const std::string& inner) {
    struct stat sb {};
    if (::lstat(path.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode)) return false;
    char* outer_real = ::realpath(path.c_str(), nullptr);
    char* inner_real = ::realpath(inner.c_str(), nullptr);
    bool holds = outer_real && inner_real && path_within(inner_real, outer_real);
    std::free(outer_real);
    std::free(inner_real);
    return holds;
}

// A record name that stays inside the batch folder.
bool plain_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

} // namespace

std::string trash_root(const std::optional<std::string>& save_dir, const std::optional<std::string>& home) {
    if (save_dir) return *save_dir + "/trash";
    if (home) return *home + "/.local/share/vek-files/trash";
    return "/tmp/vek-files/trash";
}

std::string trash_root() {
    ConfigEnv e = ConfigEnv::from_process();
    return trash_root(e.save_dir, e.home);
}

std::string restore_line(const std::string& path, const std::string& name_in_batch) {
    return lossy_utf8(parent_path(path)) + "\t" + lossy_utf8(name_in_batch) + "\n";
}

std::expected<std::string, TrashFailure> move_to_trash(const std::vector<std::string>& paths,
                                                       const std::string& root) {
    return move_to_trash(paths, root, static_cast<std::int64_t>(std::time(nullptr)));
}

std::expected<std::string, TrashFailure> move_to_trash(const std::vector<std::string>& paths,
                                                       const std::string& root, std::int64_t now_seconds) {
    if (paths.empty()) return std::unexpected(TrashFailure{"nothing to delete", "", 0});
    if (auto r = make_dirs(root); !r) return std::unexpected(TrashFailure{r.error(), "", 0});
    std::string stamp = std::to_string(now_seconds < 0 ? 0 : now_seconds);
    std::string batch = join_path(root, stamp);
    for (unsigned long n = 1;; ++n) {
        if (!exists_no_follow(batch)) {
            if (::mkdir(batch.c_str(), 0777) == 0) break;
            if (errno != EEXIST) return std::unexpected(TrashFailure{last_os_error(), "", 0});
        }
        batch = join_path(root, stamp + "-" + std::to_string(n));
    }
    std::string record;
    std::size_t moved = 0;
    std::optional<std::string> error;
    // The record and its temporary file are never an entry's name in the batch.
    std::string record_path = join_path(batch, ".restore");
    auto reserved = [&](const std::string& p) {
        return p == record_path || p.starts_with(record_path + ".tmp-");
    };
    for (const auto& p : paths) {
        std::string name = last_component(p);
        if (name.empty()) continue;
        // A folder holding the bin cannot go into it; the rename refuses and
        // the fallback copy would copy the bin into itself.
        if (folder_holds(p, batch)) {
            error = os_error(EINVAL);
            break;
        }
        std::string dest = unique_destination(batch, lossy_utf8(name), reserved);
        if (auto r = move_entry(p, dest, never_cancel); !r) {
            error = r.error();
            break;
        }
        record += restore_line(p, last_component(dest));
        ++moved;
    }
    if (error && moved == 0) {
        ::rmdir(batch.c_str());
        return std::unexpected(TrashFailure{*error, "", 0});
    }
    auto w = write_file_atomic(record_path, record);
    if (error) return std::unexpected(TrashFailure{*error, batch, moved});
    if (!w) return std::unexpected(TrashFailure{w.error(), batch, moved});
    return batch;
}

std::expected<std::size_t, std::string> restore_batch(const std::string& batch) {
    std::string record_path = join_path(batch, ".restore");
    auto text = read_file_or_error(record_path);
    if (!text) return std::unexpected(text.error());
    std::string kept;
    bool any_kept = false;
    std::size_t count = 0;
    std::size_t i = 0;
    const std::string& t = *text;
    while (i < t.size()) {
        std::size_t e = t.find('\n', i);
        if (e == std::string::npos) e = t.size();
        std::string line = t.substr(i, e - i);
        i = e + 1;
        auto tab = line.find('\t');
        if (tab == std::string::npos) continue;
        std::string parent = line.substr(0, tab), name = line.substr(tab + 1);
        auto keep = [&] {
            kept += line + "\n";
            any_kept = true;
        };
        std::string item = join_path(batch, name);
        struct stat ib {}, pb {};
        if (!plain_name(name) || ::lstat(item.c_str(), &ib) != 0 || ::stat(parent.c_str(), &pb) != 0 ||
            !S_ISDIR(pb.st_mode)) {
            keep();
            continue;
        }
        std::string dest = unique_destination(parent, name);
        if (move_entry(item, dest, never_cancel)) ++count;
        else keep();
    }
    if (any_kept) (void)write_file_atomic(record_path, kept);
    else (void)remove_path(batch);
    return count;
}

std::size_t empty_trash(const std::string& root) {
    auto names = folder_names(root);
    if (!names) return 0;
    std::size_t count = 0;
    for (const auto& n : *names)
        if (remove_path(join_path(root, n))) ++count;
    return count;
}

void restore_last_delete(AppState& st) {
    st.screen = Screen::ListScreen;
    if (!st.last_deleted) {
        set_toast(st, std::string(st.t(tr::nothing_to_restore)));
        return;
    }
    auto r = restore_batch(*st.last_deleted);
    st.last_deleted.reset();
    reload_listing(st);
    st.screen = Screen::ListScreen;
    if (r && *r > 0) set_toast(st, counted(st, tr::restored, *r));
    else set_toast(st, std::string(st.t(tr::nothing_to_restore)));
}

void open_empty_trash_confirm(AppState& st) {
    ConfirmRequest req;
    req.kind = ConfirmKind::EmptyTrash;
    req.subject = lossy_utf8(trash_root());
    req.message = tr::empty_trash_message;
    req.choice = true;
    open_confirm(st, std::move(req));
}

void carry_out_empty_trash(AppState& st) {
    std::size_t n = empty_trash(trash_root());
    st.last_deleted.reset();
    reload_listing(st);
    st.screen = Screen::ListScreen;
    set_toast(st, counted(st, tr::trash_emptied, n));
}
