/*
 * Decodes raw deflate data, either from a span into a vector or from a read callback to a write
 * callback. Decoder::run walks the blocks; for compressed ones, codes alternates between fast,
 * which uses lookup tables and wide copies, and decode_slow, which goes bit by bit near the end of
 * the input. Both paths share the bit buffer and the input and output pointers, so either can take
 * over between two symbols. The subclasses own the buffers and are called through refill and room
 * when input or space runs low. Output already produced stays behind out_pos, as later matches
 * copy from it.
 */
#include "zip/inflate.h"
#include "base/error.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

constexpr std::array<std::uint16_t, 29> kLenBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                    15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                    67, 83, 99, 115, 131, 163, 195, 227, 258};
// Extra bits are added to the base: length symbol 266 is index 9, base 13 with 1 extra bit, so it
// covers lengths 13 and 14.
constexpr std::array<std::uint8_t, 29> kLenExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> kDistBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> kDistExtra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                     6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The i-th 3-bit length read belongs to symbol kClOrder[i]; symbols beyond the ones sent keep
// length 0 and have no code.
constexpr std::array<std::uint8_t, 19> kClOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                   11, 4,  12, 3, 13, 2, 14, 1, 15};

// The farthest distance a match can name: base 24577 plus 13 extra bits (at most 8191) is 32768.
constexpr std::size_t kWindow = 32768;
constexpr std::size_t kFastOut = 320; // longest match plus the overshoot of wide copies
constexpr std::size_t kStreamChunk = 256 * 1024;
// Limits what capacity_hint may reserve up front; larger output grows through room.
constexpr std::size_t kMaxHint = 64u << 20;

// Table entry: value << 16 | kind << 8 | code length. A link's length field
// is the index width of its sub-table; sub-table entries hold the full length.
enum : std::uint32_t {
    kLit = 0x00,
    kCopy = 0x10, // length or distance, extra-bit count in the low nibble
    kEnd = 0x20,
    kLink = 0x40,
    kInvalid = 0x80, // no code: "bad symbol" / "bad distance"
    kBadSym = 0x81,  // literal/length 286-287, distance 30-31
};
// Index widths of the root tables. build and the masks in fast must use the same values. Codes
// longer than this cost a second lookup.
constexpr unsigned kLitBits = 11;
constexpr unsigned kDistBits = 8;

// value has 16 bits, so table offsets stored in links must stay below 65536.
constexpr std::uint32_t entry(std::uint32_t value, std::uint32_t kind, std::uint32_t len) {
    return value << 16 | kind << 8 | len;
}

std::uint32_t lit_entry(unsigned sym, unsigned len) {
    if (sym < 256) return entry(sym, kLit, len);
    if (sym == 256) return entry(0, kEnd, len);
    if (sym <= 285) return entry(kLenBase[sym - 257], kCopy | kLenExtra[sym - 257], len);
    return entry(0, kBadSym, len);
}
std::uint32_t dist_entry(unsigned sym, unsigned len) {
    if (sym < 30) return entry(kDistBase[sym], kCopy | kDistExtra[sym], len);
    return entry(0, kBadSym, len);
}

// Canonical Huffman code: per-length counts and the symbol list (by length,
// then value) for the bit-by-bit path, and lookup tables for the fast path.
struct Huffman {
    std::array<std::uint16_t, 16> count{};
    std::array<std::uint16_t, 320> symbol{};
    unsigned nsym = 0;
    std::vector<std::uint32_t> table;

    // Needs n of at most 320 and lengths of at most 15; length 0 means the symbol has no code.
    // Lengths {2, 1, 3, 3} give offs 0, 1, 2 for lengths 1 to 3, so symbol becomes {1, 0, 2, 3}. A
    // null make skips the tables and leaves only decode_slow usable.
    void build(const std::uint8_t* lens, unsigned n, unsigned root,
               std::uint32_t (*make)(unsigned, unsigned)) {
        // The same object is rebuilt for every dynamic block, so earlier counts must go.
        count.fill(0);
        for (unsigned s = 0; s < n; ++s)
            ++count[lens[s]];
        count[0] = 0;
        std::array<std::uint16_t, 16> offs{};
        for (unsigned len = 1; len < 15; ++len)
            offs[len + 1] = static_cast<std::uint16_t>(offs[len] + count[len]);
        nsym = n;
        std::fill(symbol.begin(), symbol.begin() + n, 0);
        for (unsigned s = 0; s < n; ++s)
            if (lens[s]) symbol[offs[lens[s]]++] = static_cast<std::uint16_t>(s);
        if (make) build_table(root, make);
    }

