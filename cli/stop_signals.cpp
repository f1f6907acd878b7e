#include "cli/stop_signals.h"

#include <cerrno>
#include <csignal>
#include <initializer_list>

#include <fcntl.h>
#include <poll.h>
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

sigset_t StopSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : kStopSignals)
        sigaddset(&set, signal_number);
    return set;
}

} // namespace

StopSignals::StopSignals() {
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
    // The taker waits with the signals let through until it is told to quit; the others hold them
    // back. (A thread a library started before this one may take them too: the handler is the
    // same.)
    const sigset_t set = StopSet();
    if (::pipe2(quit_, O_CLOEXEC) != 0) quit_[0] = quit_[1] = -1;
    ::pthread_sigmask(SIG_BLOCK, &set, &before_);
    if (quit_[0] >= 0) {
        taker_ = std::thread([this, set] {
            ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
            pollfd quit{quit_[0], POLLIN, 0};
            while (::poll(&quit, 1, -1) < 0 && errno == EINTR) {
            }
        });
    } else {
        ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }
}

StopSignals::~StopSignals() {
    if (taker_.joinable()) {
        const char byte = 1;
        if (::write(quit_[1], &byte, 1) == 1)
            taker_.join();
        else
            taker_.detach(); // it ends when its pipe is closed
    }
    for (const int fd : quit_)
        if (fd >= 0) ::close(fd);
    for (int i = 0; i < 3; ++i)
        ::sigaction(kStopSignals[i], &g_before[i], nullptr);
    ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    g_wake_fd = -1;
    for (const int fd : fds_)
        if (fd >= 0) ::close(fd);
}

int StopSignals::Received() const {
    return g_received;
}

} // namespace snapvane
