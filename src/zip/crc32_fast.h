// CRC-32 of zip entries with the processor's carry-less multiply (x86-64
// PCLMULQDQ) or CRC instructions (AArch64) where it has them.
#pragma once
#include <cstddef>
#include <cstdint>

// The same value as crc32_update (zip/zip.h), faster on long buffers.
std::uint32_t crc32_fast(std::uint32_t crc, const std::uint8_t* data, std::size_t n);