  private:
    // Codes are assigned exactly as the bit-by-bit decoder matches them; with
    // an over-subscribed set, codes that do not fit their length are never
    // matched and are left out.
    void build_table(unsigned root, std::uint32_t (*make)(unsigned, unsigned)) {
        const std::uint32_t root_size = 1u << root;
        // Slots no code claims stay kInvalid, which is how fast notices a bit pattern outside an
        // incomplete set.
        table.assign(root_size, entry(0, kInvalid, 0));
        unsigned filled = 0;
        for (unsigned len = 1; len <= 15; ++len)
            filled += count[len];
        std::array<std::uint32_t, 320> codes{};
        std::array<std::uint8_t, 320> clen{};
        std::uint32_t code = 0;
        unsigned idx = 0;
        for (unsigned len = 1; len <= 15; ++len) {
            for (unsigned k = 0; k < count[len]; ++k, ++idx) {
                codes[idx] = code + k;
                clen[idx] = static_cast<std::uint8_t>(len);
            }
            // The first code of the next length. With lengths {2, 1, 3, 3} the codes in
            // symbol-list order are 0, 10, 110 and 111.
            code = (code + count[len]) << 1;
        }
        std::uint32_t cur_prefix = ~0u, sub_base = 0, sub_bits = 0;
        for (unsigned i = 0; i < filled; ++i) {
            const unsigned len = clen[i];
            const std::uint32_t c = codes[i];
            if (c >= (1u << len)) break; // this and every longer code can never match
            // Code bits arrive highest first while the bit buffer is read from its low end, so the
            // table index is the code reversed.
            const std::uint32_t rev = reverse(c, len);
            const std::uint32_t e = make(symbol[i], len);
            if (len <= root) {
                // The bits above the code belong to whatever follows, so every combination of them
                // must lead to this entry: a 9-bit code fills 4 slots of an 11-bit table.
                for (std::uint32_t j = rev; j < root_size; j += 1u << len)
                    table[j] = e;
                continue;
            }
            // The first root bits read select the sub-table; the remaining bits of the code index
            // into it.
            const std::uint32_t prefix = rev & (root_size - 1);
            if (prefix != cur_prefix) {
                // Codes sharing a prefix are consecutive; the last is the longest.
                unsigned last = i;
                while (last + 1 < filled && codes[last + 1] < (1u << clen[last + 1]) &&
                       (reverse(codes[last + 1], clen[last + 1]) & (root_size - 1)) == prefix)
                    ++last;
                cur_prefix = prefix;
                // Sized for the longest code under this prefix: 15 bits with a root of 11 gives 4
                // index bits and 16 slots, of which a 13-bit code fills 4.
                sub_bits = clen[last] - root;
                sub_base = static_cast<std::uint32_t>(table.size());
                table.resize(table.size() + (1u << sub_bits), entry(0, kInvalid, 0));
                table[prefix] = entry(sub_base, kLink, sub_bits);
            }
            for (std::uint32_t j = rev >> root; j < (1u << sub_bits); j += 1u << (len - root))
                table[sub_base + j] = e;
        }
    }
    static std::uint32_t reverse(std::uint32_t c, unsigned len) {
        std::uint32_t r = 0;
        for (unsigned k = 0; k < len; ++k, c >>= 1)
            r = r << 1 | (c & 1);
        return r;
    }
};

