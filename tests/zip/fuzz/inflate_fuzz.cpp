// libFuzzer target: inflate in memory and streaming must both agree with the
// bit-at-a-time reference decoder, output or error text.
#include "../reference_inflate.h"
#include "zip/inflate.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto want = ReferenceInflate::run(data, size);
    auto mem = inflate(std::span(data, size), size * 4);
    // The first byte picks the largest read, 1 to 97 bytes, so the input itself decides how the
    // stream is split: 200 gives 1 + 200 % 97 = 7. An empty input has no first byte to look at.
    std::size_t pos = 0, step = size ? 1 + data[0] % 97 : 1;
    std::string streamed;
    InflateRead read = [&](std::uint8_t* buf, std::size_t cap) -> std::expected<std::size_t, std::string> {
        std::size_t n = std::min({cap, size - pos, step});
        if (n) std::memcpy(buf, data + pos, n);
        pos += n;
        return n;
    };
    InflateWrite write = [&](const std::uint8_t* d, std::size_t n) -> std::expected<void, std::string> {
        streamed.append(reinterpret_cast<const char*>(d), n);
        return {};
    };
    auto st = inflate_stream(read, write);
    // Success or failure must match first; after that it is valid to read a value, or an error,
    // from all three results.
    if (mem.has_value() != want.has_value() || st.has_value() != want.has_value()) std::abort();
    if (want) {
        if (std::string(mem->begin(), mem->end()) != *want || streamed != *want) std::abort();
    } else if (mem.error() != want.error() || st.error() != want.error()) {
        std::abort();
    }
    return 0;
}
