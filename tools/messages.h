// messages.h - what the tool says on standard error besides its errors:
// warnings (silenced by -q) and notes on what it does (shown by -v).
#pragma once

#include <string>

namespace tool {

enum class Verbosity { quiet, normal, verbose };

void set_verbosity(Verbosity verbosity);
Verbosity verbosity();

// "veltrane: warning: <text>", one line, unless quiet.
void warn(const std::string& text);
// "veltrane: <text>", one line, only when verbose.
void note(const std::string& text);

}  // namespace tool
