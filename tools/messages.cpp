/*
 * Prints warnings and notes to standard error, each filtered by one shared verbosity level that
 * starts at normal.
 */
#include "messages.h"

#include <cstdio>

#include "interrupt.h"

namespace tool {

namespace {

Verbosity current = Verbosity::normal;

}  // namespace

void set_verbosity(Verbosity verbosity) { current = verbosity; }
Verbosity verbosity() { return current; }

void warn(const std::string& text)
{
    if (current == Verbosity::quiet)
        return;
    end_progress_line();
    std::fprintf(stderr, "veltrane: warning: %s\n", text.c_str());
}

void note(const std::string& text)
{
    // Quiet and normal both stop here, whereas warn prints at normal and verbose.
    if (current != Verbosity::verbose)
        return;
    end_progress_line();
    std::fprintf(stderr, "veltrane: %s\n", text.c_str());
}

}  // namespace tool
