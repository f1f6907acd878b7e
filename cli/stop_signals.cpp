/*
 * Notes the first stop signal and writes a byte to a non-blocking pipe, so a main loop can react
 * outside the handler. The handler reaches only file-wide state, so one object at a time may use
 * it.
 */
#include "cli/stop_signals.h"

#include <cerrno>
#include <csignal>
#include <initializer_list>

#include <fcntl.h>
#include <unistd.h>

namespace snapvane {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t g_received = 0;
volatile sig_atomic_t g_wake_fd = -1;
struct sigaction g_before[3];

void Note(int signal_number) {
    // The handler can interrupt code that is about to read errno, which write may change.
    const int saved = errno;
    // The first signal wins: SIGTERM after SIGINT still leaves SIGINT here.
    if (g_received == 0) g_received = signal_number;
    if (g_wake_fd >= 0) {
        const char byte = 1;
        if (::write(g_wake_fd, &byte, 1) < 0) {
            // The pipe is full: a wake-up is there already.
        }
    }
    errno = saved;
}

} // namespace

StopSignals::StopSignals() {
    // Without a pipe, signals are still noted but wake nobody.
    if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) fds_[0] = fds_[1] = -1;
    g_received = 0;
    g_wake_fd = fds_[1];
    for (int i = 0; i < 3; ++i) {
        struct sigaction action {};
        action.sa_handler = Note;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(kStopSignals[i], &action, &g_before[i]);
    }
}

StopSignals::~StopSignals() {
    for (int i = 0; i < 3; ++i)
        ::sigaction(kStopSignals[i], &g_before[i], nullptr);
    g_wake_fd = -1;
    for (const int fd : fds_)
        if (fd >= 0) ::close(fd);
}

int StopSignals::Received() const {
    return g_received;
}

} // namespace snapvane
