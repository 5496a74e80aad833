/*
 * Checks the QR encoder in three ways: against fixed values for single steps such as padding,
 * error correction, format bits and penalties; against the structure a finished symbol must have;
 * and against two outside programs. The helpers read a matrix back: format_value collects the
 * format bits from given positions, and mask_of finds the mask they stand for, which lets a test
 * undo or exchange the mask. sample_texts feeds both outside comparisons, zbarimg through image
 * files and qrencode through its text output.
 */
#include "qr/qr.h"
#include "qr/reserved.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

namespace {

std::string url(int a, int b, int c, int d, int port) {
    return "http://" + std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c) + "." +
           std::to_string(d) + ":" + std::to_string(port);
}

// Printable texts and random bytes of every encodable length, plus share URLs.
std::vector<std::string> sample_texts() {
    std::vector<std::string> out;
    // The fixed seed gives the same texts on each run with the same library, so the sample number
    // in a failure message can be looked up again.
    std::mt19937 rng(12345);
    std::uniform_int_distribution<int> printable(32, 126), byte(0, 255);
    for (std::size_t len = 0; len <= kQrMaxBytes; ++len) {
        std::string p, b;
        for (std::size_t i = 0; i < len; ++i) {
            p.push_back(static_cast<char>(printable(rng)));
            b.push_back(static_cast<char>(byte(rng)));
        }
        out.push_back(p);
        out.push_back(b);
    }
    std::uniform_int_distribution<int> octet(0, 255), port(8090, 8095);
    for (int i = 0; i < 90; ++i)
        out.push_back(url(octet(rng), octet(rng), octet(rng), octet(rng), port(rng)));
    // The shortest and longest addresses give 19 and 27 bytes, and both fit version 2.
    out.push_back(url(0, 0, 0, 0, 8090));
    out.push_back(url(255, 255, 255, 255, 8095));
    out.push_back(url(127, 0, 0, 1, 8090));
    return out;
}

// Black-and-white image, 4-module light border, `scale` pixels per module.
void write_pbm(const std::string& path, const QrMatrix& m, int scale) {
    // The 4-module border lies on both sides, hence size + 8. A 21-module symbol at 3 pixels each
    // becomes 87 pixels wide.
    int side = (m.size + 8) * scale;
    std::ostringstream o;
    o << "P1\n" << side << " " << side << "\n";
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // Pixels in the top and left border give negative positions. The range is tested
            // before m.dark, so the border never indexes the matrix.
            int r = y / scale - 4, c = x / scale - 4;
            bool dark = r >= 0 && c >= 0 && r < m.size && c < m.size && m.dark(r, c);
            o << (dark ? "1 " : "0 ");
        }
        o << "\n";
    }
    write_text(path, o.str());
}

int run(const std::string& cmd) {
    return std::system(cmd.c_str());
}

bool have_tool(const char* name) {
    return run(std::string("command -v ") + name + " >/dev/null 2>&1") == 0;
}

// Positions (row, col) of format bits 0..14 in the copy next to the top-left finder.
std::vector<std::pair<int, int>> top_left_format_positions() {
    // Row 6 and column 6 belong to the timing patterns, so the positions jump from 5 to 7 going
    // down and from 7 to 5 going left.
    return {{0, 8}, {1, 8}, {2, 8}, {3, 8}, {4, 8}, {5, 8}, {7, 8}, {8, 8},
            {8, 7}, {8, 5}, {8, 4}, {8, 3}, {8, 2}, {8, 1}, {8, 0}};
}

std::vector<std::pair<int, int>> second_format_positions(int n) {
    // Bits 0 to 7 run leftwards from the right edge in row 8, bits 8 to 14 down column 8 to the
    // bottom edge. For n = 21 these are columns 20 to 13 and rows 14 to 20.
    std::vector<std::pair<int, int>> p;
    for (int i = 0; i < 8; ++i)
        p.push_back({8, n - 1 - i});
    for (int i = 8; i < 15; ++i)
        p.push_back({n - 15 + i, 8});
    return p;
}

// The place in the list is the bit number, so both position lists must start with bit 0 for their
// values to be comparable.
int format_value(const QrMatrix& m, const std::vector<std::pair<int, int>>& pos) {
    int v = 0;
    for (std::size_t i = 0; i < pos.size(); ++i)
        if (m.dark(pos[i].first, pos[i].second)) v |= 1 << i;
    return v;
}

// Looks the format bits up among the eight that qr_format_bits can produce. The result is -1 when
// none matches, as with a damaged copy or another error correction level, so callers check it
// before using it as a mask.
int mask_of(const QrMatrix& m) {
    int v = format_value(m, top_left_format_positions());
    for (int k = 0; k < 8; ++k)
        if (qr_format_bits(k) == v) return k;
    return -1;
}

