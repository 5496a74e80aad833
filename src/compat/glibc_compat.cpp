// Definitions the static C++ runtime expects from a newer glibc than the
// consoles carry (GCC 12's libstdc++ and libgcc_eh are built against 2.36).
// Linked only into the console build, which is built against an older glibc;
// with these the binary needs no glibc symbol newer than that root's.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <link.h>
#include <sys/random.h>
#include <unistd.h>

extern "C" {

// libstdc++ asks it whether atomics may be skipped; 0 keeps them always on.
char __libc_single_threaded = 0;

// std::random_device's default source.
std::uint32_t arc4random(void) {
    std::uint32_t v = 0;
    auto* p = reinterpret_cast<unsigned char*>(&v);
    std::size_t got = 0;
    while (got < sizeof v) {
        ssize_t n = ::getrandom(p + got, sizeof v - got, 0);
        if (n > 0)
            got += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR)
            break; // no entropy source: still an answer
    }
    return v;
}

// The unwinder's lookup of the loaded object holding a code address (glibc's
// layout). libgcc_eh relies on it alone when it exists at build time: a miss
// here ends every throw in std::terminate, so it must find the objects.
struct dl_find_object {
    unsigned long long dlfo_flags;
    void* dlfo_map_start;
    void* dlfo_map_end;
    struct link_map* dlfo_link_map;
    void* dlfo_eh_frame;
    unsigned long long dlfo_reserved[7];
};

namespace {
struct FindObject {
    std::uintptr_t pc;
    dl_find_object* out;
    bool found;
};

int find_object_in(struct dl_phdr_info* info, std::size_t, void* data) {
    auto* q = static_cast<FindObject*>(data);
    std::uintptr_t lo = UINTPTR_MAX, hi = 0;
    bool holds = false;
    const ElfW(Phdr)* eh = nullptr;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_GNU_EH_FRAME) eh = &ph;
        if (ph.p_type != PT_LOAD) continue;
        std::uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        std::uintptr_t end = start + ph.p_memsz;
        if (start < lo) lo = start;
        if (end > hi) hi = end;
        if (q->pc >= start && q->pc < end) holds = true;
    }
    if (!holds) return 0;
    q->out->dlfo_flags = 0;
    q->out->dlfo_map_start = reinterpret_cast<void*>(lo);
    q->out->dlfo_map_end = reinterpret_cast<void*>(hi);
    q->out->dlfo_link_map = nullptr; // not read by the unwinder
    q->out->dlfo_eh_frame = eh ? reinterpret_cast<void*>(info->dlpi_addr + eh->p_vaddr) : nullptr;
    q->found = true;
    return 1;
}
} // namespace

int _dl_find_object(void* pc, dl_find_object* result) {
    FindObject q{reinterpret_cast<std::uintptr_t>(pc), result, false};
    ::dl_iterate_phdr(find_object_in, &q);
    return q.found ? 0 : -1;
}

} // extern "C"
