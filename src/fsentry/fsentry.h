// Directory entries: building them from paths, listing a folder, kinds by
// extension, natural name order and the stable list sort.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

enum class FileKind : std::uint8_t { Folder, Image, Text, Audio, Video, Archive, Binary, Other };

struct FsEntry {
    std::string name; // lossy UTF-8
    std::string path; // raw OS path
    std::uint64_t size = 0;
    std::uint64_t mtime = 0; // seconds since the epoch, 0 unknown
    bool is_dir = false;
    bool is_link = false;
    FileKind kind = FileKind::Other;
};

struct DiskSpace {
    std::uint64_t available = 0;
    std::uint64_t total = 0;
};

FsEntry make_entry(const std::string& path);
std::vector<FsEntry> list_folder(const std::string& folder, bool show_hidden, int sort_key, bool desc,
                                 bool dirs_first);
// The same, also setting `flagged` when any name of the folder (listed or
// not) starts with `flag_prefix`.
std::vector<FsEntry> list_folder(const std::string& folder, bool show_hidden, int sort_key, bool desc,
                                 bool dirs_first, std::string_view flag_prefix, bool& flagged);
std::optional<DiskSpace> disk_space(const std::string& path);

struct StartEnv {
    std::optional<std::string> vek_start_dir, home;
    std::vector<std::string> candidates{"/data/roms", "/data", "/storage/roms", "/roms"};
    static StartEnv from_process();
};
std::string choose_start_folder(const std::optional<std::string>& start_path, const StartEnv& env);
std::string choose_start_folder(const std::optional<std::string>& start_path);

bool is_folder(const std::string& path); // follows links

// Path helpers on raw paths.

FileKind kind_of_name(const std::string& name);
bool entry_less(const FsEntry& x, const FsEntry& y, int key, bool desc, bool dirs_first);
void sort_entries(std::vector<FsEntry>& v, int key, bool desc, bool dirs_first);
// Full lower-casing of a UTF-8 text (for names).
std::string unicode_lower(const std::string& s);