// Built on first use and then shared by all decoders, read-only. Symbols 286 and 287 take part in
// the code but decode to kBadSym.
const Huffman& fixed_lit() {
    static const Huffman h = [] {
        std::array<std::uint8_t, 288> lens{};
        for (unsigned s = 0; s < 288; ++s)
            lens[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
        Huffman t;
        t.build(lens.data(), 288, kLitBits, lit_entry);
        return t;
    }();
    return h;
}
// Thirty 5-bit codes leave two of the 32 patterns without a symbol; both decoding paths report
// those as a bad distance.
const Huffman& fixed_dist() {
    static const Huffman h = [] {
        std::array<std::uint8_t, 30> lens{};
        lens.fill(5);
        Huffman t;
        t.build(lens.data(), 30, kDistBits, dist_entry);
        return t;
    }();
    return h;
}

// memcpy because p can have any alignment.
inline std::uint64_t load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v; // little-endian targets only
}

// The block decoder without its buffers. A subclass sets the pointers before run and keeps them
// valid in refill and room. Both calls may move data or buffers, so no copy of these pointers may
// be held across them.
class Decoder {
  public:
    virtual ~Decoder() = default;
    std::expected<void, std::string> run();

  protected:
    // More input after [in_pos, in_end) is used up; false at the end or on an error.
    virtual bool refill() { return false; }
    // At least need bytes of room after out_pos, keeping the history behind it.
    virtual bool room(std::size_t need) = 0;

    // Input not yet moved into bits_.
    const std::uint8_t* in_pos = nullptr;
    const std::uint8_t* in_end = nullptr;
    // From out_base to out_pos lies the history that matches may copy from; a distance reaching
    // before out_base is refused.
    std::uint8_t* out_base = nullptr;
    std::uint8_t* out_pos = nullptr;
    std::uint8_t* out_end = nullptr;
    // Filled by refill or room when reading, writing or allocating fails; fail then reports it
    // instead of its own text.
    std::string io_error;

  private:
    std::uint64_t bits_ = 0; // bits above count_ are zero outside the fast loop
    unsigned count_ = 0;
    Huffman lit_, dist_, lens_;

    std::unexpected<std::string> fail(const char* text) {
        return std::unexpected(io_error.empty() ? std::string(text) : io_error);
    }
    // Adds one byte above the bits already held, so count_ must not exceed 56.
    bool pull() {
        if (in_pos == in_end && !refill()) return false;
        bits_ |= static_cast<std::uint64_t>(*in_pos++) << count_;
        count_ += 8;
        return true;
    }
    // With n of 0 it yields 0 and reads nothing, which suits symbols without extra bits.
    bool get(unsigned n, std::uint32_t& v) {
        while (count_ < n)
            if (!pull()) return false;
        v = static_cast<std::uint32_t>(bits_ & ((1ull << n) - 1));
        bits_ >>= n;
        count_ -= n;
        return true;
    }
    int decode_slow(const Huffman& h);
    std::expected<void, std::string> stored();
    std::expected<void, std::string> dynamic_tables();
    std::expected<void, std::string> codes(const Huffman& lit, const Huffman& dist);
    // 1: end of block, 0: fell out (input or room running low), -1: err set
    int fast(const Huffman& lit, const Huffman& dist, const char*& err);
};

// Returns the symbol, or -1 when the input ends or no code matches. first is the lowest code of
// the current length and index its place in symbol. With lengths {2, 1, 3, 3} the bits 1, 1, 0
// pass lengths 1 and 2, then reach code 6, first 6, index 2, so symbol[2] is returned, which is 2.
int Decoder::decode_slow(const Huffman& h) {
    int code = 0, first = 0, index = 0;
    for (unsigned len = 1; len <= 15; ++len) {
        if (count_ == 0 && !pull()) return -1;
        code |= static_cast<int>(bits_ & 1);
        bits_ >>= 1;
        --count_;
        int c = h.count[len];
        if (code - first < c) {
            int pos = index + (code - first);
            if (pos < 0 || pos >= static_cast<int>(h.nsym)) return -1;
            return h.symbol[static_cast<unsigned>(pos)];
        }
        index += c;
        first = (first + c) * 2;
        code *= 2;
    }
    return -1;
}

