// File-system primitives shared by paste, the recycle bin, deletion and
// extraction: free destination names, removal, recursive copy and move.
#pragma once
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Returns true when the operation is to stop ("cancelled").
using CancelCheck = std::function<bool()>;

inline constexpr const char* kCancelled = "cancelled";
inline constexpr const char* kSpecialFile =
    "the source path is neither a regular file nor a symlink to a regular file";

// Writes all n bytes, retrying short writes and interruptions.
std::expected<void, std::string> write_all(int fd, const void* data, std::size_t n);
// True when an entry (even a dangling link) is at path.
bool exists_no_follow(const std::string& path);
// Names in a folder, "." and ".." left out, in the order the system gives them.
std::expected<std::vector<std::string>, std::string> folder_names(const std::string& folder);

// folder + "/" + name when nothing is there, else the first free
// "stem (n).ext" for n = 2..9999, then "name (copy)", "name (copy 2)", ...
// Never returns a path where an entry (even a dangling link) exists. The stem
// is shortened at a character boundary so that the name stays within 255 bytes.
std::string unique_destination(const std::string& folder, const std::string& name);
// The same, also passing over the paths `reserved` says are spoken for.
std::string unique_destination(const std::string& folder, const std::string& name,
                               const std::function<bool(const std::string&)>& reserved);

// Prefix of the entries a copy or an extraction writes before renaming them
// into place: ".vek-part-<pid>-<n>". Leftovers of a killed job are removed by
// the next job writing into the same folder and when the folder is opened.
inline constexpr const char* kPartPrefix = ".vek-part-";
// A fresh temporary name, ".vek-part-<pid>-<n>": the one form the leftover sweep knows.
std::string part_file_name();
// The process id in a name of exactly that form, else 0.
long part_owner(std::string_view name);
// Removes the temporary entries a killed job left in `folder`: those of a
// process that no longer runs, and this process's own ones (after a restart
// the process id may come back) that no job of this process is writing:
// with `own_unlisted` every one not noted live, else only those that also
// date from before this process started. The number removed.
std::size_t sweep_leftovers(const std::string& folder, bool own_unlisted = false);
// Temporary paths a job of this process is writing; the sweep leaves them.
void note_live_part(const std::string& path, bool live);
// Prefix of the temporary name of a change of letter case.
inline constexpr const char* kCasePrefix = ".vek-case-";

// Removes a file, link or whole folder tree; links are removed, never followed.
// Never descends into another mounted file system: a mount point (the path
// itself or a folder below it) fails with EBUSY and is left as it is. Walks
// by folder descriptors, so a folder replaced by a link during the walk is
// removed as a link, and trees of any depth go.
std::expected<void, std::string> remove_path(const std::string& path);
// Renames from_dir/from to to_dir/to without replacing what is there ("File
// exists (os error 17)"); a new name that is the same entry (another letter
// case on a card) renames in place.
std::expected<void, std::string> rename_no_replace_at(int from_dir, const std::string& from, int to_dir,
                                                      const std::string& to);
// remove_path of the entry `name` of the open folder parent_fd (no "/" in it).
std::expected<void, std::string> remove_path_at(int parent_fd, const std::string& name);
// A removal that had to climb back through ".." found another folder there.
inline constexpr const char* kMovedDuringRemoval = "folder moved during removal";
// Called with each folder's name just before the removal opens it (tests).
using RemoveHook = std::function<void(const char* name)>;
void set_remove_hook(RemoveHook hook);

// Mount points of this process's namespace, from /proc/self/mountinfo.
std::vector<std::string> mount_points();
// True when a file system is mounted on a folder strictly below `folder`.
bool has_mount_below(const std::string& folder);

// Copies a file, link or folder tree to `destination` (links are copied as
// links, holes in sparse files stay holes). The copy is built under a
// temporary name beside the destination and renamed into place when
// complete; on failure or cancel nothing is left. An existing folder at the
// destination is merged into entry by entry; an existing file is replaced.
// `bytes_done`, when given, grows by the bytes copied; the check is also read
// at least every 8 MiB inside a file.
std::expected<void, std::string> copy_entry(const std::string& source, const std::string& destination,
                                            const CancelCheck& check);
