/*
 * Works out how far a held button moves the list cursor, by time held or by runs of neighbouring
 * names with the same initial.
 */
#include "browser/browser.h"
#include "base/text.h"
#include "fsentry/fsentry.h"

#include <algorithm>

namespace {
constexpr double kRepeatStep = 0.06;
} // namespace

double hold_step_interval(double held) {
    return held < 1.0 ? kRepeatStep : 1.0 / 60;
}

std::size_t hold_step_rows(double held, std::size_t page_rows) {
    return held < 2.5 ? 1 : std::max<std::size_t>(page_rows, 1);
}

std::string initial_of(std::string_view name) {
    if (name.empty()) return {};
    std::size_t len = 0;
    // An invalid first byte moves len by one, so the initial is then that raw byte.
    next_code_point(name, len);
    std::string first(name.substr(0, len));
    if (first.size() == 1 && first[0] >= 'a' && first[0] <= 'z') first[0] = static_cast<char>(first[0] - 32);
    return first;
}

std::size_t letter_step(const std::vector<FsEntry>& entries, std::size_t cursor, int dir) {
    std::size_t n = entries.size();
    if (n == 0) return 0;
    std::size_t at = std::min(cursor, n - 1);
    auto initial = [&](std::size_t i) { return initial_of(entries[i].name); };
    if (dir > 0) {
        std::string here = initial(at);
        for (std::size_t i = at + 1; i < n; ++i)
            if (initial(i) != here) return i;
        // No later run exists, so the step ends on the last row.
        return n - 1;
    }
    if (at == 0) return 0;
    // To the start of this run, or from its start to the start of the previous run.
    std::size_t start = at;
    while (start > 0 && initial(start - 1) == initial(at))
        --start;
    // With initials A A B B, row 3 steps to row 2, and row 2 steps on to row 0.
    if (start < at) return start;
    // start equals at here and at is above 0, so the subtraction cannot wrap.
    std::size_t prev = start - 1;
    std::string before = initial(prev);
    while (prev > 0 && initial(prev - 1) == before)
        --prev;
    return prev;
}
