// Storage analysis of a folder tree and its report lines.
#pragma once
#include <string>
#include <vector>

struct StorageReport {
    std::vector<std::string> lines;
};
