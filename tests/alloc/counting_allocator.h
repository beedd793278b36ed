// counting_allocator.h - counts the allocator calls a stretch of code makes.
//
// The test executable replaces the global operator new and delete (every
// form) and, through the linker's --wrap, malloc, calloc, realloc,
// aligned_alloc, posix_memalign and free as called from the test and from the
// module code linked into it. While a Scope is open every call is counted; the
// memory itself comes from the ordinary allocator (the sanitizers' one in a
// sanitizer build), so counting works there too.
#pragma once

namespace alloc_count {

struct Counts {
    long allocations = 0;  // new, new[], malloc, calloc, realloc, aligned forms
    long releases = 0;     // delete, delete[], free (of a non-null pointer)
};

// Counts from construction to counts(). Scopes do not nest.
class Scope {
public:
    Scope();
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    Counts counts() const;
};

}  // namespace alloc_count
