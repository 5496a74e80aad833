// File-system primitives shared by paste, the recycle bin, deletion and
// extraction: free destination names, removal, recursive copy and move.
#pragma once
#include <expected>
#include <functional>
#include <string>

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
// Never returns a path where an entry (even a dangling link) exists.
std::string unique_destination(const std::string& folder, const std::string& name);
// The same, also passing over the paths `reserved` says are spoken for.
std::string unique_destination(const std::string& folder, const std::string& name,
                               const std::function<bool(const std::string&)>& reserved);

// Removes a file, link or whole folder tree; links are removed, never followed.
std::expected<void, std::string> remove_path(const std::string& path);

// Copies a file, link target or folder tree to `destination`.
std::expected<void, std::string> copy_entry(const std::string& source, const std::string& destination,
                                            const CancelCheck& check);
std::expected<void, std::string> copy_folder_contents(const std::string& source,
                                                      const std::string& destination,
                                                      const CancelCheck& check);
// Renames, or copies and then removes the source when a rename cannot do it.
// An existing destination is never replaced.
std::expected<void, std::string> move_entry(const std::string& source, const std::string& destination,
                                            const CancelCheck& check);

// rename() that fails with EEXIST instead of replacing an existing entry.
std::expected<void, std::string> rename_no_replace(const std::string& from, const std::string& to);

// Copies the bytes of an open regular file into a new or truncated file.
std::expected<void, std::string> copy_file_bytes(int in_fd, int out_fd);

// A check that never stops.
inline bool never_cancel() { return false; }
