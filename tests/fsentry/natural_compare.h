#pragma once
#include "fsentry/fsentry.h"

#include <string>

// The natural order of two names as sorting by name sees it: <0, 0, >0.
inline int natural_compare(const std::string& a, const std::string& b) {
    FsEntry x, y;
    x.name = a;
    y.name = b;
    if (entry_less(x, y, 0, false, false)) return -1;
    return entry_less(y, x, 0, false, false) ? 1 : 0;
}