std::expected<void, std::string> copy_entry(const std::string& source, const std::string& destination,
                                            const CancelCheck& check, std::atomic<std::uint64_t>* bytes_done);
// Renames; only when the rename fails with EXDEV (another file system) it
// copies, flushes the destination's file system (syncfs) and then removes
// the source. A source that cannot be removed afterwards is not copied, or
// its copy is removed again. An existing destination is never replaced.
std::expected<void, std::string> move_entry(const std::string& source, const std::string& destination,
                                            const CancelCheck& check);
std::expected<void, std::string> move_entry(const std::string& source, const std::string& destination,
                                            const CancelCheck& check, std::atomic<std::uint64_t>* bytes_done);

// The two halves of a move, so that many moves across file systems share
// one flush. move_copy renames, or copies when the rename fails with EXDEV;
// true means the copy is made and the source is still to be removed.
std::expected<bool, std::string> move_copy(const std::string& source, const std::string& destination,
                                           const CancelCheck& check, std::atomic<std::uint64_t>* bytes_done);
struct MovedEntry {
    std::string source;
    std::string destination;
    std::vector<std::string> keep = {}; // paths below source that were not copied
};
// Flushes each destination's file system once (syncfs), then removes each
// source; a copy whose source cannot be removed (or not flushed) is removed
// again. One result per entry.
std::vector<std::expected<void, std::string>> move_finish(const std::vector<MovedEntry>& copied);

// Bytes a copy of the entry would write: regular files below it (links and
// other mounted file systems not followed); stops early when `check` says so.
std::uint64_t entry_bytes(const std::string& path, const CancelCheck& check);

// True when `to` names the entry at `from` in other letter case only, in the
// same folder, on a file system that does not tell case apart (or `to`
// already leads to the same entry).
bool is_case_only_change(const std::string& from, const std::string& to);
// Changes the letter case of a name: a plain rename when the file system
// takes it, else through a temporary name in the same folder, with the
// folder flushed after each step so the entry always has one name.
std::expected<void, std::string> rename_letter_case(const std::string& from, const std::string& to);
// The same through the temporary name at once.
std::expected<void, std::string> rename_via_temporary(const std::string& from, const std::string& to);

// rename() that fails with EEXIST instead of replacing an existing entry.
std::expected<void, std::string> rename_no_replace(const std::string& from, const std::string& to);

// Copies the bytes of an open regular file into a new or truncated file.
std::expected<void, std::string> copy_file_bytes(int in_fd, int out_fd);

// What a copy did and what it left out: entries whose names the
// destination's file system refuses (FAT, exFAT) are skipped, not renamed.
struct CopyReport {
    std::uint64_t copied = 0; // files, links and folders written
    std::uint64_t skipped = 0;
    std::string first_skipped;            // name of the first one skipped
    std::vector<std::string> skipped_rel; // their paths below the source ("" the source itself)
    void skip(const std::string& name, std::string rel) {
        if (skipped++ == 0) first_skipped = name;
        skipped_rel.push_back(std::move(rel));
    }
};
std::expected<void, std::string> copy_entry(const std::string& source, const std::string& destination,
                                            const CancelCheck& check, std::atomic<std::uint64_t>* bytes_done,
                                            CopyReport* report);
// A move across file systems that skipped entries removes only what was
// copied; the skipped ones stay at the source (see MovedEntry::keep).
std::expected<bool, std::string> move_copy(const std::string& source, const std::string& destination,
                                           const CancelCheck& check, std::atomic<std::uint64_t>* bytes_done,
                                           CopyReport* report);
// Removes the tree but the entries at the given paths below it (and the
// folders holding them); true when something was kept.
std::expected<bool, std::string> remove_path_keeping(const std::string& path,
                                                     const std::vector<std::string>& keep);
// The first regular file below path (or path itself) of at least `limit`
// bytes, as a name; links and other mounted file systems are not followed.
std::optional<std::string> first_file_at_least(const std::string& path, std::uint64_t limit,
                                               const CancelCheck& check);

// A check that never stops.
inline bool never_cancel() {
    return false;
}
