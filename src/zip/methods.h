// Entry methods beyond stored and deflate (bzip2 12, LZMA 14, zstd 93, xz 95,
// PPMd 98), decoded by libarchive where the build has it.
#pragma once
#include "zip/inflate.h"
#include "zip/zip.h"

#include <cstdint>
#include <expected>
#include <string>

// Whether decode_other_method handles the method in this build.
bool other_method_supported(std::uint16_t method);

// Hands the entry's decoded bytes to write; returns how many there were.
// Needs the entry's compressed size: the data is read up to it.
std::expected<std::uint64_t, std::string> decode_other_method(const ZipFile& file, const ZipEntry& e,
                                                              const InflateWrite& write);
