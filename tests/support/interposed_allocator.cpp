/*
 * Wraps the malloc family around glibc's own functions and, while a Scope lives, adds one to a
 * shared atomic counter per request. Scope's constructor starts the counting, its destructor stops
 * it, and allocations() reads the total.
 */
#include "interposed_allocator.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

// glibc's allocator under its own names.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);
}

namespace {

// Both atomics are constant-initialised, so a malloc during static construction already finds them
// ready.
std::atomic<bool> counting{false};
std::atomic<long> counted{0};

void allocation()
{
    if (counting.load(std::memory_order_relaxed))
        counted.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

namespace interposed {

Scope::Scope()
{
    // Reset before the flag goes up: the other order could erase a call another thread had just
    // counted.
    counted = 0;
    counting = true;
}

Scope::~Scope() { counting = false; }

long Scope::allocations() const { return counted.load(); }

}  // namespace interposed

extern "C" {
void* malloc(std::size_t size) noexcept
{
    allocation();
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) noexcept
{
    allocation();
    return __libc_calloc(count, size);
}

void* realloc(void* p, std::size_t size) noexcept
{
    allocation();
    return __libc_realloc(p, size);
}

void free(void* p) noexcept { __libc_free(p); }

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept
{
    allocation();
    return __libc_memalign(alignment, size);
}

void* memalign(std::size_t alignment, std::size_t size) noexcept
{
    allocation();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** p, std::size_t alignment, std::size_t size) noexcept
{
    allocation();
    void* memory = __libc_memalign(alignment, size);
    // Failure is reported by the return value alone, and *p keeps its old value.
    if (memory == nullptr)
        return ENOMEM;
    *p = memory;
    return 0;
}
}
