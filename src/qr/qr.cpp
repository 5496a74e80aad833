/*
 * Turns a short byte string into a square matrix of dark and light modules. encode_qr picks the
 * smallest version that fits, lays the fixed patterns into a Grid, then streams the codewords into
 * the modules those patterns left unreserved, so the patterns must come first. It then tries eight
 * masks on copies of that grid, writes the matching format bits into each copy and keeps the one
 * with the lowest penalty. The field tables behind the error correction are built on first use and
 * shared read-only afterwards.
 */
#include "qr/qr.h"

#include <array>
#include <cstdlib>

namespace {

struct VersionInfo {
    int size;
    int data_codewords;
    int ec_codewords;
    std::size_t max_bytes;
};

// Version v sits at index v - 1 and has 17 + 4v modules per side. max_bytes is data_codewords
// minus 2, because the 4-bit mode, 8-bit length and 4-bit terminator take 16 bits: 19 codewords
// leave 17 bytes. The rows must stay in ascending order for qr_version_for.
constexpr std::array<VersionInfo, 5> kVersions{{
    {21, 19, 7, 17},
    {25, 34, 10, 32},
    {29, 55, 15, 53},
    {33, 80, 20, 78},
    {37, 108, 26, 106},
}};

struct Gf {
    // Longer than the field's cycle of 255, so a sum of two logs, at most 254 + 254 = 508, indexes
    // it without a modulo.
    std::array<std::uint8_t, 512> exp{};
    std::array<std::uint8_t, 256> log{};
    Gf() {
        int x = 1;
        for (int i = 0; i < 255; ++i) {
            exp[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(x);
            log[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>(i);
            x <<= 1;
            // Brings x back under 256 when doubling overflows: 128 doubles to 256, and 256 ^ 0x11D
            // gives 29.
            if (x & 0x100) x ^= 0x11D;
        }
        for (std::size_t i = 255; i < exp.size(); ++i)
            exp[i] = exp[i - 255];
    }
    std::uint8_t mul(std::uint8_t a, std::uint8_t b) const {
        // Zero has no logarithm; log[0] keeps its initial 0, which would make zero multiply like
        // 1.
        if (a == 0 || b == 0) return 0;
        return exp[static_cast<std::size_t>(log[a]) + log[b]];
    }
};

const Gf& gf() {
    static const Gf g;
    return g;
}

// Working matrix plus the reserved map.
struct Grid {
    int size;
    std::vector<std::uint8_t> mod;
    // 1 marks a module owned by a fixed pattern or a format area; place_data and the masking in
    // encode_qr skip those.
    std::vector<std::uint8_t> fn;
    explicit Grid(int n) : size(n), mod(static_cast<std::size_t>(n * n), 0), fn(mod.size(), 0) {}
    std::size_t at(int r, int c) const {
        return static_cast<std::size_t>(r) * static_cast<std::size_t>(size) + static_cast<std::size_t>(c);
    }
    void set_fn(int r, int c, bool dark) {
        mod[at(r, c)] = dark ? 1 : 0;
        fn[at(r, c)] = 1;
    }
};

void draw_finder(Grid& g, int top, int left) {
    // 7x7 finder with its light separator, clipped to the symbol.
    for (int dr = -1; dr <= 7; ++dr) {
        for (int dc = -1; dc <= 7; ++dc) {
            int r = top + dr, c = left + dc;
            if (r < 0 || c < 0 || r >= g.size || c >= g.size) continue;
            // Ring number counted from the centre: 0 and 1 are the dark core, 2 is light, 3 is the
            // dark border and 4 the light separator.
            int d = std::max(std::abs(dr - 3), std::abs(dc - 3));
            g.set_fn(r, c, d != 2 && d != 4);
        }
    }
}

void draw_function_patterns(Grid& g) {
    int n = g.size;
    draw_finder(g, 0, 0);
    draw_finder(g, 0, n - 7);
    draw_finder(g, n - 7, 0);
    // Timing lines between the finders, dark on even indices. They run from 8 to n - 9 so that
    // finders and separators stay untouched.
    for (int i = 8; i < n - 8; ++i) {
        g.set_fn(6, i, i % 2 == 0);
        g.set_fn(i, 6, i % 2 == 0);
    }
    if (n > 21) {
        // Centre of the alignment pattern, (18, 18) for size 25; the ring at distance 1 is light.
        int cc = n - 7;
        for (int dr = -2; dr <= 2; ++dr)
            for (int dc = -2; dc <= 2; ++dc)
                g.set_fn(cc + dr, cc + dc, std::max(std::abs(dr), std::abs(dc)) != 1);
    }
    // Format areas (filled per mask) and the dark module.
    for (int i = 0; i <= 8; ++i) {
        // The check spares the timing modules at (8, 6) and (6, 8), which are already reserved and
        // must stay dark.
        if (!g.fn[g.at(8, i)]) g.set_fn(8, i, false);
        if (!g.fn[g.at(i, 8)]) g.set_fn(i, 8, false);
    }
    for (int i = 0; i < 8; ++i)
        g.set_fn(8, n - 1 - i, false);
    // Seven modules here against eight along the row, since row n - 8 holds the dark module set
    // below.
    for (int i = 0; i < 7; ++i)
        g.set_fn(n - 1 - i, 8, false);
    g.set_fn(n - 8, 8, true);
}

void place_format(std::vector<std::uint8_t>& mod, int n, int mask) {
    std::uint16_t bits = qr_format_bits(mask);
    auto bit = [&](int i) -> std::uint8_t { return (bits >> i) & 1; };
    auto put = [&](int r, int c, std::uint8_t v) {
        mod[static_cast<std::size_t>(r) * static_cast<std::size_t>(n) + static_cast<std::size_t>(c)] = v;
    };
    // Around the top-left finder: bits 0-7 down column 8, bits 8-14 leftwards along row 8.
    for (int i = 0; i <= 5; ++i)
        put(i, 8, bit(i));
    // Row 6 and column 6 belong to the timing lines, so bit 6 steps over to row 7, and after bit 8
    // in column 7 comes bit 9 in column 5.
    put(7, 8, bit(6));
    put(8, 8, bit(7));
    put(8, 7, bit(8));
    for (int i = 9; i < 15; ++i)
        put(8, 14 - i, bit(i));
    // Second copy: bits 0-7 along row 8 from the right edge, bits 8-14 up column 8 at the bottom.
    for (int i = 0; i < 8; ++i)
        put(8, n - 1 - i, bit(i));
    for (int i = 8; i < 15; ++i)
        put(n - 15 + i, 8, bit(i));
    put(n - 8, 8, 1);
}

void place_data(Grid& g, const std::vector<std::uint8_t>& cw) {
    int n = g.size;
    std::size_t total = cw.size() * 8, i = 0;
    for (int right = n - 1; right >= 1; right -= 2) {
        // Column 6 carries no data, so the two-column strips shift by one there: after columns 8
        // and 7 come 5 and 4, then 3 and 2, then 1 and 0.
        if (right == 6) right = 5;
        // Sizes are 1 modulo 4, so the first strip runs upward. The directions keep alternating
        // across the shift: right = 8 goes up, 5 down, 3 up, 1 down.
        bool upward = ((right + 1) & 2) == 0;
        for (int v = 0; v < n; ++v) {
            int r = upward ? n - 1 - v : v;
            for (int j = 0; j < 2; ++j) {
                int c = right - j;
                if (g.fn[g.at(r, c)] || i >= total) continue;
                // Highest bit first: i = 10 reads bit 5 of cw[1]. Free modules left over when the
                // bits run out stay 0 and are still masked later.
                g.mod[g.at(r, c)] = (cw[i >> 3] >> (7 - (i & 7))) & 1;
                ++i;
            }
        }
    }
}

} // namespace

// 17 bytes give version 1, 18 give version 2 and 107 give 0; an empty text gets version 1.
int qr_version_for(std::size_t len) {
    for (std::size_t v = 0; v < kVersions.size(); ++v)
        if (len <= kVersions[v].max_bytes) return static_cast<int>(v) + 1;
    return 0;
}

// Polynomial long division with a shift register of n bytes; n must be at least 1.
std::vector<std::uint8_t> qr_reed_solomon(const std::vector<std::uint8_t>& data, int n) {
    const Gf& f = gf();
    // Generator (x - a^0)...(x - a^(n-1)), coefficients highest degree first, leading 1 dropped.
    std::vector<std::uint8_t> gen(static_cast<std::size_t>(n), 0);
    gen[static_cast<std::size_t>(n - 1)] = 1;
    std::uint8_t root = 1;
    for (int i = 0; i < n; ++i) {
        // Multiplies by (x - root), where subtraction is XOR. Going upward reads gen[j + 1] before
        // it changes. For n = 2 the array goes from {0, 1} to {1, 1} and then {3, 2}, which stands
        // for x^2 + 3x + 2.
        for (std::size_t j = 0; j < gen.size(); ++j) {
            gen[j] = f.mul(gen[j], root);
            if (j + 1 < gen.size()) gen[j] ^= gen[j + 1];
        }
        root = f.mul(root, 2);
    }
    std::vector<std::uint8_t> rem(static_cast<std::size_t>(n), 0);
    for (std::uint8_t b : data) {
        // The leading remainder byte combined with the next data byte is the multiple of the
        // generator to cancel, so it must be read before the shift drops it.
        std::uint8_t factor = b ^ rem[0];
        rem.erase(rem.begin());
        rem.push_back(0);
        for (std::size_t j = 0; j < rem.size(); ++j)
            rem[j] ^= f.mul(gen[j], factor);
    }
    return rem;
}

// The version must be 1 to 5 and the text must fit its max_bytes, or capacity - bits.size() would
// wrap around; encode_qr gets a fitting version from qr_version_for. At version 1 the text "A"
// becomes 0x40, 0x14, 0x10, then 16 padding bytes, then 7 error correction bytes.
std::vector<std::uint8_t> qr_codewords(std::string_view text, int version) {
    const VersionInfo& vi = kVersions[static_cast<std::size_t>(version - 1)];
    std::vector<bool> bits;
    auto append = [&](unsigned value, int count) {
        for (int i = count - 1; i >= 0; --i)
            bits.push_back(((value >> i) & 1) != 0);
    };
    append(0b0100, 4);
    append(static_cast<unsigned>(text.size()), 8);
    for (char ch : text)
        append(static_cast<unsigned char>(ch), 8);
    std::size_t capacity = static_cast<std::size_t>(vi.data_codewords) * 8;
    append(0, static_cast<int>(std::min<std::size_t>(4, capacity - bits.size())));
    while (bits.size() % 8 != 0)
        bits.push_back(false);

    std::vector<std::uint8_t> cw;
    for (std::size_t i = 0; i < bits.size(); i += 8) {
        std::uint8_t b = 0;
        for (std::size_t k = 0; k < 8; ++k)
            b = static_cast<std::uint8_t>((b << 1) | (bits[i + k] ? 1 : 0));
        cw.push_back(b);
    }
    for (bool ec = true; cw.size() < static_cast<std::size_t>(vi.data_codewords); ec = !ec)
        cw.push_back(ec ? 0xEC : 0x11);
    std::vector<std::uint8_t> rs = qr_reed_solomon(cw, vi.ec_codewords);
    cw.insert(cw.end(), rs.begin(), rs.end());
    return cw;
}

std::uint16_t qr_format_bits(int mask) {
    unsigned data = 8u + static_cast<unsigned>(mask); // level L = 01
    unsigned rem = data;
    // Divides the data, shifted up ten bits, by 0x537, one bit per pass. For mask 0 the data 8
    // leaves 0x3D6, so 0x23D6 ^ 0x5412 returns 0x77C4.
    for (int i = 0; i < 10; ++i)
        rem = (rem << 1) ^ (((rem >> 9) & 1) ? 0x537u : 0u);
    return static_cast<std::uint16_t>(((data << 10) | (rem & 0x3FF)) ^ 0x5412);
}

// Answers for reserved modules as well, so the caller has to leave those out.
bool qr_mask_hits(int mask, int i, int j) {
    switch (mask) {
    case 0:
        return (i + j) % 2 == 0;
    case 1:
        return i % 2 == 0;
    case 2:
        return j % 3 == 0;
    case 3:
        return (i + j) % 3 == 0;
    case 4:
        return (i / 2 + j / 3) % 2 == 0;
    case 5:
        return (i * j) % 2 + (i * j) % 3 == 0;
    case 6:
        return ((i * j) % 2 + (i * j) % 3) % 2 == 0;
    case 7:
        return ((i + j) % 2 + (i * j) % 3) % 2 == 0;
    default:
        return false;
    }
}

// Expects a non-empty matrix of 0s and 1s, because the values are summed and divided by their
// count.
int qr_penalty(const QrMatrix& m) {
    const int n = m.size;
    int score = 0;
    static constexpr std::array<std::uint8_t, 11> kFinder{1, 0, 1, 1, 1, 0, 1, 0, 0, 0, 0};
    // Rows (pass 0) and columns (pass 1): runs and finder-like sequences.
    for (int pass = 0; pass < 2; ++pass) {
        for (int a = 0; a < n; ++a) {
            auto get = [&](int b) { return pass == 0 ? m.dark(a, b) : m.dark(b, a); };
            int run = 1;
            // Goes one step past the end so that a run touching the edge is closed too. Five alike
            // score 3, seven score 5.
            for (int b = 1; b <= n; ++b) {
                if (b < n && get(b) == get(b - 1)) {
                    ++run;
                    continue;
                }
                if (run >= 5) score += 3 + (run - 5);
                run = 1;
            }
            for (int b = 0; b + 11 <= n; ++b) {
                bool fwd = true, rev = true;
                for (int k = 0; k < 11; ++k) {
                    bool d = get(b + k);
                    fwd = fwd && d == (kFinder[static_cast<std::size_t>(k)] != 0);
                    // The same pattern read backwards, with the four light modules in front
                    // instead of behind.
                    rev = rev && d == (kFinder[static_cast<std::size_t>(10 - k)] != 0);
                }
                if (fwd) score += 40;
                if (rev) score += 40;
            }
        }
    }
    // Blocks may overlap: a 3x3 area of one colour holds four of them and scores 12.
    for (int r = 0; r + 1 < n; ++r)
        for (int c = 0; c + 1 < n; ++c) {
            bool d = m.dark(r, c);
            if (m.dark(r, c + 1) == d && m.dark(r + 1, c) == d && m.dark(r + 1, c + 1) == d) score += 3;
        }
    long dark = 0;
    for (std::uint8_t v : m.modules)
        dark += v;
    // Whole percent, rounded down. Each full 5 away from 50 costs 10, so 43 costs 10 and 47 costs
    // nothing.
    long p = dark * 100 / static_cast<long>(m.modules.size());
    score += static_cast<int>(10 * (std::labs(p - 50) / 5));
    return score;
}

std::optional<QrMatrix> encode_qr(std::string_view text) {
    int version = qr_version_for(text.size());
    if (version == 0) return std::nullopt;
    Grid g(kVersions[static_cast<std::size_t>(version - 1)].size);
    draw_function_patterns(g);
    place_data(g, qr_codewords(text, version));

    std::optional<QrMatrix> best;
    int best_score = 0;
    for (int mask = 0; mask < 8; ++mask) {
        // A fresh copy of the unmasked grid for each mask; masking in place would stack one mask
        // on another.
        QrMatrix m{g.size, g.mod};
        for (int r = 0; r < g.size; ++r)
            for (int c = 0; c < g.size; ++c)
                if (!g.fn[g.at(r, c)] && qr_mask_hits(mask, r, c)) m.modules[g.at(r, c)] ^= 1;
        // Must come before scoring, since the format modules count towards the penalty.
        place_format(m.modules, g.size, mask);
        int score = qr_penalty(m);
        // Strictly less, so on a tie the lower mask number stays.
        if (!best || score < best_score) {
            best = std::move(m);
            best_score = score;
        }
    }
    return best;
}