std::expected<void, std::string> Decoder::stored() {
    std::uint32_t drop, len, nlen;
    get(count_ % 8, drop);
    if (!get(16, len) || !get(16, nlen)) return fail("truncated");
    // The fast loop loads bytes ahead, so the start of the stored data may already sit in bits_.
    // It must come out before anything is copied from in_pos.
    while (len && count_ >= 8) {
        if (out_pos == out_end && !room(1)) return fail("truncated");
        *out_pos++ = static_cast<std::uint8_t>(bits_);
        bits_ >>= 8;
        count_ -= 8;
        --len;
    }
    while (len) {
        if (in_pos == in_end && !refill()) return fail("truncated");
        // Never asks for more than kStreamChunk, the most StreamDecoder can free while keeping its
        // window.
        if (out_pos == out_end && !room(std::min<std::size_t>(len, kStreamChunk))) return fail("truncated");
        std::size_t n = std::min<std::size_t>(
            {len, static_cast<std::size_t>(in_end - in_pos), static_cast<std::size_t>(out_end - out_pos)});
        std::memcpy(out_pos, in_pos, n);
        out_pos += n;
        in_pos += n;
        len -= static_cast<std::uint32_t>(n);
    }
    return {};
}

// Reads the code-length code first, then uses it to read the literal and distance lengths as one
// list, and builds lit_ and dist_ from the two parts.
std::expected<void, std::string> Decoder::dynamic_tables() {
    std::uint32_t hlit, hdist, hclen;
    if (!get(5, hlit) || !get(5, hdist) || !get(4, hclen)) return fail("truncated");
    hlit += 257;
    hdist += 1;
    hclen += 4;
    std::array<std::uint8_t, 19> cl{};
    for (unsigned i = 0; i < hclen; ++i) {
        std::uint32_t v;
        if (!get(3, v)) return fail("truncated");
        cl[kClOrder[i]] = static_cast<std::uint8_t>(v);
    }
    // Only decode_slow reads this short-lived code, so no table is built.
    lens_.build(cl.data(), 19, 0, nullptr);
    // Large enough for the highest counts the header can give: 288 literal/length and 32 distance
    // lengths.
    std::array<std::uint8_t, 320> lens{};
    const unsigned total = hlit + hdist;
    for (unsigned i = 0; i < total;) {
        int sym = decode_slow(lens_);
        if (sym < 0) return fail("bad code");
        if (sym < 16) {
            lens[i++] = static_cast<std::uint8_t>(sym);
            continue;
        }
        std::uint8_t value = 0;
        std::uint32_t rep;
        if (sym == 16) {
            if (i == 0) return fail("bad repeat");
            value = lens[i - 1];
            if (!get(2, rep)) return fail("truncated");
            rep += 3;
        } else if (sym == 17) {
            if (!get(3, rep)) return fail("truncated");
            rep += 3;
        } else {
            if (!get(7, rep)) return fail("truncated");
            rep += 11;
        }
        // A run may pass from the literal lengths into the distance lengths; it is cut at the end
        // of the list so the fill stays inside it.
        rep = std::min(rep, total - i);
        std::fill_n(lens.begin() + i, rep, value);
        i += rep;
    }
    lit_.build(lens.data(), hlit, kLitBits, lit_entry);
    dist_.build(lens.data() + hlit, hdist, kDistBits, dist_entry);
    return {};
}

