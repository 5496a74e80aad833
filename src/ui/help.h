// Rows of the controls panel (HelpScreen).
#pragma once
#include <cstddef>
#include <string_view>
#include <vector>

struct HelpRow {
    std::string_view key; // the same in both languages
    std::string_view text;
};

std::vector<HelpRow> help_rows(bool lang_zh);
