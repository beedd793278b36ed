// interposed_allocator.h - counts the allocator calls of a stretch of code,
// in every library of the process: the test program itself defines malloc,
// calloc, realloc, free and the aligned forms, so that the plug-in and module
// files it loads with dlopen call them too (operator new comes to malloc
// through libstdc++). The memory comes from glibc's allocator behind them.
//
// Only where nothing else replaces the allocator: not under the sanitizers,
// whose runtimes bring their own malloc.
#pragma once

namespace interposed {

// Counts from construction to allocations(). Scopes do not nest; the count
// is of every thread's calls.
class Scope {
public:
    Scope();
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    long allocations() const;  // malloc, calloc, realloc, aligned forms (new, new[] too)
};

}  // namespace interposed