// Works on local copies of the decoder state and writes them back on every way out of the loop.
// Running out of input or room is checked only between symbols, so the slow path can continue from
// there.
int Decoder::fast(const Huffman& lit, const Huffman& dist, const char*& err) {
    if (in_end - in_pos < 8 || static_cast<std::size_t>(out_end - out_pos) < kFastOut) return 0;
    const std::uint8_t* in = in_pos;
    const std::uint8_t* const in_last = in_end - 8;
    std::uint8_t* out = out_pos;
    // Up to here 320 bytes are free. The longest match, 258 bytes, writes 264 in steps of 8, so
    // the copies need no bounds checks.
    std::uint8_t* const out_last = out_end - kFastOut;
    std::uint8_t* const base = out_base;
    std::uint64_t b = bits_;
    unsigned n = count_;
    const std::uint32_t* lt = lit.table.data();
    const std::uint32_t* dt = dist.table.data();
    int result = 0;
    while (in <= in_last && out <= out_last) {
        // With n = 10 the load adds 54 bits, but only 6 whole bytes are counted: in moves by 6 and
        // n becomes 58. The uncounted bits above n are the same ones the next load puts there, so
        // OR-ing them again changes nothing.
        b |= load64(in) << n;
        in += (63 - n) >> 3;
        // At least 56 bits are now held. A whole match needs at most 15 + 5 for the length and 15
        // + 13 for the distance, 48 in all, so one load per round is enough.
        n |= 56;
        std::uint32_t e = lt[b & ((1u << kLitBits) - 1)];
        // The link gives the start and index width of the sub-table. Its entry holds the full code
        // length, so the bits are dropped once, below.
        if (e & (kLink << 8)) e = lt[(e >> 16) + ((b >> kLitBits) & ((1u << (e & 0xFF)) - 1))];
        b >>= e & 0xFF;
        n -= e & 0xFF;
        std::uint32_t kind = e >> 8 & 0xFF;
        if (kind == kLit) {
            *out++ = static_cast<std::uint8_t>(e >> 16);
            // A second literal fits in the bits left.
            e = lt[b & ((1u << kLitBits) - 1)];
            // Anything but a short literal is left unconsumed and looked up again in the next
            // round.
            if ((e >> 8 & 0xFF) == kLit) {
                b >>= e & 0xFF;
                n -= e & 0xFF;
                *out++ = static_cast<std::uint8_t>(e >> 16);
            }
            continue;
        }
        if (kind & kCopy) {
            unsigned ex = kind & 0xF;
            std::size_t len = (e >> 16) + static_cast<std::size_t>(b & ((1u << ex) - 1));
            b >>= ex;
            n -= ex;
            std::uint32_t d = dt[b & ((1u << kDistBits) - 1)];
            if (d & (kLink << 8)) d = dt[(d >> 16) + ((b >> kDistBits) & ((1u << (d & 0xFF)) - 1))];
            b >>= d & 0xFF;
            n -= d & 0xFF;
            std::uint32_t dk = d >> 8 & 0xFF;
            if (!(dk & kCopy)) {
                err = "bad distance";
                result = -1;
                break;
            }
            ex = dk & 0xF;
            std::size_t dist_v = (d >> 16) + static_cast<std::size_t>(b & ((1u << ex) - 1));
            b >>= ex;
            n -= ex;
            // Must come before the copy, which would otherwise read in front of the buffer.
            if (dist_v > static_cast<std::size_t>(out - base)) {
                err = "distance too far";
                result = -1;
                break;
            }
            const std::uint8_t* src = out - dist_v;
            std::uint8_t* end = out + len;
            // At a distance of 8 or more an 8-byte block never overlaps its source. Bytes written
            // past end are overwritten later, as out is set back to end.
            if (dist_v >= 8) {
                do {
                    std::memcpy(out, src, 8);
                    out += 8;
                    src += 8;
                } while (out < end);
            } else if (dist_v == 1) {
                // Distance 1 repeats the last byte.
                std::memset(out, *src, len);
            } else {
                // Short period: lay down one period, then copy whole periods.
                for (std::size_t k = 0; k < dist_v; ++k)
                    out[k] = src[k];
                // For distance 3 and length 10, the first 3 bytes are followed by copies at
                // offsets 3, 6 and 9; the last one runs 2 bytes past end.
                std::uint8_t* p = out + dist_v;
                while (p < end) {
                    std::memcpy(p, out, dist_v);
                    p += dist_v;
                }
            }
            out = end;
            continue;
        }
        if (kind == kEnd) {
            result = 1;
            break;
        }
        err = kind == kBadSym ? "bad length" : "bad symbol";
        result = -1;
        break;
    }
    in_pos = in;
    out_pos = out;
    // Clears the uncounted bits. stored moves in_pos without touching bits_, so leftovers would
    // mix with the bytes of the next block.
    bits_ = b & ((1ull << n) - 1);
    count_ = n;
    return result;
}

