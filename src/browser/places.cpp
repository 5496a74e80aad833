/*
 * Picks the existing folders to offer as places and searches names below a root. The search keeps
 * the folders still to read on a stack instead of recursing, and finishes one folder before it
 * opens the next. Its two limits count over the whole search, and reaching either returns the
 * matches found so far.
 */
#include "browser/places.h"
#include "base/paths.h"
#include "base/text.h"
#include "browser/browser.h"
#include "fileops/fileops.h"
#include "fsentry/fsentry.h"
#include "texts/texts.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::vector<std::string> place_folders(const std::optional<std::string>& home,
                                       const std::vector<std::string>& fixed) {
    std::vector<std::string> out;
    for (const std::string& p : fixed)
        if (is_folder(p)) out.push_back(p);
    if (home && !home->empty() && is_folder(*home) &&
        std::none_of(out.begin(), out.end(), [&](const std::string& p) { return same_path(p, *home); }))
        out.insert(out.begin(), *home);
    return out;
}

std::vector<std::string> find_names(const std::string& root, std::string_view query, std::size_t limit,
                                    std::size_t max_entries) {
    std::vector<std::string> results;
    // Lowered once here, while each name is lowered as it is read. An empty query is found in
    // every name.
    std::string needle = unicode_lower(std::string(query));
    std::vector<std::string> stack{root};
    std::size_t examined = 0;
    while (!stack.empty()) {
        std::string dir = std::move(stack.back());
        stack.pop_back();
        int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) continue;
        // On success the stream owns fd and closedir closes it; on failure fd must be closed here.
        DIR* d = ::fdopendir(fd);
        if (!d) {
            ::close(fd);
            continue;
        }
        while (dirent* de = ::readdir(d)) {
            const char* nm = de->d_name;
            if (nm[0] == '.' && (nm[1] == 0 || (nm[1] == '.' && nm[2] == 0))) continue;
            // Both limits are tested before the entry is looked at, so results never grows past
            // limit.
            if (++examined > max_entries || results.size() >= limit) {
                ::closedir(d);
                return results;
            }
            bool is_dir = de->d_type == DT_DIR;
            if (de->d_type == DT_UNKNOWN) {
                struct stat sb;
                // Some file systems give no type, so it is looked up. Links are not followed in
                // either case, so a link to a parent folder cannot make the search go round.
                is_dir = ::fstatat(fd, nm, &sb, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(sb.st_mode);
            }
            bool match = unicode_lower(nm).find(needle) != std::string::npos;
            if (!match && !is_dir) continue;
            std::string path = join_path(dir, nm);
            if (match) results.push_back(path);
            if (is_dir) stack.push_back(std::move(path));
        }
        ::closedir(d);
    }
    return results;
}
