// Local file operations: names, create, rename, batch rename, properties.
#pragma once
#include <string>
#include <utility>
#include <vector>

struct Properties {
    std::string title;
    std::vector<std::pair<std::string, std::string>> rows; // label, value
};
