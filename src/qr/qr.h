// QR code encoder for short texts: versions 1-5, level L, byte mode, one block.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

struct QrMatrix {
    int size = 0;                      // modules per side: 21, 25, 29, 33 or 37
    std::vector<std::uint8_t> modules; // size * size, row by row; 1 = dark
    bool dark(int row, int col) const {
        return modules[static_cast<std::size_t>(row) * static_cast<std::size_t>(size) +
                       static_cast<std::size_t>(col)] != 0;
    }
};

inline constexpr std::size_t kQrMaxBytes = 106;

// Nothing when the text is longer than kQrMaxBytes.
std::optional<QrMatrix> encode_qr(std::string_view text);

// Building blocks, exposed for tests.
// The version (1-5) that holds `len` bytes, 0 when none does.
int qr_version_for(std::size_t len);
// Data codewords (with padding) followed by the error correction codewords.
std::vector<std::uint8_t> qr_codewords(std::string_view text, int version);
// Reed-Solomon remainder of `data` for a generator of degree `n`.
std::vector<std::uint8_t> qr_reed_solomon(const std::vector<std::uint8_t>& data, int n);
// The 15 format bits of level L with the given mask, BCH-extended and XOR-masked.
std::uint16_t qr_format_bits(int mask);
// Whether mask pattern `mask` inverts the module at (row, col).
bool qr_mask_hits(int mask, int row, int col);
// Penalty score (N1 + N2 + N3 + N4) of a finished matrix.
int qr_penalty(const QrMatrix& m);