// Decodes one block's symbols up to its end code. Each round tries fast first, then makes room or
// fetches input, and decodes a single symbol slowly only if neither helped.
std::expected<void, std::string> Decoder::codes(const Huffman& lit, const Huffman& dist) {
    for (;;) {
        const char* err = nullptr;
        int r = fast(lit, dist, err);
        if (r == 1) return {};
        if (r < 0) return std::unexpected(err);
        // Checked before the slow path too, which therefore has space for the longest match
        // without checks of its own.
        if (static_cast<std::size_t>(out_end - out_pos) < kFastOut) {
            if (!room(kFastOut)) return fail("truncated");
            continue;
        }
        // New input, even a short read, goes back to fast first; the slow path starts once refill
        // gives nothing more.
        if (in_end - in_pos < 8 && refill()) continue;
        // Near the end of the input: one symbol, bit by bit.
        int sym = decode_slow(lit);
        // decode_slow returns -1 for missing input as well; after a read error, fail reports that
        // error.
        if (sym < 0) return fail("bad symbol");
        if (sym < 256) {
            *out_pos++ = static_cast<std::uint8_t>(sym);
            continue;
        }
        if (sym == 256) return {};
        if (sym > 285) return fail("bad length");
        std::uint32_t extra;
        if (!get(kLenExtra[sym - 257], extra)) return fail("truncated");
        std::size_t len = kLenBase[sym - 257] + extra;
        int dsym = decode_slow(dist);
        // A dynamic block can define up to 32 distance symbols, but 30 and 31 have no base.
        if (dsym < 0 || dsym > 29) return fail("bad distance");
        if (!get(kDistExtra[dsym], extra)) return fail("truncated");
        std::size_t d = kDistBase[dsym] + extra;
        if (d > static_cast<std::size_t>(out_pos - out_base)) return fail("distance too far");
        // Byte by byte, because with d smaller than len the copy reads bytes it has just written.
        for (std::size_t k = 0; k < len; ++k, ++out_pos)
            *out_pos = *(out_pos - d);
    }
}

// Stops after the block marked final and ignores any input behind it. Output and bit position
// carry over between blocks, so a match may reach into an earlier block.
std::expected<void, std::string> Decoder::run() {
    for (;;) {
        std::uint32_t final_block, type;
        if (!get(1, final_block) || !get(2, type)) return fail("truncated");
        std::expected<void, std::string> r;
        if (type == 0) {
            r = stored();
        } else if (type == 1) {
            r = codes(fixed_lit(), fixed_dist());
        } else if (type == 2) {
            r = dynamic_tables();
            if (r) r = codes(lit_, dist_);
        } else {
            return fail("bad block type");
        }
        if (!r) return r;
        if (final_block) return {};
    }
}

// Decodes from one span holding the whole input, so the base refill, which reports the end, is
// enough.
class MemoryDecoder final : public Decoder {
  public:
    MemoryDecoder(std::span<const std::uint8_t> input, std::size_t hint) {
        in_pos = input.data();
        in_end = input.data() + input.size();
        // The added kFastOut keeps an exact hint from growing the buffer: at the last byte 320
        // bytes are still free, which is what codes asks for.
        out_.resize(std::min(hint, kMaxHint) + kFastOut);
        out_base = out_pos = out_.data();
        out_end = out_.data() + out_.size();
    }
    // Cuts off the unused space and gives the buffer away; the decoder must not run afterwards.
    std::vector<std::uint8_t> take() {
        out_.resize(static_cast<std::size_t>(out_pos - out_base));
        return std::move(out_);
    }

