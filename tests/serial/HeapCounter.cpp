/*
 * Counts heap allocations by standing in the path of every call to the malloc family. In a plain
 * build the functions defined here replace the C library's, count the call and pass it on to the
 * __libc_ entry points. Under AddressSanitizer a hook reports each allocation instead. Both ways
 * end in counted(), which adds to one atomic total only between start() and stop().
 */
#include "tests/serial/HeapCounter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <stdlib.h>

namespace {

std::atomic<bool> counting{false};
std::atomic<unsigned long> allocations{0};

// Runs inside the allocator, so it must not allocate: in the plain build that would call it again
// without end.
void counted() {
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)

extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onMalloc)(const volatile void*,
                                                                          size_t),
                                                         void (*onFree)(const volatile void*));

namespace {
// Initialising this constant installs the hook before main() runs.
[[maybe_unused]] const int kHooked = __sanitizer_install_malloc_and_free_hooks(
    [](const volatile void*, size_t) { counted(); }, nullptr);
} // namespace

#else

// Every allocation of the process, operator new's included, goes through these.
extern "C" {
void* __libc_malloc(size_t size) noexcept;
void* __libc_calloc(size_t count, size_t size) noexcept;
void* __libc_realloc(void* old, size_t size) noexcept;
void* __libc_memalign(size_t alignment, size_t size) noexcept;

void* malloc(size_t size) noexcept {
    counted();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) noexcept {
    counted();
    return __libc_calloc(count, size);
}
void* realloc(void* old, size_t size) noexcept {
    counted();
    return __libc_realloc(old, size);
}
void* aligned_alloc(size_t alignment, size_t size) noexcept {
    counted();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
    counted();
    void* p = __libc_memalign(alignment, size);
    // posix_memalign reports failure by its return value, and *out is left untouched.
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}
}

#endif

namespace heapcounter {

void start() {
    // Cleared before counting goes on, so no allocation counted in this run is wiped.
    allocations = 0;
    counting = true;
}

unsigned long stop() {
    counting = false;
    return allocations.load();
}

} // namespace heapcounter
