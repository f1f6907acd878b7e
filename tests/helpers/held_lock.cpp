// Loaded into the program under test with LD_PRELOAD, to hold a run at one moment of its start: a
// waiting flock() on a file in an X server folder ("snapvane-display-XXXXXX") first makes the file
// named by SNAPVANE_TEST_HELD, then waits until the file named by SNAPVANE_TEST_RELEASE exists.
// Other calls, and the calls of any other process, go straight through.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

extern "C" int flock(int fd, int operation) {
    using Flock = int (*)(int, int);
    static const auto real = reinterpret_cast<Flock>(::dlsym(RTLD_NEXT, "flock"));
    const char* held = std::getenv("SNAPVANE_TEST_HELD");
    const char* release = std::getenv("SNAPVANE_TEST_RELEASE");
    if (held && release && !(operation & LOCK_NB)) {
        char link[64], path[4096] = {};
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        if (::readlink(link, path, sizeof path - 1) > 0 &&
            std::strstr(path, "/snapvane-display-") != nullptr) {
            const int marker = ::open(held, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (marker >= 0) ::close(marker);
            while (::access(release, F_OK) != 0)
                ::usleep(10000);
        }
    }
    return real(fd, operation);
}
