/*
 * Counts heap requests and releases while an alloc_count::Scope is alive, and passes each one on
 * to the real allocator. C calls arrive through the linker's __wrap_ names, C++ ones through the
 * replaced operator new and delete; both update the same file-wide flag and totals before calling
 * a __real_ function. These are plain variables, so a scope and the code it measures belong on one
 * thread.
 */
#include "counting_allocator.h"

#include <cstddef>
#include <cstdlib>
#include <new>

// The allocator proper, behind the linker's --wrap names.
extern "C" {
void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t count, std::size_t size);
void* __real_realloc(void* p, std::size_t size);
void* __real_aligned_alloc(std::size_t alignment, std::size_t size);
int __real_posix_memalign(void** p, std::size_t alignment, std::size_t size);
void __real_free(void* p);
}

namespace {

bool counting = false;
alloc_count::Counts counted;

void allocation()
{
    // Counted before the real call, so a request that then fails still counts.
    if (counting)
        ++counted.allocations;
}

void release(const void* p)
{
    // Freeing null releases nothing, so it stays out of the total.
    if (counting && p != nullptr)
        ++counted.releases;
}

void* allocate(std::size_t size)
{
    allocation();
    // malloc(0) may return null, which operator new would take for failure and throw, so zero
    // bytes becomes one. Calling __real_malloc rather than malloc keeps one new from counting
    // twice, here and again in __wrap_malloc.
    return __real_malloc(size == 0 ? 1 : size);
}

void* allocate_aligned(std::size_t size, std::align_val_t alignment)
{
    allocation();
    void* p = nullptr;
    if (__real_posix_memalign(&p, static_cast<std::size_t>(alignment), size == 0 ? 1 : size) != 0)
        return nullptr;
    return p;
}

void release_memory(void* p)
{
    release(p);
    // Memory from posix_memalign is released with free as well, so the plain and the aligned
    // deletes can share this path.
    __real_free(p);
}

}  // namespace

namespace alloc_count {

Scope::Scope()
{
    // Each scope starts from zero and its end stops the counting, so scopes must not nest: an
    // inner one would wipe the outer one's totals and switch it off.
    counted = Counts{};
    counting = true;
}

Scope::~Scope() { counting = false; }

Counts Scope::counts() const { return counted; }

}  // namespace alloc_count

extern "C" {
void* __wrap_malloc(std::size_t size)
{
    allocation();
    return __real_malloc(size);
}

void* __wrap_calloc(std::size_t count, std::size_t size)
{
    allocation();
    return __real_calloc(count, size);
}

void* __wrap_realloc(void* p, std::size_t size)
{
    // A realloc counts as one allocation and no release, even if the block moves or only shrinks.
    allocation();
    return __real_realloc(p, size);
}

void* __wrap_aligned_alloc(std::size_t alignment, std::size_t size)
{
    allocation();
    return __real_aligned_alloc(alignment, size);
}

int __wrap_posix_memalign(void** p, std::size_t alignment, std::size_t size)
{
    allocation();
    return __real_posix_memalign(p, alignment, size);
}

void __wrap_free(void* p)
{
    release(p);
    __real_free(p);
}
}

void* operator new(std::size_t size)
{
    void* p = allocate(size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void* operator new[](std::size_t size)
{
    void* p = allocate(size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

// The nothrow forms hand null back to the caller instead of throwing.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }

void* operator new(std::size_t size, std::align_val_t alignment)
{
    void* p = allocate_aligned(size, alignment);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void* operator new[](std::size_t size, std::align_val_t alignment)
{
    void* p = allocate_aligned(size, alignment);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocate_aligned(size, alignment);
}

void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocate_aligned(size, alignment);
}

void operator delete(void* p) noexcept { release_memory(p); }
void operator delete[](void* p) noexcept { release_memory(p); }
void operator delete(void* p, std::size_t) noexcept { release_memory(p); }
void operator delete[](void* p, std::size_t) noexcept { release_memory(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release_memory(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release_memory(p); }
void operator delete(void* p, std::align_val_t) noexcept { release_memory(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release_memory(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release_memory(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release_memory(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    release_memory(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    release_memory(p);
}