// Fills the matrix row by row; module (r, c) is at r * n + c, the index the tests below use as
// well.
QrMatrix from_pattern(int n, const std::function<bool(int, int)>& dark) {
    QrMatrix m{n, std::vector<std::uint8_t>(static_cast<std::size_t>(n * n))};
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            m.modules[static_cast<std::size_t>(r * n + c)] = dark(r, c) ? 1 : 0;
    return m;
}

} // namespace

TEST(QrEncoder, VersionFollowsLength) {
    struct Case {
        std::size_t len;
        int version;
    };
    // The lengths sit on both sides of each limit: 17 bytes still fit version 1 and 18 need
    // version 2, up to 106 for version 5. From 107 on the version is 0 and encoding gives no
    // matrix.
    for (Case c : {Case{0, 1}, Case{17, 1}, Case{18, 2}, Case{24, 2}, Case{32, 2}, Case{33, 3}, Case{53, 3},
                   Case{54, 4}, Case{78, 4}, Case{79, 5}, Case{106, 5}, Case{107, 0}, Case{400, 0}}) {
        SCOPED_TRACE(c.len);
        EXPECT_EQ(qr_version_for(c.len), c.version);
        auto m = encode_qr(std::string(c.len, 'x'));
        if (c.version == 0) {
            EXPECT_FALSE(m.has_value());
        } else {
            ASSERT_TRUE(m.has_value());
            // Version 1 has 21 modules a side and each version adds 4, so version 5 has 37.
            EXPECT_EQ(m->size, 17 + 4 * c.version);
            EXPECT_EQ(m->modules.size(), static_cast<std::size_t>(m->size * m->size));
        }
    }
    auto share = encode_qr("http://192.168.1.23:8090");
    ASSERT_TRUE(share);
    EXPECT_EQ(share->size, 25);
}

TEST(QrEncoder, DataCodewordsAndPadding) {
    // Empty text: mode 0100, length 0, terminator, then alternating pad bytes.
    auto cw = qr_codewords("", 1);
    // Version 1 at this level holds 19 data codewords and 7 for error correction, 26 in all; the
    // padding check below therefore stops before index 19.
    ASSERT_EQ(cw.size(), 26u);
    EXPECT_EQ(cw[0], 0x40);
    EXPECT_EQ(cw[1], 0x00);
    for (std::size_t i = 2; i < 19; ++i)
        EXPECT_EQ(cw[i], (i % 2 == 0) ? 0xEC : 0x11) << i;
    // A full version 1 symbol: 4 + 8 + 17 * 8 = 148 bits, terminator cut to the 4 bits left.
    cw = qr_codewords(std::string(17, '\xff'), 1);
    // The mode 0100 and the length 00010001 shift the text by half a byte: 41, then 1 followed by
    // the first half of FF. The last data codeword is the second half of the final FF and the four
    // terminator bits, F0.
    EXPECT_EQ(cw[0], 0x41);
    EXPECT_EQ(cw[1], 0x1f);
    EXPECT_EQ(cw[18], 0xf0);
}

TEST(QrEncoder, ReedSolomonMatchesPublishedExample) {
    // The well-known "HELLO WORLD" 1-M example: 16 data codewords, 10 EC codewords.
    std::vector<std::uint8_t> data{32, 91, 11, 120, 209, 114, 220, 77, 67, 64, 236, 17, 236, 17, 236, 17};
    std::vector<std::uint8_t> want{196, 35, 39, 119, 235, 215, 231, 226, 93, 23};
    EXPECT_EQ(qr_reed_solomon(data, 10), want);
}

TEST(QrEncoder, FormatBitsMatchStandardTable) {
    // The index is the mask number, at error correction level L. The values include the fixed
    // pattern that the standard applies to the format bits last.
    const int table[8] = {0b111011111000100, 0b111001011110011, 0b111110110101010, 0b111100010011101,
                          0b110011000101111, 0b110001100011000, 0b110110001000001, 0b110100101110110};
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(qr_format_bits(k), table[k]) << k;
}

