// The storage report's removal of empty folders.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// rmdir of each folder (only still-empty ones go); the number removed.
std::size_t remove_folders_if_empty(const std::vector<std::string>& folders);
