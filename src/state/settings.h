// Persisted settings, the configuration folder and bookmarks.
#pragma once
#include "base/env.h"
#include "base/files.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

// These defaults apply when the file or a key is missing. A new field needs its key in both
// parse_settings and serialize_settings to survive a restart.
struct Settings {
    bool dirs_first = true;
    bool detail = true;
    bool confirm_delete = true;
    bool use_trash = true;
    std::string share_root;
    bool no_sleep = false;
    // Parsing keeps this within 0 to 2.
    std::uint8_t font_size = 1;
    bool swap_ab = false;
    bool swap_xy = false;
    bool open_share = false; // serve the share without its key
};

// Only computes the path; the ensure_ variant also creates the folder.
std::string config_dir(const ConfigEnv& env);
std::string config_dir();
std::string ensure_config_dir(const ConfigEnv& env);
std::string ensure_config_dir();
std::string bookmarks_location(const ConfigEnv& env); // creates HOME's folder when used
std::string bookmarks_location();

Settings parse_settings(const std::string& text);
std::string serialize_settings(const Settings& s);
Settings load_settings(const std::string& dir);
Settings load_settings();
// Returns the error text, or nullopt when the settings were saved.
std::optional<std::string> save_settings(const Settings& s, const std::string& dir);
std::optional<std::string> save_settings(const Settings& s);

// An unreadable file gives an empty list.
std::vector<std::string> load_bookmarks(const std::string& path);
void save_bookmarks(const std::vector<std::string>& bookmarks, const std::string& path);
