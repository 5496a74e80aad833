// Storage analysis of a folder tree (StorageScreen): the scan, the kinds of
// the report, and the text lines the page shows.
#pragma once
#include "texts/tr.h"
#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace storage {
constexpr std::size_t kKindCount = 7; // images, video, music, docs, archives, games, other
// Kind index 0..6 of a file name by its extension (the report's own table).
std::size_t kind_of_name(std::string_view name);

constexpr std::size_t kMaxDepth = 12;
constexpr std::size_t kLargestFiles = 10;
constexpr std::size_t kLargestFolders = 8;
constexpr std::size_t kMaxEmptyFolders = 200;
constexpr std::size_t kEmptyFoldersShown = 40;
} // namespace storage

struct KindTotal {
    Tr label;
    std::uint64_t bytes = 0;
    std::uint64_t count = 0;
};

struct StorageReport {
    std::string root;
    std::uint64_t files = 0;
    std::uint64_t folders = 0;
    std::array<KindTotal, storage::kKindCount> kinds{};
    std::vector<std::pair<std::string, std::uint64_t>> largest_files;   // largest first
    std::vector<std::pair<std::string, std::uint64_t>> largest_folders; // top-level sub-folders
    std::vector<std::string> empty_folders;
    std::uint64_t space_total = 0, space_used = 0, space_free = 0; // 0 when unknown
};

using ScanStop = std::function<bool()>;
using ScanProgress = std::function<void(std::uint64_t files)>;
// Walks the tree below root; the only error is "cancelled".
std::expected<StorageReport, std::string> scan_storage(const std::string& root, const ScanStop& stop,
                                                       const ScanProgress& progress);

enum class LineStyle : std::uint8_t { Heading, Normal, Dim };
struct ReportLine {
    LineStyle style = LineStyle::Normal;
    std::string text;
    bool path = false; // a folder path, shortened from the start when too long
};

// Lines of the page: nothing before a scan finished; after a failed one the
// "Scanning…" heading and the failure title.
std::vector<ReportLine> storage_lines(const std::optional<StorageReport>& report, bool scan_done,
                                      std::string_view report_title, bool lang_zh);

// Pads or right-aligns to a width counted in characters (code points).
std::string pad_right(std::string_view s, std::size_t width);
std::string pad_left(std::string_view s, std::size_t width);
