// Which block ("folder") of a 7z archive holds each entry, read from the
// archive's own header, so that the blocks can be decoded on several threads.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sevenzip {

inline constexpr std::uint32_t kNoFolder = UINT32_MAX;

struct Layout {
    // Per entry in the header's order (the order libarchive lists them in):
    // the block holding its data, or kNoFolder for folders and empty files.
    std::vector<std::uint32_t> folder_of;
    std::vector<std::uint64_t> folder_size; // unpacked bytes of each block
    std::uint64_t max_dictionary = 0;       // largest decoder window a block needs
    bool has_links = false;                 // an entry whose mode says symbolic link
};

// The layout of a 7z header already decoded (it starts with the header's
// kHeader byte); nothing when it is not one this reader understands.
std::optional<Layout> parse_header(std::string_view header);
// The layout of the archive at path, its header decoded where it is packed
// with LZMA or LZMA2; nothing for anything else (encrypted headers, damage).
std::optional<Layout> read_layout(const std::string& path);

} // namespace sevenzip
