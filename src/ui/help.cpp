/*
 * Pairs fixed key labels with descriptions in the chosen language, by index.
 */
#include "ui/help.h"
#include "app/app.h"

namespace {
constexpr std::string_view kKeys[] = {
    "▲▼ / 摇杆", "◀ / B", "▶ / A", "X", "Y", "L1 / R1", "L2 / R2",
    "L3", "R3", "Select", "Start", "Y → 排序", "摇杆", "设置",
};
// Equal lengths keep the shared index in range; the order has to be matched by hand in both lists.
static_assert(std::size(kKeys) == std::size(tr::help_descriptions));
} // namespace

std::vector<HelpRow> help_rows(bool lang_zh) {
    std::vector<HelpRow> rows;
    rows.reserve(std::size(kKeys));
    for (std::size_t i = 0; i < std::size(kKeys); ++i) rows.push_back({kKeys[i], pick(tr::help_descriptions[i], lang_zh)});
    return rows;
}

std::size_t help_row_count() { return std::size(kKeys); }
