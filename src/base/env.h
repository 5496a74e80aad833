// The environment variables that place the program's files.
#pragma once
#include <optional>
#include <string>

struct ConfigEnv {
    std::optional<std::string> save_dir; // MORVEL_SAVE_DIR
    std::optional<std::string> home;     // HOME
    static ConfigEnv from_process();
};
