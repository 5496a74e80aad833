/*
 * Checks the raw DEFLATE decoder through both of its entrances, inflate on a whole buffer and
 * inflate_stream through read and write callbacks. The input comes from python's zlib, from
 * streams built bit by bit, and from damaged or random bytes; the expected result is the original
 * data, a fixed text, or what ReferenceInflate makes of the same bytes. decode_stream wraps the
 * streaming entrance so that its result can be compared with the one in memory. Error texts are
 * compared word for word, so changing one in the decoder breaks tests here. The last test sets
 * crc32_fast against crc32_update.
 */
#include "reference_inflate.h"
#include "zip/crc32_fast.h"
#include "zip/inflate.h"
#include "zip_fixture.h"

#include <cstring>
#include <filesystem>
#include <map>

namespace {

// Decodes in memory and streaming with the given read sizes; both must agree.
struct Decoded {
    std::expected<Bytes, std::string> memory;
    std::expected<Bytes, std::string> stream;
};

// Feeds `in` to inflate_stream in pieces of 1 to max_read bytes. The seed fixes the sizes, so a
// split that fails can be repeated. max_read must not be 0, as it is a divisor.
std::expected<Bytes, std::string> decode_stream(const Bytes& in, std::uint32_t seed, std::size_t max_read) {
    std::mt19937 rng(seed);
    std::size_t pos = 0;
    Bytes out;
    InflateRead read = [&](std::uint8_t* buf, std::size_t cap) -> std::expected<std::size_t, std::string> {
        // The smallest of the buffer's room, what is left, and the drawn size. The 1 + keeps a
        // draw from giving 0 early: the callback gives 0 once the input is used up, which tells
        // the decoder that it has ended.
        std::size_t n = std::min({cap, in.size() - pos, 1 + rng() % max_read});
        if (n) std::memcpy(buf, in.data() + pos, n);
        pos += n;
        return n;
    };
    InflateWrite write = [&](const std::uint8_t* d, std::size_t n) -> std::expected<void, std::string> {
        out.insert(out.end(), d, d + n);
        return {};
    };
    auto r = inflate_stream(read, write);
    if (!r) return std::unexpected(r.error());
    // EXPECT, because ASSERT cannot be used in a function that returns a value. The count returned
    // must be what reached the write callback.
    EXPECT_EQ(*r, out.size());
    return out;
}

Decoded decode_both(const Bytes& in, std::size_t max_read = 1) {
    // Results longer than 16 bytes outgrow the size given to inflate. With the default max_read of
    // 1, rng() % 1 is 0 and each read gives one byte.
    return {inflate(in, 16), decode_stream(in, 7, max_read)};
}

TEST(Inflate, PeerStreamsOfEveryLevelAndStrategyDecode) {
    TempDir tmp;
    std::vector<Bytes> inputs = {Bytes{}, Bytes{'x'}, random_bytes(40000, 1), repetitive_bytes(100000, 2),
                                 Bytes(40000, 0)};
    Bytes mixed = repetitive_bytes(30000, 3);
    Bytes noise = random_bytes(10000, 4);
    mixed.insert(mixed.end(), noise.begin(), noise.end());
    mixed.insert(mixed.end(), 20000, 0xAA);
    inputs.push_back(mixed);
    for (std::size_t i = 0; i < inputs.size(); ++i)
        write_text(tmp / ("in" + std::to_string(i)), to_string(inputs[i]));

    // Every level with every strategy, small memLevel (many short blocks),
    // and full flushes (empty stored blocks inside the stream).
    ASSERT_TRUE(python(tmp, R"(
import sys, zlib, os
d = sys.argv[1]
strategies = [zlib.Z_DEFAULT_STRATEGY, zlib.Z_FILTERED, zlib.Z_HUFFMAN_ONLY, zlib.Z_RLE, zlib.Z_FIXED]
for i in range(int(sys.argv[2])):
    data = open(os.path.join(d, 'in%d' % i), 'rb').read()
    for level in range(10):
        for s in strategies:
            for mem in ((1, 9) if level in (1, 6, 9) else (9,)):
                c = zlib.compressobj(level, zlib.DEFLATED, -15, mem, s)
                out = c.compress(data[:len(data)//2])
                if mem == 1:
                    out += c.flush(zlib.Z_FULL_FLUSH)
                out += c.compress(data[len(data)//2:]) + c.flush()
                open(os.path.join(d, 'z%d_%d_%d_%d' % (i, level, s, mem)), 'wb').write(out)
)",
                       quote(tmp.path) + " " + std::to_string(inputs.size())));

    std::size_t checked = 0;
    for (const auto& f : std::filesystem::directory_iterator(tmp.path)) {
        std::string name = f.path().filename().string();
        if (name[0] != 'z') continue;
        // The directory is listed in no fixed order, so the input's number comes from the name: in
        // z3_6_0_9 the first '_' is at 2, and substr(1, 1) gives 3.
        std::size_t idx = std::stoul(name.substr(1, name.find('_') - 1));
        Bytes z = to_bytes(read_text(f.path().string()));
        const Bytes& want = inputs[idx];
        auto mem = inflate(z, want.size());
        ASSERT_TRUE(mem) << name << ": " << mem.error();
        ASSERT_EQ(*mem, want) << name;
        // Names are input, level, strategy, memLevel. Strategies run from 0 to 4 and memLevel is 1
        // or 9, so _6_ can only be the level.
        if (name.find("_6_") != std::string::npos) { // a buffer that must grow
            auto grown = inflate(z, 0);
            ASSERT_TRUE(grown && *grown == want) << name;
        }
        auto st = decode_stream(z, static_cast<std::uint32_t>(checked), 300);
        ASSERT_TRUE(st) << name << ": " << st.error();
        ASSERT_EQ(*st, want) << name;
        ++checked;
    }
    // Ten levels at memLevel 9 and three more at memLevel 1, times five strategies, make 65
    // streams for each of the 6 inputs: 390. Without this a loop that found no streams would pass.
    EXPECT_EQ(checked, inputs.size() * (10 + 3) * 5);
}

TEST(Inflate, ByteByByteInputTakesTheCarefulPathToTheSameResult) {
    TempDir tmp;
    Bytes data = repetitive_bytes(20000, 9);
    Bytes noise = random_bytes(3000, 10);
    data.insert(data.end(), noise.begin(), noise.end());
    write_text(tmp / "in", to_string(data));
    ASSERT_TRUE(python(tmp, R"(
import sys, zlib
d = open(sys.argv[1], 'rb').read()
for level in (1, 6, 9):
    c = zlib.compressobj(level, zlib.DEFLATED, -15)
    open(sys.argv[1] + '.%d' % level, 'wb').write(c.compress(d) + c.flush())
)",
                       quote(tmp / "in")));
    for (int level : {1, 6, 9}) {
        Bytes z = to_bytes(read_text(tmp / ("in." + std::to_string(level))));
        // Codes and extra bits that cross a byte boundary are split between two reads here, so the
        // decoder has to keep its unfinished bits from one read to the next.
        auto st = decode_stream(z, 1, 1);
        ASSERT_TRUE(st) << st.error();
        EXPECT_EQ(*st, data) << level;
    }
}

// Dynamic block header whose code-length code gives symbols 0..15 four-bit
// codes equal to their value, followed by the given literal/length and
// distance lengths.
BitWriter dynamic_block(const std::vector<unsigned>& lit_lens, const std::vector<unsigned>& dist_lens,
                        bool final = true) {
    BitWriter w;
    w.bits(final, 1).bits(2, 2);
    // The fields hold the counts less 257 and less 1 in five bits, so lit_lens needs 257 to 288
    // entries and dist_lens 1 to 32. A shorter lit_lens would wrap below zero.
    w.bits(static_cast<std::uint32_t>(lit_lens.size() - 257), 5)
        .bits(static_cast<std::uint32_t>(dist_lens.size() - 1), 5);
    w.bits(19 - 4, 4);
    // The order in which DEFLATE sends the code-length code's lengths; another order would give
    // them to the wrong symbols.
    static const unsigned order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    // Symbols 16 to 18, the repeats, get no code. The sixteen others at four bits fill the code
    // exactly, so canonical numbering makes each code equal its symbol.
    for (unsigned s : order)
        w.bits(s >= 16 ? 0 : 4, 3);
    // Each length is written out without repeats and must be at most 15. Huffman codes go in from
    // their highest bit, other fields from their lowest, hence code here and bits above.
    for (unsigned l : lit_lens)
        w.code(l, 4);
    for (unsigned l : dist_lens)
        w.code(l, 4);
    return w;
}

// Makes n lengths, 0 (no code) except for the given symbol and length pairs. Symbols must be below
// n, since operator[] does not check.
std::vector<unsigned> lens_with(std::size_t n, std::initializer_list<std::pair<unsigned, unsigned>> set) {
    std::vector<unsigned> v(n, 0);
    for (auto [sym, len] : set)
        v[sym] = len;
    return v;
}

std::string period3(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s += "abc"[i % 3];
    return s;
}

TEST(Inflate, CraftedStreamsGiveTheirResultOrError) {
    struct Case {
        const char* what;
        Bytes stream;
        std::string result; // decoded text, or the error
        bool error;
        // False for streams that end too early: there the added zeros would be read as the bits
        // that were cut off and change the outcome.
        bool same_when_padded; // trailing bytes do not change the outcome
    };
    auto w = [] { return BitWriter(); };
    std::vector<Case> cases;
    cases.push_back({"stored, empty", w().bits(1, 1).bits(0, 2).align().bits(0, 16).bits(0xFFFF, 16).out, "",
                     false, true});
    {
        // LEN is 3 and its complement would be 0xFFFC, but NLEN is 0. The three bytes are expected
        // all the same: NLEN is not held against LEN.
        BitWriter s = w().bits(1, 1).bits(0, 2).align().bits(3, 16).bits(0, 16);
        s.byte('a').byte('b').byte('c');
        cases.push_back({"stored, NLEN not the complement", s.out, "abc", false, true});
    }
    {
        BitWriter s = w().bits(0, 1).bits(0, 2).align().bits(2, 16).bits(0xFFFD, 16);
        s.byte('h').byte('i').bits(1, 1).bits(1, 2).fixed('!').fixed(256);
        cases.push_back({"stored then fixed", s.out, "hi!", false, true});
    }
    // Symbol 285 is length 258 without extra bits and distance code 0 is distance 1, so one
    // literal and its copy make 259 bytes.
    cases.push_back({"fixed, distance 1 length 258",
                     w().bits(1, 1).bits(1, 2).fixed('a').fixed(285).code(0, 5).fixed(256).out,
                     std::string(259, 'a'), false, true});
    cases.push_back({"fixed, overlapping period 3",
                     w().bits(1, 1)
                         .bits(1, 2)
                         .fixed('a')
                         .fixed('b')
                         .fixed('c')
                         .fixed(269)
                         .bits(1, 2)
                         .code(2, 5) // 19 + 1 bytes at distance 3

                         .fixed(256)
                         .out,
                     period3(23), false, true});
    cases.push_back({"distance 5 after 4 bytes",
                     w().bits(1, 1)
                         .bits(1, 2)
                         .fixed('a')
                         .fixed('b')
                         .fixed('c')
                         .fixed('d')
                         .fixed(257)
                         .code(4, 5)
                         .bits(0, 1)
                         .fixed(256)
                         .out,
                     "distance too far", true, true});
    cases.push_back({"block type 3", w().bits(1, 1).bits(3, 2).out, "bad block type", true, true});
    // The fixed code has room for 286 and 287 but DEFLATE gives them no length, so they must be
    // refused after the table has matched them.
    cases.push_back(
        {"literal/length 286", w().bits(1, 1).bits(1, 2).fixed(286).out, "bad length", true, true});
    cases.push_back({"literal/length 287", w().bits(1, 1).bits(1, 2).fixed('a').fixed(287).out, "bad length",
                     true, true});
    cases.push_back({"distance symbol 30",
                     w().bits(1, 1).bits(1, 2).fixed('a').fixed(257).code(30, 5).fixed(256).out,
                     "bad distance", true, true});
    {
        // 16 first: code-length code with 0 -> '0', 16 -> '1'.
        BitWriter s = w().bits(1, 1).bits(2, 2).bits(0, 5).bits(0, 5).bits(0, 4);
        // Four lengths are sent, for 16, 17, 18 and 0. The first symbol is then 16, which copies
        // the previous length before there is one.
        s.bits(1, 3).bits(0, 3).bits(0, 3).bits(1, 3).code(1, 1).bits(0, 2);
        cases.push_back({"repeat with no previous length", s.out, "bad repeat", true, true});
    }
    {
        BitWriter s = w().bits(1, 1).bits(2, 2).bits(0, 5).bits(0, 5).bits(0, 4);
        s.bits(0, 3).bits(0, 3).bits(0, 3).bits(0, 3);
        cases.push_back({"empty code-length code", s.out, "bad code", true, true});
    }
    {
        // Only end-of-block has a code ('0'); the stream sends '1'.
        BitWriter s = dynamic_block(lens_with(257, {{256, 1}}), {0});
        // An incomplete table is taken; the error comes when the stream uses a code that no symbol
        // has.
        s.code(1, 1);
        cases.push_back({"literal code not in the table", s.out, "bad symbol", true, true});
    }
    {
        // One distance code ('0'); the stream sends '1'.
        BitWriter s = dynamic_block(lens_with(258, {{'a', 2}, {256, 2}, {257, 2}}), {1});
        // Canonical codes are 'a' 00, 256 01 and 257 10, so this sends 'a', length 3 and then the
        // unassigned distance code.
        s.code(0, 2).code(2, 2).code(1, 1);
        cases.push_back({"distance code not in the table", s.out, "bad distance", true, true});
    }
    {
        // Over-subscribed literal code: three symbols of length 1; the third is never matched.
        BitWriter s = dynamic_block(lens_with(258, {{'x', 1}, {256, 1}, {257, 1}}), {1});
        // 'x' gets 0 and 256 gets 1; 257 would need the value 2, which one bit cannot hold. The
        // stream reads as x, x, end of block.
        s.code(0, 1).code(0, 1).code(1, 1);
        cases.push_back({"over-subscribed code", s.out, "xx", false, true});
    }
    {
        BitWriter s = dynamic_block(lens_with(257, {{'q', 1}, {256, 1}}), {0});
        s.code(0, 1).code(1, 1);
        cases.push_back({"dynamic, no distance codes", s.out, "q", false, true});
    }
    {
        // Distance alphabet of 32 where symbol 31 has a code.
        std::vector<unsigned> d(32, 0);
        d[0] = 1;
        d[31] = 1;
        BitWriter s = dynamic_block(lens_with(258, {{'a', 1}, {257, 2}, {256, 2}}), d);
        s.code(0, 1).code(3, 2).code(1, 1);
        cases.push_back({"distance symbol 31", s.out, "bad distance", true, true});
    }
    cases.push_back({"empty input", Bytes{}, "truncated", true, false});
    {
        BitWriter s = w().bits(1, 1).bits(1, 2).fixed('a');
        // One byte holds the 3 header bits and 5 of the 8 bits of 'a'. A code cut short is
        // reported as one that matches nothing, not as truncated.
        s.out.resize(1);
        cases.push_back({"cut inside a literal code", s.out, "bad symbol", true, false});
    }
    cases.push_back(
        {"cut inside the dynamic header", w().bits(0, 1).bits(2, 2).out, "truncated", true, false});
    cases.push_back(
        {"cut in stored LEN", w().bits(1, 1).bits(0, 2).align().bits(5, 8).out, "truncated", true, false});
    {
        BitWriter s = w().bits(1, 1).bits(0, 2).align().bits(5, 16).bits(0xFFFA, 16);
        s.byte('a').byte('b');
        cases.push_back({"cut in stored bytes", s.out, "truncated", true, false});
    }
    {
        // 3 + 6 * 9 + 7 bits: the length's extra bit is past the end.
        BitWriter s = w().bits(1, 1).bits(1, 2);
        // 144 is the first literal with a nine-bit code. The 64 bits fill eight bytes exactly,
        // leaving no spare zero bits to pass for the extra bit.
        for (int i = 0; i < 6; ++i)
            s.fixed(144);
        s.fixed(265);
        cases.push_back({"cut before length extra bits", s.out, "truncated", true, false});
    }
    {
        BitWriter s = w().bits(1, 1).bits(1, 2);
        for (int i = 0; i < 6; ++i)
            s.fixed(144);
        s.fixed(257);
        cases.push_back({"cut before the distance code", s.out, "bad distance", true, false});
    }
    {
        BitWriter s = w().bits(1, 1).bits(2, 2).bits(0, 5).bits(0, 5).bits(15, 4).bits(0, 3);
        cases.push_back({"cut in code-length lengths", s.out, "truncated", true, false});
    }
    {
        BitWriter s = dynamic_block(lens_with(257, {{256, 1}}), {0}, false);
        // This ends the block at bit 1107, and the last byte's five spare zero bits read as the
        // header of a stored block whose LEN is not there.
        s.code(0, 1);
        cases.push_back({"non-final block, then nothing", s.out, "truncated", true, false});
    }

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Bytes> variants = {c.stream};
        if (c.same_when_padded) {
            Bytes padded = c.stream;
            // The zeros put the end of the input far away, so a case is decoded both close to the
            // end and well before it.
            padded.insert(padded.end(), 64, 0);
            variants.push_back(padded);
        }
        for (const Bytes& in : variants) {
            Decoded d = decode_both(in);
            for (const auto* r : {&d.memory, &d.stream}) {
                if (c.error) {
                    ASSERT_FALSE(*r) << to_string(**r);
                    EXPECT_EQ(r->error(), c.result);
                } else {
                    ASSERT_TRUE(*r) << r->error();
                    EXPECT_EQ(to_string(**r), c.result);
                }
            }
        }
    }
}

TEST(Inflate, OutputPastSixtyFourMebibytes) {
    TempDir tmp;
    ASSERT_TRUE(python(tmp, R"(
import sys, zlib, random
r = random.Random(5)
words = [b'rom ', b'save ', b'state ', b'bios\n', b'0x%04x ' % 77]
block = b''.join(r.choice(words) for _ in range(5000))[:20000]
data = (block * (65 * 1048576 // len(block) + 1))[:65 * 1048576 + 13]
c = zlib.compressobj(1, zlib.DEFLATED, -15)
open(sys.argv[1], 'wb').write(c.compress(data) + c.flush())
print(len(data), zlib.crc32(data), file=open(sys.argv[1] + '.sum', 'w'))
)",
                       quote(tmp / "big.raw")));
    Bytes z = to_bytes(read_text(tmp / "big.raw"));
    std::uint64_t size = 0, crc = 0;
    std::sscanf(read_text(tmp / "big.raw.sum").c_str(), "%lu %lu", &size, &crc);
    // The data is 65 * 1048576 + 13 = 68157453 bytes and the size given is 67108864, so the output
    // has to outgrow it.
    auto out = inflate(z, 64u << 20);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->size(), size);
    EXPECT_EQ(crc32_update(0, out->data(), out->size()), crc);
}

TEST(Inflate, WriteAndReadErrorsComeBackAsTheyAre) {
    BitWriter s;
    s.bits(1, 1).bits(1, 2).fixed('a').fixed(285).code(0, 5).fixed(256);
    std::size_t pos = 0;
    InflateRead read = [&](std::uint8_t* buf, std::size_t cap) -> std::expected<std::size_t, std::string> {
        std::size_t n = std::min(cap, s.out.size() - pos);
        if (n) std::memcpy(buf, s.out.data() + pos, n);
        pos += n;
        return n;
    };
    InflateWrite refuse = [](const std::uint8_t*, std::size_t) -> std::expected<void, std::string> {
        return std::unexpected("disk full");
    };
    EXPECT_EQ(inflate_stream(read, refuse).error(), "disk full");
    InflateRead broken = [](std::uint8_t*, std::size_t) -> std::expected<std::size_t, std::string> {
        return std::unexpected("read failed");
    };
    InflateWrite keep = [](const std::uint8_t*, std::size_t) -> std::expected<void, std::string> {
        return {};
    };
    EXPECT_EQ(inflate_stream(broken, keep).error(), "read failed");
}

// Damaged peer streams (flipped bits, cuts) and random bytes: the table-driven
// decoder, in memory and streaming, gives exactly what a bit-at-a-time
// decoder gives, output or error text.
TEST(Inflate, DamagedStreamsMatchABitAtATimeDecoder) {
    TempDir tmp;
    Bytes text = repetitive_bytes(3000, 21);
    Bytes noise = random_bytes(300, 22);
    text.insert(text.end(), noise.begin(), noise.end());
    write_text(tmp / "in", to_string(text));
    ASSERT_TRUE(python(tmp, R"(
import sys, zlib
d = open(sys.argv[1], 'rb').read()
for i, (level, s) in enumerate([(1, 0), (6, 0), (9, 1), (6, 2), (6, 3), (6, 4)]):
    c = zlib.compressobj(level, zlib.DEFLATED, -15, 8, s)
    open(sys.argv[1] + '.%d' % i, 'wb').write(c.compress(d) + c.flush())
)",
                       quote(tmp / "in")));
    std::vector<Bytes> seeds;
    for (int i = 0; i < 6; ++i)
        seeds.push_back(to_bytes(read_text(tmp / ("in." + std::to_string(i)))));
    std::mt19937 rng(2024);
    std::map<std::string, int> outcomes;
    for (int round = 0; round < 1500; ++round) {
        Bytes in;
        if (round % 10 == 9) {
            in = random_bytes(1 + rng() % 64, rng());
        } else {
            in = seeds[rng() % seeds.size()];
            for (unsigned flips = 1 + rng() % 3; flips-- > 0;)
                in[rng() % in.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
            if (rng() % 3 == 0) in.resize(rng() % in.size());
        }
        auto want = ReferenceInflate::run(in.data(), in.size());
        outcomes[want ? "ok" : want.error()]++;
        auto mem = inflate(in, 1024);
        auto st = decode_stream(in, rng(), 1 + rng() % 200);
        for (const auto* got : {&mem, &st}) {
            // Comparing has_value first makes the dereference or error() below valid for both
            // sides.
            ASSERT_EQ(got->has_value(), want.has_value()) << round << (want ? "" : want.error());
            if (want)
                ASSERT_EQ(to_string(**got), *want) << round;
            else
                ASSERT_EQ(got->error(), want.error()) << round;
        }
    }
    // The damage reached more than one kind of failure.
    EXPECT_GE(outcomes.size(), 5u);
}

} // namespace

// The fast CRC-32 gives crc32_update's value for every length and split.
TEST(Crc32Fast, AgreesWithTheTableVersion) {
    std::vector<std::uint8_t> data(70000);
    std::uint32_t seed = 12345;
    for (auto& b : data) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(seed >> 16);
    }
    // Lengths at and next to 16, 64, 80 and 128, where code that works in blocks changes its path.
    for (std::size_t n : {0, 1, 15, 16, 63, 64, 65, 79, 80, 127, 128, 200, 1000, 4096, 65535, 70000}) {
        EXPECT_EQ(crc32_fast(0, data.data(), n), crc32_update(0, data.data(), n)) << n;
        // The first piece's CRC is the start value of the second. For n = 65 the cuts are at 0, 21
        // and 32, so a piece may be empty or start at an odd offset.
        for (std::size_t cut : {std::size_t{0}, n / 3, n / 2})
            EXPECT_EQ(crc32_fast(crc32_fast(0, data.data(), cut), data.data() + cut, n - cut),
                      crc32_update(0, data.data(), n))
                << n << " " << cut;
    }
    const char* check = "123456789";
    // The well-known check value of CRC-32, which does not rest on crc32_update being right.
    EXPECT_EQ(crc32_fast(0, reinterpret_cast<const std::uint8_t*>(check), 9), 0xCBF43926u);
}