TEST(QrEncoder, PenaltyRules) {
    // Dark and light runs of 1, 1, 3, 1, 1 with four light modules after them, worth 40 points in
    // a row or a column, in either direction. In the cases below the other cells alternate, so
    // they add no runs or blocks and the 40 stands alone.
    const std::string finder = "10111010000";
    struct Case {
        const char* name;
        QrMatrix m;
        int want;
    };
    std::vector<Case> cases = {
        // 42 lines of one 21-run (19 each), 400 blocks (3 each), p = 0 -> 100.
        {"all light", from_pattern(21, [](int, int) { return false; }), 42 * 19 + 400 * 3 + 100},
        {"checkerboard", from_pattern(21, [](int r, int c) { return (r + c) % 2 == 0; }), 0},
        {"finder-like row",
         from_pattern(11, [&](int r, int c) { return r == 0 ? finder[c] == '1' : (r + c) % 2 == 0; }), 40},
        {"reversed in a column",
         from_pattern(11, [&](int r, int c) { return c == 0 ? finder[10 - r] == '1' : (r + c) % 2 == 0; }),
         40},
        // Rows: runs of 6 and 5 (4 + 3); columns: one run of 11 (9); 90 blocks off the edge; p = 54 -> 0.
        {"dark left half", from_pattern(11, [](int, int c) { return c < 6; }), 11 * 7 + 11 * 9 + 90 * 3},
    };
    for (auto& c : cases)
        EXPECT_EQ(qr_penalty(c.m), c.want) << c.name;
}

TEST(QrEncoder, FunctionPatternsAndFormatCopiesAgree) {
    // These lengths give versions 1 to 5 in turn, so each symbol size the encoder makes is
    // covered.
    for (std::size_t len : {0u, 20u, 40u, 60u, 100u}) {
        auto m = encode_qr(std::string(len, 'a'));
        ASSERT_TRUE(m);
        int n = m->size;
        SCOPED_TRACE(n);
        // Finders with separators at three corners.
        for (auto [top, left] : {std::pair{0, 0}, std::pair{0, n - 7}, std::pair{n - 7, 0}})
            for (int r = 0; r < 7; ++r)
                for (int c = 0; c < 7; ++c) {
                    // The distance is counted in square rings around the centre: 0 and 1 form the
                    // dark 3x3 core, 2 the light ring and 3 the dark outer edge.
                    int d = std::max(std::abs(r - 3), std::abs(c - 3));
                    EXPECT_EQ(m->dark(top + r, left + c), d != 2) << r << "," << c;
                }
        for (int i = 0; i < 8; ++i) {
            EXPECT_FALSE(m->dark(7, i));
            EXPECT_FALSE(m->dark(i, 7));
            EXPECT_FALSE(m->dark(7, n - 1 - i));
            EXPECT_FALSE(m->dark(n - 8, i));
        }
        // The timing patterns run between the separators and are dark at even positions.
        for (int i = 8; i < n - 8; ++i) {
            EXPECT_EQ(m->dark(6, i), i % 2 == 0);
            EXPECT_EQ(m->dark(i, 6), i % 2 == 0);
        }
        // This module is always dark. It sits just above the second copy of the format bits in
        // column 8 and is no part of it.
        EXPECT_TRUE(m->dark(n - 8, 8));
        // Version 1 has no alignment pattern. Versions 2 to 5 have one centred at (n - 7, n - 7):
        // a dark centre, a light ring and a dark outer ring, checked here at one module each.
        if (n > 21) {
            EXPECT_TRUE(m->dark(n - 7, n - 7));
            EXPECT_FALSE(m->dark(n - 8, n - 7));
            EXPECT_TRUE(m->dark(n - 9, n - 9));
        }
        int mask = mask_of(*m);
        EXPECT_GE(mask, 0);
        EXPECT_EQ(format_value(*m, second_format_positions(n)),
                  format_value(*m, top_left_format_positions()));
    }
}

TEST(QrEncoder, KeepsTheLowestPenaltyMask) {
    // Rebuild every masked variant from the chosen one and check none scores lower.
    for (const std::string& text : {std::string("http://192.168.1.23:8090"), std::string(),
                                    std::string(50, 'z'), std::string("http://10.0.0.2:8095")}) {
        auto m = encode_qr(text);
        ASSERT_TRUE(m);
        int n = m->size, chosen = mask_of(*m);
        ASSERT_GE(chosen, 0);
        auto reserved = qr_reserved(n);
        int chosen_score = qr_penalty(*m);
        for (int k = 0; k < 8; ++k) {
            QrMatrix v = *m;
            for (int r = 0; r < n; ++r)
                for (int c = 0; c < n; ++c) {
                    std::size_t i = static_cast<std::size_t>(r * n + c);
                    // Masking flips a module where the mask hits, so going from one mask to
                    // another flips just the modules where the two disagree. Reserved modules were
                    // never masked and stay as they are.
                    if (!reserved[i] && qr_mask_hits(chosen, r, c) != qr_mask_hits(k, r, c))
                        v.modules[i] ^= 1;
                }
            // The format bits name the mask, so each variant needs its own. They are part of the
            // symbol and count in the penalty, so they have to be written before scoring.
            std::uint16_t f = qr_format_bits(k);
            auto a = top_left_format_positions();
            auto b = second_format_positions(n);
            for (int i = 0; i < 15; ++i) {
                v.modules[static_cast<std::size_t>(a[i].first * n + a[i].second)] = (f >> i) & 1;
                v.modules[static_cast<std::size_t>(b[i].first * n + b[i].second)] = (f >> i) & 1;
            }
            int s = qr_penalty(v);
            // On equal scores the lowest mask number wins. A lower mask must therefore be strictly
            // worse than the chosen one, while a higher mask may tie.
            if (k < chosen)
                EXPECT_GT(s, chosen_score) << "mask " << k;
            else
                EXPECT_GE(s, chosen_score) << "mask " << k;
        }
        // Encoding the same text again has to give the same matrix, with nothing carried over
        // between calls.
        auto again = encode_qr(text);
        EXPECT_EQ(again->modules, m->modules);
    }
}

