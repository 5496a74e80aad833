// Helpers for the archive tests: a bit writer for crafted DEFLATE streams,
// a small zip writer for crafted archives, and running real peers.
#pragma once
#include "testutil.h"
#include "zip/zip.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// Copies byte for byte, so embedded NULs and bytes above 0x7F survive.
inline Bytes to_bytes(std::string_view s) {
    return Bytes(s.begin(), s.end());
}
inline std::string to_string(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

// DEFLATE bit order: fields LSB first, Huffman codes MSB first.
struct BitWriter {
    Bytes out;
    // Counts the bits written so far; nbits % 8 is the position of the next bit within the last
    // byte of out.
    unsigned nbits = 0;
    BitWriter& bits(std::uint32_t v, unsigned n) {
        for (unsigned i = 0; i < n; ++i)
            put((v >> i) & 1);
        return *this;
    }
    // Sends the top bit first, since a decoder extends a Huffman code downwards from its first
    // bit. bits() sends the lowest first, so the two are not interchangeable.
    BitWriter& code(std::uint32_t c, unsigned len) {
        for (unsigned i = len; i-- > 0;)
            put((c >> i) & 1);
        return *this;
    }
    // Fixed-Huffman literal/length symbol.
    BitWriter& fixed(unsigned sym) {
        // Each range has its own start value and length: 'a' (97) becomes 0x91 in 8 bits, and 256,
        // the end of the block, becomes seven zero bits. Extra bits of a length symbol are left to
        // the caller.
        if (sym < 144) return code(0x30 + sym, 8);
        if (sym < 256) return code(0x190 + sym - 144, 9);
        if (sym < 280) return code(sym - 256, 7);
        return code(0xC0 + sym - 280, 8);
    }
    BitWriter& align() {
        while (nbits % 8)
            put(0);
        return *this;
    }
    BitWriter& byte(std::uint8_t b) { return bits(b, 8); }

  private:
    void put(unsigned b) {
        // A fresh zero byte is added on each byte boundary, which is what lets the next line
        // merely OR the bit in.
        if (nbits % 8 == 0) out.push_back(0);
        out.back() |= static_cast<std::uint8_t>(b << (nbits % 8));
        ++nbits;
    }
};

// Little endian, and bits above the low 16 are dropped. put32 and put64 build on this, so
// 0x04034b50 comes out as 50 4b 03 04.
inline void put16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put32(Bytes& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
inline void put64(Bytes& b, std::uint64_t v) {
    put32(b, static_cast<std::uint32_t>(v));
    put32(b, static_cast<std::uint32_t>(v >> 32));
}

// One archive member. The optional fields are written as given, even when they contradict the
// data, so that tests can build inconsistent archives.
struct CraftEntry {
    std::string name; // raw bytes
    Bytes data;       // as stored in the archive
    std::uint16_t method = 0;
    std::uint16_t flags = 0;
    std::optional<std::uint32_t> crc;          // default: CRC of data (stored) or of `plain`
    std::optional<std::uint64_t> size;         // declared uncompressed size (above 32 bits: Zip64 only)
    // Changes only the offset in the central directory; the real local header stays where it was
    // written.
    std::optional<std::uint32_t> local_offset; // override
    Bytes plain;                               // uncompressed content for deflate entries
    Bytes central_extra;                       // extra fields of the central header
};

// Writes local headers, data, the central directory and the end record.
struct ZipBuilder {
    std::vector<CraftEntry> entries;
    std::string comment;
    // Both overrides reach only the classic end record, and zip64 replaces them with saturated
    // values.
    std::optional<std::uint16_t> count_override;
    std::optional<std::uint32_t> cd_offset_override;
    bool zip64 = false; // saturated classic fields, Zip64 extra fields and end records

    ZipBuilder& add(CraftEntry e) {
        entries.push_back(std::move(e));
        return *this;
    }
    ZipBuilder& stored(std::string name, std::string_view data) {
        CraftEntry e;
        e.name = std::move(name);
        e.data = to_bytes(data);
        return add(std::move(e));
    }

    // Makes one pass over the entries, writing local headers and data to out while collecting the
    // central directory in cd, because a central header needs the offset of its local one. It
    // changes no member, so a test can build once to learn the size, adjust an entry and build
    // again.
    Bytes build() const {
        Bytes out, cd;
        for (const auto& e : entries) {
            // A stored entry is its own plain content; for other methods the CRC and size come
            // from plain, which the caller must fill in.
            const Bytes& plain = e.method == 0 ? e.data : e.plain;
            std::uint32_t crc = e.crc.value_or(crc32_update(0, plain.data(), plain.size()));
            std::uint64_t size = e.size.value_or(plain.size());
            std::uint64_t offset = out.size();
            put32(out, 0x04034b50);
            put16(out, 20);
            put16(out, e.flags);
            put16(out, e.method);
            put32(out, 0);
            put32(out, crc);
            put32(out, static_cast<std::uint32_t>(e.data.size()));
            put32(out, static_cast<std::uint32_t>(size));
            put16(out, static_cast<std::uint32_t>(e.name.size()));
            // Local headers carry no extra field, so an entry's data starts 30 bytes plus the name
            // length after its offset.
            put16(out, 0);
            out.insert(out.end(), e.name.begin(), e.name.end());
            out.insert(out.end(), e.data.begin(), e.data.end());

            Bytes extra;
            if (zip64) {
                put16(extra, 1);
                // 24 is the length of the three 8-byte values that follow: size, stored size and
                // offset, in that fixed order.
                put16(extra, 24);
                put64(extra, size);
                put64(extra, e.data.size());
                put64(extra, e.local_offset.value_or(offset));
            }
            extra.insert(extra.end(), e.central_extra.begin(), e.central_extra.end());
            put32(cd, 0x02014b50);
            put16(cd, 20);
            put16(cd, 20);
            put16(cd, e.flags);
            put16(cd, e.method);
            put32(cd, 0);
            put32(cd, crc);
            // Saturated fields send the reader to the Zip64 extra field for the real values.
            put32(cd, zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(e.data.size()));
            put32(cd, zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(size));
            put16(cd, static_cast<std::uint32_t>(e.name.size()));
            put16(cd, static_cast<std::uint32_t>(extra.size()));
            put16(cd, 0);
            put16(cd, 0);
            put16(cd, 0);
            put32(cd, 0);
            put32(cd, zip64 ? 0xFFFFFFFF : e.local_offset.value_or(static_cast<std::uint32_t>(offset)));
            cd.insert(cd.end(), e.name.begin(), e.name.end());
            cd.insert(cd.end(), extra.begin(), extra.end());
        }
        std::uint64_t cd_offset = out.size();
        out.insert(out.end(), cd.begin(), cd.end());
        if (zip64) {
            // Remembered before the record is written, since the locator further down has to point
            // back to it.
            std::uint64_t rec = out.size();
            put32(out, 0x06064b50);
            // The bytes that follow this field: 2 + 2 + 4 + 4 + 4 * 8 = 44.
            put64(out, 44);
            put16(out, 45);
            put16(out, 45);
            put32(out, 0);
            put32(out, 0);
            put64(out, entries.size());
            put64(out, entries.size());
            put64(out, cd.size());
            put64(out, cd_offset);
            put32(out, 0x07064b50);
            put32(out, 0);
            put64(out, rec);
            put32(out, 1);
        }
        put32(out, 0x06054b50);
        put16(out, 0);
        put16(out, 0);
        // The cast keeps the count modulo 65536.
        std::uint16_t n = count_override.value_or(static_cast<std::uint16_t>(entries.size()));
        put16(out, zip64 ? 0xFFFF : n);
        put16(out, zip64 ? 0xFFFF : n);
        put32(out, static_cast<std::uint32_t>(cd.size()));
        put32(out, zip64 ? 0xFFFFFFFF : cd_offset_override.value_or(static_cast<std::uint32_t>(cd_offset)));
        // The length field stops at 65535, but the whole comment is appended; 70000 bytes leave
        // 4465 past the declared end.
        put16(out, static_cast<std::uint32_t>(std::min<std::size_t>(comment.size(), 0xFFFF)));
        out.insert(out.end(), comment.begin(), comment.end());
        return out;
    }
    void write(const std::string& path) const {
        Bytes b = build();
        write_text(path, to_string(b));
    }
};

// Runs a shell command; true when it exits 0. Standard input is /dev/null.
inline bool sh(const std::string& cmd) {
    return std::system((cmd + " </dev/null").c_str()) == 0;
}

// Makes one shell word. A single quote closes the quoted part, adds an escaped quote and opens it
// again, so it's becomes 'it'\''s'.
inline std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

// Runs python3 with the script text and arguments.
inline bool python(const TempDir& tmp, const std::string& script, const std::string& args = "") {
    // Each call overwrites the same script.py, and args goes to the shell as it is, so callers
    // quote their paths.
    std::string file = tmp / "script.py";
    write_text(file, script);
    return sh("python3 " + quote(file) + " " + args);
}

// The standard fixes the output of mt19937, so a seed gives the same bytes on any platform.
inline Bytes random_bytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b)
        x = static_cast<std::uint8_t>(rng());
    return b;
}

// Text-like data with long and short repeats.
inline Bytes repetitive_bytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    static const char* words[] = {"alpha ", "beta ", "gamma\n", "delta ", "rom ", "save ", "0123456789 "};
    Bytes b;
    b.reserve(n);
    while (b.size() < n) {
        std::string_view w = words[rng() % 7];
        unsigned times = 1 + rng() % 4;
        // The size is checked per word and per character, so the result has exactly n bytes and
        // may end in the middle of a word.
        for (unsigned t = 0; t < times && b.size() < n; ++t)
            for (char c : w)
                if (b.size() < n) b.push_back(static_cast<std::uint8_t>(c));
    }
    return b;
}
