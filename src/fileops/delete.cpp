/*
 * Leaves the emptiness test to rmdir, which refuses a folder holding entries.
 */
#include "fileops/delete.h"

#include <unistd.h>

std::size_t remove_folders_if_empty(const std::vector<std::string>& folders) {
    std::size_t n = 0;
    for (const auto& f : folders)
        if (::rmdir(f.c_str()) == 0) ++n;
    return n;
}
