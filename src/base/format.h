// Display formats shared by the whole program: sizes, times, the language.
#pragma once
#include <cstdint>
#include <string>

std::string format_size(std::uint64_t n);
std::string format_time(std::int64_t epoch_seconds);
// Display time-zone offset from TZ ("UTC+2" style); 28800 by default.
std::int64_t utc_offset_seconds();
std::int64_t utc_offset_from_value(const char* tz);
std::string format_time_with_offset(std::int64_t epoch_seconds, std::int64_t offset);
