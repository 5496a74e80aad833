// Raw DEFLATE decoder: table-driven with a careful bit-by-bit path at the
// end of the input. In-memory and streaming (32 KiB history) forms.
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <vector>

// Decodes a whole stream held in memory; capacity_hint sizes the output buffer.
std::expected<std::vector<std::uint8_t>, std::string> inflate(std::span<const std::uint8_t> input,
                                                              std::size_t capacity_hint);

// Pulls input from read (0 at the end of the input) and hands output to write
// in chunks; returns the number of bytes produced. Errors of read or write are
// returned as they are.
using InflateRead =
    std::function<std::expected<std::size_t, std::string>(std::uint8_t* buf, std::size_t cap)>;
using InflateWrite = std::function<std::expected<void, std::string>(const std::uint8_t* data, std::size_t n)>;
std::expected<std::uint64_t, std::string> inflate_stream(const InflateRead& read, const InflateWrite& write);
