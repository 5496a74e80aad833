// A plain bit-at-a-time DEFLATE decoder written straight from the format's
// rules, used as the oracle for damaged and random streams.
#pragma once
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

// Decodes a raw DEFLATE buffer into a string, or into a short error text. The block loop reads a
// header, prepares one table for literals and lengths and one for distances, and hands both to
// codes, which appends to out_. Back references read from that same out_, so text from earlier
// blocks stays reachable. Input passes through bit(), which makes the read position common to
// headers, codes and stored bytes.
class ReferenceInflate {
  public:
    static std::expected<std::string, std::string> run(const std::uint8_t* data, std::size_t n) {
        ReferenceInflate r(data, n);
        return r.blocks();
    }

  private:
    // A canonical Huffman code without its code values: count holds how many codes each length
    // has, and symbol lists the used symbols by length, then by value. decode works out the codes
    // from these two.
    struct Table {
        std::array<int, 16> count{};
        std::vector<int> symbol;
    };
    const std::uint8_t* in_;
    std::size_t n_, pos_ = 0;
    // byte_ holds the unread bits of the current byte, shifted down so that the next one is
    // lowest; left_ says how many remain.
    unsigned byte_ = 0, left_ = 0;
    std::string out_;

    ReferenceInflate(const std::uint8_t* d, std::size_t n) : in_(d), n_(n) {}

