// Command-line options.
#pragma once
#include <optional>
#include <string>
#include <vector>

struct LaunchOptions {
    std::optional<std::string> start_path;
    int width = 640;
    int height = 480;
    bool print_keys = false;
    std::optional<std::string> shots_dir;
    bool serve = false;
    double serve_secs = 600;
    bool print_ip = false; // "--ip" seen: print the address and exit (nothing after it is read)
};

// args excludes the program name.
LaunchOptions parse_command_line(const std::vector<std::string>& args);