// Every sample decodes with zbarimg to exactly its bytes.
TEST(QrEncoder, DecodesWithZbar) {
    // A missing tool fails the test instead of skipping it, so a machine without it cannot pass
    // unnoticed.
    ASSERT_TRUE(have_tool("zbarimg")) << "zbar-tools missing (scripts/deps.sh installs it)";
    TempDir dir;
    auto texts = sample_texts();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        auto m = encode_qr(texts[i]);
        ASSERT_TRUE(m) << i;
        ASSERT_EQ(m->size, 17 + 4 * qr_version_for(texts[i].size()));
        write_pbm(dir / (std::to_string(i) + ".pbm"), *m, 3);
    }
    // Eight decoders run at a time, and each writes to an output file named after its image, so
    // results cannot mix. The exit status is not used; the comparison with the files below
    // decides.
    run("cd '" + dir.path +
        "' && ls *.pbm | xargs -P 8 -I{} sh -c 'zbarimg -q --raw -Sbinary {} >{}.out 2>/dev/null'");
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE("sample " + std::to_string(i) + " length " + std::to_string(texts[i].size()));
        EXPECT_EQ(read_text(dir / (std::to_string(i) + ".pbm.out")), texts[i]);
    }
}

// Same matrix as qrencode when both pick the same mask; same data modules always.
TEST(QrEncoder, MatchesQrencode) {
    ASSERT_TRUE(have_tool("qrencode")) << "qrencode missing (scripts/deps.sh installs it)";
    TempDir dir;
    auto texts = sample_texts();
    int same_mask = 0, compared = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (texts[i].empty()) continue; // qrencode refuses empty input
        std::string in = dir / (std::to_string(i) + ".bin"), out = dir / (std::to_string(i) + ".txt");
        write_text(in, texts[i]);
        // Level L, byte mode and no margin match our encoder. The text is passed in a file because
        // it may hold zero bytes or quotes that a command line cannot carry.
        ASSERT_EQ(run("qrencode -l L -8 -t ASCII -m 0 -r '" + in + "' -o '" + out + "'"), 0);
        std::istringstream lines(read_text(out));
        std::vector<std::string> rows;
        for (std::string line; std::getline(lines, line);)
            if (!line.empty()) rows.push_back(line);
        auto ours = encode_qr(texts[i]);
        ASSERT_TRUE(ours);
        int n = ours->size;
        SCOPED_TRACE("sample " + std::to_string(i));
        // The number of rows also shows that qrencode chose the same version, and the row lookups
        // below rely on it.
        ASSERT_EQ(static_cast<int>(rows.size()), n);
        // The ASCII output uses two characters per module, so column c starts at character 2 * c.
        QrMatrix peer = from_pattern(n, [&](int r, int c) {
            return rows[static_cast<std::size_t>(r)].substr(static_cast<std::size_t>(2 * c), 1) == "#";
        });
        int pm = mask_of(peer), om = mask_of(*ours);
        ASSERT_GE(pm, 0);
        ++compared;
        if (pm == om) {
            ++same_mask;
            EXPECT_EQ(peer.modules, ours->modules);
            continue;
        }
        auto reserved = qr_reserved(n);
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) {
                std::size_t k = static_cast<std::size_t>(r * n + c);
                if (reserved[k]) continue;
                // Taking each side's own mask off leaves the plain data and error correction bits,
                // which must agree. A dark module under a mask hit and a light one without a hit
                // both come out as 0.
                EXPECT_EQ(peer.modules[k] ^ qr_mask_hits(pm, r, c), ours->modules[k] ^ qr_mask_hits(om, r, c))
                    << r << "," << c;
            }
    }
    // The share of equal masks is only reported. No minimum is demanded, since a different choice
    // still gives a readable symbol.
    RecordProperty("same_mask", same_mask);
    RecordProperty("compared", compared);
    std::printf("qrencode chose the same mask for %d of %d texts\n", same_mask, compared);
}
