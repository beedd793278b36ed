// xvfb.h - a headless X server (Xvfb) of the test program's own, on a display
// number the server picks itself (-displayfd), so that tests run side by
// side; DISPLAY names it for the UI under test. It does not reset when its
// last client goes (-noreset): a reset refuses connections meanwhile, as
// between the cases of a test. Stopped when the program ends.
#pragma once

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ui_test {

class Xvfb : public ::testing::Environment {
public:
    // A server that no client reaches within 2 s (a loaded machine) is
    // started again.
    void SetUp() override
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            std::string display;
            start(display);
            if (reachable(display)) {
                setenv("DISPLAY", display.c_str(), 1);
                return;
            }
            TearDown();
        }
        FAIL() << "no Xvfb server a client reaches";
    }
    void TearDown() override
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

private:
    static bool reachable(const std::string& display)
    {
        for (int i = 0; i < 20; ++i) {
            if (Display* d = XOpenDisplay(display.c_str())) {
                XCloseDisplay(d);
                return true;
            }
            usleep(100000);
        }
        return false;
    }

    void start(std::string& display)
    {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        m_pid = fork();
        ASSERT_GE(m_pid, 0);
        if (m_pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset",
                   static_cast<char*>(nullptr));
            std::perror("Xvfb (Debian xvfb)");
            _exit(127);
        }
        close(fds[1]);
        char number[16] = {};
        ssize_t got = 0;
        while (got < static_cast<ssize_t>(sizeof number) - 1) {
            const ssize_t n = read(fds[0], number + got, 1);
            if (n <= 0 || number[got] == '\n')
                break;
            ++got;
        }
        close(fds[0]);
        number[got] = '\0';
        display = std::string(":") + number;
    }

    pid_t m_pid = -1;
};

}  // namespace ui_test
