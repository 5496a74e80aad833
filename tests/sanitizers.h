// VEK_ASAN / VEK_TSAN: the build runs under AddressSanitizer / ThreadSanitizer
// (GCC says so with __SANITIZE_*__, clang with __has_feature).
#pragma once
#if defined(__SANITIZE_ADDRESS__)
#define VEK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEK_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define VEK_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VEK_TSAN 1
#endif
#endif
