// The batch's watch of its page processes' memory, over real processes: one of its own past the
// limit is ended, one that is not its own is left alone however much it holds.
#include "cli/memory_watch.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace snapvane::test {
namespace {

// Makes megabytes of memory its own (written, so resident), then waits to be ended.
[[noreturn]] void HoldAndWait(int megabytes) {
    const std::size_t size = static_cast<std::size_t>(megabytes) << 20;
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory != MAP_FAILED) std::memset(memory, 1, size);
    for (;;)
        pause();
}

// Whether process still runs (an ended one not yet waited for does not).
bool Runs(pid_t process) {
    const std::string path = "/proc/" + std::to_string(process) + "/stat";
    std::FILE* file = std::fopen(path.c_str(), "re");
    if (!file) return false;
    char line[512] = "";
    std::fgets(line, sizeof line, file);
    std::fclose(file);
    const char* close = std::strrchr(line, ')');
    return close && close[1] == ' ' && close[2] != 'Z';
}

// Ends the processes a test started, however it ends.
struct Started {
    ~Started() {
        for (const pid_t process : processes)
            if (process > 0) kill(process, SIGKILL);
        for (const pid_t process : processes)
            if (process > 0) waitpid(process, nullptr, WNOHANG);
    }
    std::vector<pid_t> processes;
};

TEST(MemoryWatchTest, EndsItsOwnProcessPastTheLimitAndNoOther) {
    Started started;
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    // A process of this one's, over the limit; and, over it too, one of that process's own,
    // whose number it passes back.
    const pid_t own = fork();
    if (own == 0) HoldAndWait(96);
    started.processes.push_back(own);
    const pid_t parent = fork();
    if (parent == 0) {
        const pid_t grandchild = fork();
        if (grandchild == 0) HoldAndWait(96);
        if (write(pipe_fds[1], &grandchild, sizeof grandchild) != sizeof grandchild) _exit(1);
        for (;;)
            pause();
    }
    started.processes.push_back(parent);
    pid_t other = 0;
    ASSERT_EQ(read(pipe_fds[0], &other, sizeof other), static_cast<ssize_t>(sizeof other));
    started.processes.push_back(other);
    close(pipe_fds[0]);
    close(pipe_fds[1]);

    {
        MemoryWatch watch(64);
        watch.Watch(other);
        watch.Watch(own);
        int status = 0;
        ASSERT_EQ(waitpid(own, &status, 0), own); // the watch ends it, or the test never ends
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        EXPECT_TRUE(watch.Ended(own));
        EXPECT_FALSE(watch.Ended(own)); // told once
        // Looked at in the same round as the other: it would have gone with it.
        EXPECT_TRUE(Runs(other));
        EXPECT_FALSE(watch.Ended(other));
    }
}

} // namespace
} // namespace snapvane::test
