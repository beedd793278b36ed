#include "interrupt.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace tool {

namespace {

// A command writes at most a couple of outputs at a time.
constexpr int max_outputs = 4;
constexpr size_t max_path = 4096;

struct Output {
    volatile std::sig_atomic_t used = 0;
    bool untouched = true;
    char target[max_path] = {};
    char temporary[max_path] = {};
};
Output outputs[max_outputs];
volatile std::sig_atomic_t progress_open = 0;

void say(const char* text)
{
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = write(STDERR_FILENO, text, left);
        if (n <= 0)
            return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}

const char* signal_name(int signal_number)
{
    switch (signal_number) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
    }
}

void on_interrupt(int signal_number)
{
    for (Output& output : outputs) {
        if (output.used && output.temporary[0] != '\0')
            unlink(output.temporary);
    }
    if (progress_open)
        say("\n");
    say("veltrane: interrupted by ");
    say(signal_name(signal_number));
    bool any = false;
    for (Output& output : outputs) {
        if (!output.used)
            continue;
        say(any ? "; " : ": ");
        say(output.target);
        say(output.untouched ? " left as it was" : " is incomplete");
        any = true;
    }
    say("\n");
    // End the way an interrupted program ends, so that a calling shell or
    // script sees the signal.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
    _exit(128 + signal_number);
}

void copy(char (&to)[max_path], const std::string& from)
{
    const size_t n = std::min(from.size(), max_path - 1);
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

}  // namespace

void install_interrupt_handlers()
{
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&action.sa_mask, s);  // one handler at a time
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        sigaction(s, &action, nullptr);
    // Past a file-size limit (ulimit -f) a write fails with EFBIG instead, and
    // the writer reports it as it reports a full disk, removing its temporary
    // file; by default SIGXFSZ would end the tool with the file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
}

int remember_output(const std::string& target, const std::string& temporary, bool target_untouched)
{
    for (int slot = 0; slot < max_outputs; ++slot) {
        Output& output = outputs[slot];
        if (output.used)
            continue;
        copy(output.target, target);
        copy(output.temporary, temporary);
        output.untouched = target_untouched;
        output.used = 1;  // last: the handler reads the slot only once it is complete
        return slot;
    }
    return -1;
}

void forget_output(int slot)
{
    if (slot >= 0 && slot < max_outputs)
        outputs[slot].used = 0;
}

void progress_line_opened() { progress_open = 1; }
void progress_line_erased() { progress_open = 0; }

void end_progress_line()
{
    if (progress_open) {
        say("\n");
        progress_open = 0;
    }
}

}  // namespace tool
