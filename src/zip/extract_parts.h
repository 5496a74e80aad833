// What the extractions of every archive kind share: files written beside
// their targets, the free space check and the links made at the end.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

namespace extraction {

// A file being written beside its target; removed unless committed.
class PartFile {
  public:
    PartFile() = default;
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;
    std::expected<void, std::string> create(const std::string& folder, mode_t mode = 0666);
    int fd() const { return fd_; }
    // Closes the file and renames it over target.
    std::expected<void, std::string> commit(const std::string& target);
    // Syncs and closes the file, then renames it to target, which must not exist yet.
    std::expected<void, std::string> commit_new(const std::string& target);
    ~PartFile();

  private:
    void forget();
    std::string path_;
    int fd_ = -1;
};

// The refusal of a file entry too large for a FAT32 card.
std::string too_large_error(const std::string& rel);

// Free space where dest is or will be made (its nearest existing folder);
// nothing when the file system does not tell.
std::optional<std::uint64_t> free_space_for(std::string dest);

// A link entry waiting for every file to be written.
struct PendingLink {
    std::string rel;    // where the link goes, relative to dest
    std::string target; // the link's text as stored
};

struct ResolvedLink {
    std::string text;     // the target written relative to the link's folder, ".." only in front
    std::string resolved; // the target relative to dest ("" for dest itself)
};

// The link's target resolved from its own folder without leaving dest;
// nothing when it is absolute or climbs out.
std::optional<ResolvedLink> resolve_inside(const std::string& rel, const std::string& target);

// Makes the folders of rel below dest, refusing to pass through anything
// that is not a plain folder.
bool plain_folders_to(const std::string& dest, const std::string& rel);

// Whether a link call failing with err means the file system has no links.
bool links_unsupported(int err);

// Creates the pending links, each only when its target resolved from its
// own folder stays inside dest; where the file system has no links, a link
// to one of `files` (relative paths with their modes) is written as a copy.
// Returns how many were made and adds the others to skipped.
std::expected<std::uint64_t, std::string> make_links(const std::string& dest,
                                                     const std::vector<PendingLink>& links,
                                                     const std::unordered_map<std::string, mode_t>& files,
                                                     std::uint64_t& skipped);

} // namespace extraction
