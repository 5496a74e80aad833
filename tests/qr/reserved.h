#pragma once
#include <cstdint>
#include <cstdlib>
#include <vector>

// Modules taken by function patterns and format areas in a symbol of `size`
// (versions 1-5; 1 = reserved): the finders with their separators and format
// strips, the timing row and column, the alignment pattern and the dark module.
inline std::vector<std::uint8_t> qr_reserved(int size) {
    const int n = size;
    std::vector<std::uint8_t> fn(static_cast<std::size_t>(n * n), 0);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            bool finder = (r <= 8 && c <= 8) || (r <= 8 && c >= n - 8) || (r >= n - 8 && c <= 8);
            bool timing = r == 6 || c == 6;
            bool align = n > 21 && std::abs(r - (n - 7)) <= 2 && std::abs(c - (n - 7)) <= 2;
            fn[static_cast<std::size_t>(r * n + c)] = finder || timing || align ? 1 : 0;
        }
    return fn;
}