    bool bit(unsigned& b) {
        if (left_ == 0) {
            if (pos_ == n_) return false;
            byte_ = in_[pos_++];
            left_ = 8;
        }
        b = byte_ & 1;
        byte_ >>= 1;
        --left_;
        return true;
    }
    // The first bit read becomes the lowest bit of v, so 1, 0, 1 gives 5. With k = 0 it succeeds
    // without touching the input, which codes relies on for symbols that have no extra bits.
    bool bits(unsigned k, unsigned& v) {
        v = 0;
        for (unsigned i = 0; i < k; ++i) {
            unsigned b;
            if (!bit(b)) return false;
            v |= b << i;
        }
        return true;
    }
    // A counting sort of the symbols by code length. Lengths {2, 1, 0, 2} give count[1] = 1,
    // count[2] = 2 and symbol {1, 0, 3, 0}. Lengths index arrays of 16, so they must lie in 0 to
    // 15.
    static Table build(const std::vector<int>& lens) {
        Table t;
        for (int l : lens)
            ++t.count[l];
        t.count[0] = 0;
        std::array<int, 16> offs{};
        for (int l = 1; l < 15; ++l)
            offs[l + 1] = offs[l] + t.count[l];
        t.symbol.assign(lens.size(), 0);
        // Going through the symbols in ascending order keeps equal lengths in ascending order, as
        // a canonical code requires.
        for (std::size_t s = 0; s < lens.size(); ++s)
            if (lens[s]) t.symbol[offs[lens[s]]++] = static_cast<int>(s);
        return t;
    }
    // Reads one code, top bit first. With the lengths {2, 1, 0, 2}, bits 1, 1 miss at length 1,
    // then first = 2, index = 1 and code = 3 select symbol[1 + 1] = 3. The result is -1 both when
    // the input ends and when no code matches.
    int decode(const Table& t) {
        int code = 0, first = 0, index = 0;
        for (int len = 1; len <= 15; ++len) {
            unsigned b;
            if (!bit(b)) return -1;
            code |= static_cast<int>(b);
            int c = t.count[len];
            // code cannot be below first here: moving on from a length means code was at least
            // first + c, and both are then doubled.
            if (code - first < c) {
                int p = index + (code - first);
                return p >= 0 && p < static_cast<int>(t.symbol.size()) ? t.symbol[p] : -1;
            }
            index += c;
            first = (first + c) * 2;
            code *= 2;
        }
        return -1;
    }
    // Runs until symbol 256 ends the block. A length is base plus extra bits: symbol 266 uses
    // index 9, so base 13 and one extra bit give 13 or 14.
    std::expected<void, std::string> codes(const Table& lit, const Table& dist) {
        static const int lbase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
        static const int lext[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
        static const int dbase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                      33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                      1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
        static const int dext[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                     6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
        for (;;) {
            int sym = decode(lit);
            if (sym < 0) return std::unexpected("bad symbol");
            if (sym < 256) {
                out_ += static_cast<char>(sym);
                continue;
            }
            if (sym == 256) return {};
            // The fixed code has 288 symbols, so 286 and 287 can be decoded although the length
            // tables stop at 285.
            if (sym > 285) return std::unexpected("bad length");
            unsigned e;
            if (!bits(static_cast<unsigned>(lext[sym - 257]), e)) return std::unexpected("truncated");
            std::size_t len = static_cast<std::size_t>(lbase[sym - 257]) + e;
            int ds = decode(dist);
            if (ds < 0 || ds > 29) return std::unexpected("bad distance");
            if (!bits(static_cast<unsigned>(dext[ds]), e)) return std::unexpected("truncated");
            std::size_t d = static_cast<std::size_t>(dbase[ds]) + e;
            if (d > out_.size()) return std::unexpected("distance too far");
            // Copies one byte at a time because source and target may overlap: after "ab",
            // distance 2 and length 5 append "ababa".
            for (std::size_t k = 0; k < len; ++k)
                out_ += out_[out_.size() - d];
        }
    }
    std::expected<std::string, std::string> blocks() {
        for (;;) {
            unsigned final_block, type;
            if (!bits(1, final_block) || !bits(2, type)) return std::unexpected("truncated");
            std::expected<void, std::string> r;
            if (type == 0) {
                // A stored block starts on a byte boundary, so the rest of the current byte is
                // dropped.
                left_ = 0;
                unsigned len, nlen;
                if (!bits(16, len) || !bits(16, nlen)) return std::unexpected("truncated");
                for (unsigned i = 0; i < len; ++i) {
                    unsigned b;
                    if (!bits(8, b)) return std::unexpected("truncated");
                    out_ += static_cast<char>(b);
                }
            } else if (type == 1) {
                std::vector<int> l(288), d(30, 5);
                for (int s = 0; s < 288; ++s)
                    l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
                r = codes(build(l), build(d));
            } else if (type == 2) {
                unsigned hlit, hdist, hclen;
                if (!bits(5, hlit) || !bits(5, hdist) || !bits(4, hclen)) return std::unexpected("truncated");
                hlit += 257;
                hdist += 1;
                hclen += 4;
                static const int order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                              11, 4,  12, 3, 13, 2, 14, 1, 15};
                std::vector<int> cl(19, 0);
                for (unsigned i = 0; i < hclen; ++i) {
                    unsigned v;
                    if (!bits(3, v)) return std::unexpected("truncated");
                    cl[order[i]] = static_cast<int>(v);
                }
                Table clt = build(cl);
                // Both sets of lengths are filled as one run, because a repeat may start among the
                // literal lengths and end among the distance lengths.
                std::vector<int> lens(hlit + hdist, 0);
                for (std::size_t i = 0; i < lens.size();) {
                    int sym = decode(clt);
                    if (sym < 0) return std::unexpected("bad code");
                    if (sym < 16) {
                        lens[i++] = sym;
                        continue;
                    }
                    int value = 0;
                    unsigned rep;
                    if (sym == 16) {
                        // Symbol 16 copies the previous length, so it cannot come first.
                        if (i == 0) return std::unexpected("bad repeat");
                        value = lens[i - 1];
                        if (!bits(2, rep)) return std::unexpected("truncated");
                        rep += 3;
                    } else if (sym == 17) {
                        if (!bits(3, rep)) return std::unexpected("truncated");
                        rep += 3;
                    } else {
                        if (!bits(7, rep)) return std::unexpected("truncated");
                        rep += 11;
                    }
                    for (unsigned k = 0; k < rep && i < lens.size(); ++k)
                        lens[i++] = value;
                }
                r = codes(build(std::vector<int>(lens.begin(), lens.begin() + hlit)),
                          build(std::vector<int>(lens.begin() + hlit, lens.end())));
            } else {
                return std::unexpected("bad block type");
            }
            if (!r) return std::unexpected(r.error());
            if (final_block) return out_;
        }
    }
};
