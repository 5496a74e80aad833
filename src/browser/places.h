// The folders offered as places and the name search below a folder.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline const std::vector<std::string> kFixedPlaces = {
    "/", "/roms", "/roms2", "/storage", "/media", "/mnt", "/data", "/data/roms", "/opt", "/home", "/tmp",
};
constexpr std::size_t kSearchResultLimit = 400;
constexpr std::size_t kSearchEntryLimit = 60000;

// Existing folders of `fixed` in order, HOME first unless it is one of them.
std::vector<std::string> place_folders(const std::optional<std::string>& home,
                                       const std::vector<std::string>& fixed = kFixedPlaces);
// Paths below root whose names contain the query (case-insensitive), depth first.
std::vector<std::string> find_names(const std::string& root, std::string_view query,
                                    std::size_t limit = kSearchResultLimit,
                                    std::size_t max_entries = kSearchEntryLimit);
