/*
 * Computes the zip CRC-32 by one of several routes, chosen at build time and, on x86-64 and
 * AArch64, again by what the processor offers. On x86-64, buffers of 64 bytes or more are folded
 * in 16-byte units and crc32_update finishes the tail. On AArch64 the CRC instructions take the
 * whole buffer. The routes agree on the value, so a running CRC can pass from one call to the
 * next.
 */
#include "zip/crc32_fast.h"
#include "zip/zip.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>

namespace {

// Enables the instructions for the marked functions alone, so the build needs no special flags;
// they may run only after has_pclmul() has returned true.
#define VEK_TARGET_PCLMUL __attribute__((target("pclmul,sse4.1")))

VEK_TARGET_PCLMUL inline __m128i load(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// acc * k (both halves) + next.
VEK_TARGET_PCLMUL inline __m128i fold(__m128i acc, __m128i next, __m128i k) {
    __m128i lo = _mm_clmulepi64_si128(acc, k, 0x00);
    __m128i hi = _mm_clmulepi64_si128(acc, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(hi, next), lo);
}

// Folds 64-byte blocks, then 16-byte blocks, into 128 bits and reduces them
// (Barrett) to the 32-bit remainder of the reflected polynomial 0xEDB88320.
// `crc` is the register value (not inverted); n >= 64 and a multiple of 16.
VEK_TARGET_PCLMUL std::uint32_t fold_pclmul(const std::uint8_t* buf, std::size_t n, std::uint32_t crc) {
    alignas(16) static const std::uint64_t k1k2[] = {0x0154442bd4, 0x01c6e41596};
    alignas(16) static const std::uint64_t k3k4[] = {0x01751997d0, 0x00ccaa009e};
    alignas(16) static const std::uint64_t k5k0[] = {0x0163cd6124, 0x0000000000};
    alignas(16) static const std::uint64_t poly[] = {0x01db710641, 0x01f7011641};
    __m128i x1 = load(buf), x2 = load(buf + 16), x3 = load(buf + 32), x4 = load(buf + 48);
    // The CRC so far is XORed into the first four bytes, which makes this buffer continue the
    // earlier data.
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
    buf += 64;
    n -= 64;
    // Four lanes each move 64 bytes ahead per round. A call with n = 160 has 96 left here: one
    // round, then 32 bytes for the 16-byte loop.
    while (n >= 64) {
        __m128i x5 = _mm_clmulepi64_si128(x1, x0, 0x00), x6 = _mm_clmulepi64_si128(x2, x0, 0x00);
        __m128i x7 = _mm_clmulepi64_si128(x3, x0, 0x00), x8 = _mm_clmulepi64_si128(x4, x0, 0x00);
        x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
        x2 = _mm_clmulepi64_si128(x2, x0, 0x11);
        x3 = _mm_clmulepi64_si128(x3, x0, 0x11);
        x4 = _mm_clmulepi64_si128(x4, x0, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, x5), load(buf));
        x2 = _mm_xor_si128(_mm_xor_si128(x2, x6), load(buf + 16));
        x3 = _mm_xor_si128(_mm_xor_si128(x3, x7), load(buf + 32));
        x4 = _mm_xor_si128(_mm_xor_si128(x4, x8), load(buf + 48));
        buf += 64;
        n -= 64;
    }
    // The lanes lie 16 bytes apart, so they are merged in order with the constants for a 16-byte
    // step.
    x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
    x1 = fold(x1, x2, x0);
    x1 = fold(x1, x3, x0);
    x1 = fold(x1, x4, x0);
    while (n >= 16) {
        x1 = fold(x1, load(buf), x0);
        buf += 16;
        n -= 16;
    }
    // 128 bits to 64.
    x2 = _mm_clmulepi64_si128(x1, x0, 0x10);
    __m128i mask = _mm_setr_epi32(~0, 0, ~0, 0);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
    x0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_and_si128(x1, mask);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, x0, 0x00), x2);
    // Barrett reduction to 32 bits.
    x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
    x2 = _mm_and_si128(x1, mask);
    x2 = _mm_clmulepi64_si128(x2, x0, 0x10);
    x2 = _mm_and_si128(x2, mask);
    x2 = _mm_clmulepi64_si128(x2, x0, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

bool has_pclmul() {
    static const bool yes = [] {
        __builtin_cpu_init(); // may run before the constructors that would do it
        return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    }();
    return yes;
}

} // namespace

std::uint32_t crc32_fast(std::uint32_t crc, const std::uint8_t* data, std::size_t n) {
    if (n >= 64 && has_pclmul()) {
        // Rounds down to a multiple of 16: n = 100 folds 96 bytes and leaves 4. The complements
        // convert between the finished CRC callers hold and the raw register fold_pclmul expects.
        std::size_t blocks = n & ~std::size_t{15};
        crc = ~fold_pclmul(data, blocks, ~crc);
        data += blocks;
        n -= blocks;
    }
    return n ? crc32_update(crc, data, n) : crc;
}

#elif defined(__aarch64__)
#include <arm_acle.h>
#include <sys/auxv.h>

#ifndef HWCAP_CRC32
#define HWCAP_CRC32 (1 << 7)
#endif

namespace {

#if defined(__clang__)
#define VEK_TARGET_CRC __attribute__((target("crc")))
#else
#define VEK_TARGET_CRC __attribute__((target("+crc")))
#endif

VEK_TARGET_CRC std::uint32_t crc_instructions(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
    crc = ~crc;
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t v;
        // memcpy permits data at any alignment. 19 bytes take two of these steps and three
        // single-byte ones.
        std::memcpy(&v, p, 8);
        crc = __crc32d(crc, v);
    }
    for (; n > 0; --n)
        crc = __crc32b(crc, *p++);
    return ~crc;
}

// Set during start-up; an initializer elsewhere that runs earlier sees false and gets the same
// value from crc32_update.
const bool kHasCrc = (::getauxval(AT_HWCAP) & HWCAP_CRC32) != 0;

} // namespace

std::uint32_t crc32_fast(std::uint32_t crc, const std::uint8_t* data, std::size_t n) {
    return kHasCrc ? crc_instructions(crc, data, n) : crc32_update(crc, data, n);
}

#else

std::uint32_t crc32_fast(std::uint32_t crc, const std::uint8_t* data, std::size_t n) {
    return crc32_update(crc, data, n);
}

#endif
