// interrupt.h - what happens when the user stops the tool: SIGINT (Ctrl-C),
// SIGTERM and SIGHUP (a closed terminal) remove the temporary files of the
// outputs being written, end a progress line on the terminal, say on standard
// error what was left behind, and end the process by the same signal.
//
// Everything here that the signal handler reads lives in fixed static
// storage; the handler only calls async-signal-safe functions.
#pragma once

#include <string>

namespace tool {

// Called once, before any output is opened. Also ignores SIGXFSZ, so that a
// write past a file-size limit fails as one to a full disk does.
void install_interrupt_handlers();

// An output in progress. `temporary` (may be empty) is removed on interruption;
// `target_untouched` says whether `target` is still as it was (the output was
// going to a temporary file) or already partly written (a FIFO, a device,
// standard output). Returns a slot for forget_output, or -1 when all are taken.
int remember_output(const std::string& target, const std::string& temporary, bool target_untouched);
void forget_output(int slot);

// Progress on a terminal: while a line is open, a warning or an interruption
// first ends it.
void progress_line_opened();
void progress_line_erased();
// Ends an open progress line with a newline (the line stays visible).
void end_progress_line();

}  // namespace tool
