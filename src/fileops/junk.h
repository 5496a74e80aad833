// Leftovers a Mac writes on cards and sticks: finding and measuring them
// (the bin takes them afterwards).
#pragma once
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace junk {
constexpr std::size_t kMaxDepth = 12;         // folders deeper than this below the root are not read
constexpr std::uint64_t kMaxEntries = 200000; // entries looked at before the search stops
} // namespace junk

// True for ".DS_Store", ".Trashes", ".Spotlight-V100" and ".fseventsd".
bool is_mac_junk_name(std::string_view name);
// True when the first bytes are AppleDouble's magic 00 05 16 07.
bool has_apple_double_magic(std::string_view head);

struct JunkReport {
    std::vector<std::string> paths; // sorted; what to move to the bin
    std::uint64_t bytes = 0;        // their sizes, folders with everything inside
    bool truncated = false;         // the entry limit was reached: more may be left
};

// Walks the tree below root (links never followed, no deeper than
// junk::kMaxDepth) for entries of those names, of any kind, and "._x"
// regular files where "x" is beside them or whose content starts with the
// AppleDouble magic. A found folder is measured, not searched further.
// Unreadable folders are passed over; the only error is "cancelled".
std::expected<JunkReport, std::string> find_mac_junk(const std::string& root,
                                                     const std::function<bool()>& cancel);