  private:
    bool room(std::size_t need) override {
        std::size_t used = static_cast<std::size_t>(out_pos - out_base);
        if (out_.size() - used >= need) return true;
        try {
            // Doubling keeps the number of reallocations low; used + need covers a request larger
            // than that.
            out_.resize(std::max(out_.size() * 2, used + need));
        } catch (const std::bad_alloc&) {
            io_error = os_error(ENOMEM);
            return false;
        } catch (const std::length_error&) {
            io_error = os_error(ENOMEM);
            return false;
        }
        // resize may have moved the buffer, so all three pointers are set again from the saved
        // offset.
        out_base = out_.data();
        out_pos = out_base + used;
        out_end = out_base + out_.size();
        return true;
    }
    std::vector<std::uint8_t> out_;
};

// Decodes with fixed memory: an input chunk, and an output buffer whose last 32 KiB slide to the
// front when it fills up.
class StreamDecoder final : public Decoder {
  public:
    StreamDecoder(const InflateRead& read, const InflateWrite& write)
        : read_(read), write_(write), in_(kStreamChunk), out_(kWindow + kStreamChunk) {
        // Starts with no input, so the first pull calls read_.
        in_pos = in_end = in_.data();
        out_base = out_pos = flushed_ = out_.data();
        out_end = out_.data() + out_.size();
    }
    // Passes on the bytes from flushed_ to out_pos, so each is written once; the history before
    // flushed_ has already gone out.
    bool flush() {
        std::size_t n = static_cast<std::size_t>(out_pos - flushed_);
        if (n == 0) return true;
        auto w = write_(flushed_, n);
        if (!w) {
            io_error = w.error();
            return false;
        }
        total_ += n;
        flushed_ = out_pos;
        return true;
    }
    std::uint64_t total() const { return total_; }
    const std::string& error() const { return io_error; }

  private:
    bool refill() override {
        if (eof_) return false;
        // Up to 7 unread bytes can remain when codes asks for more; they move to the front so the
        // new data joins them without a gap.
        std::size_t keep = static_cast<std::size_t>(in_end - in_pos);
        std::memmove(in_.data(), in_pos, keep);
        in_pos = in_.data();
        in_end = in_pos + keep;
        auto r = read_(in_.data() + keep, in_.size() - keep);
        if (!r) {
            io_error = r.error();
            // Also set after a read error, so read_ is not called again.
            eof_ = true;
            return false;
        }
        if (*r == 0) {
            eof_ = true;
            return false;
        }
        in_end += *r;
        return true;
    }
    bool room(std::size_t need) override {
        if (static_cast<std::size_t>(out_end - out_pos) >= need) return true;
        // Must run before the slide, which overwrites bytes not yet passed on.
        if (!flush()) return false;
        // Keeping at most 32768 bytes leaves at least 262144 free, enough for any request Decoder
        // makes, and still covers the farthest match.
        std::size_t keep = std::min(kWindow, static_cast<std::size_t>(out_pos - out_base));
        std::memmove(out_base, out_pos - keep, keep);
        out_pos = flushed_ = out_base + keep;
        return true;
    }

    // References only: the caller's callbacks must outlive the decoder.
    const InflateRead& read_;
    const InflateWrite& write_;
    std::vector<std::uint8_t> in_, out_;
    std::uint8_t* flushed_;
    std::uint64_t total_ = 0;
    bool eof_ = false;
};

} // namespace

// capacity_hint only sets the starting size; a wrong one costs memory or regrowth, not
// correctness. On failure the partial output is dropped.
std::expected<std::vector<std::uint8_t>, std::string> inflate(std::span<const std::uint8_t> input,
                                                              std::size_t capacity_hint) {
    MemoryDecoder d(input, capacity_hint);
    auto r = d.run();
    if (!r) return std::unexpected(r.error());
    return d.take();
}

// Returns the number of bytes written. On failure write may already have received part of the
// output, which the caller has to discard.
std::expected<std::uint64_t, std::string> inflate_stream(const InflateRead& read, const InflateWrite& write) {
    StreamDecoder d(read, write);
    auto r = d.run();
    if (!r) return std::unexpected(r.error());
    // run leaves the last part of the output in the buffer, so it is passed on here and total is
    // read afterwards.
    if (!d.flush()) return std::unexpected(d.error());
    return d.total();
}
