// Storage analysis of a folder tree and its report lines.
#pragma once
#include <string>
#include <vector>

struct StorageReport {
    std::vector<std::string> lines;
};

struct AppState;
// Clears the report, opens StorageScreen and scans the current folder.
void open_storage_report(AppState& st);
