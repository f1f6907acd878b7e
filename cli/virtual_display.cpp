#include "cli/virtual_display.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace snapvane {
namespace {

// What a signal handler needs to end the server: plain data, set before the handlers go in.
volatile pid_t g_server = -1;
char g_authority[4096];
char g_lock[4096];
char g_folder[4096];

void EndServerAndDie(int signal_number) {
    if (g_server > 0) ::kill(g_server, SIGTERM);
    if (g_authority[0]) ::unlink(g_authority);
    if (g_lock[0]) ::unlink(g_lock);
    if (g_folder[0]) ::rmdir(g_folder);
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

void CopyInto(char (&target)[4096], const std::string& text) {
    std::snprintf(target, sizeof target, "%s", text.c_str());
}

void AppendCounted(std::string& out, const std::string& field) {
    out += static_cast<char>(field.size() >> 8);
    out += static_cast<char>(field.size() & 0xff);
    out += field;
}

// An X authority file with one cookie that holds for any display of any host: family "wild", no
// address, no display number.
void WriteAuthority(const std::string& path) {
    unsigned char cookie[16];
    if (::getrandom(cookie, sizeof cookie, 0) != sizeof cookie)
        throw std::runtime_error(std::string("Cannot make a cookie for the X server: ") +
                                 std::strerror(errno));
    std::string entry = "\xff\xff";
    AppendCounted(entry, "");
    AppendCounted(entry, "");
    AppendCounted(entry, "MIT-MAGIC-COOKIE-1");
    AppendCounted(entry, std::string(reinterpret_cast<char*>(cookie), sizeof cookie));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, entry.data(), entry.size()) != static_cast<ssize_t>(entry.size())) {
        const int error = errno;
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("Cannot write \"" + path + "\": " + std::strerror(error));
    }
    ::close(fd);
}

std::string RuntimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info {};
    if (runtime && *runtime && ::stat(runtime, &info) == 0 && S_ISDIR(info.st_mode) &&
        ::access(runtime, W_OK) == 0)
        return runtime;
    const char* temp = std::getenv("TMPDIR");
    return temp && *temp ? temp : "/tmp";
}

constexpr const char* kFolderPrefix = "snapvane-display-";
constexpr int kStaleAfterSeconds = 60;
// The lock file's name until it is locked.
constexpr const char* kLockBeingMade = "lock.new";

// Whether a process's command line names path: the server of a run is started with its
// authority file's path.
bool SomeProcessNames(const std::string& path) {
    DIR* processes = ::opendir("/proc");
    if (!processes) return true;
    bool found = false;
    while (dirent* entry = ::readdir(processes)) {
        if (found || entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        const int fd =
            ::open(("/proc/" + std::string(entry->d_name) + "/cmdline").c_str(), O_RDONLY);
        if (fd < 0) continue;
        std::string text;
        char buffer[4096];
        for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
            text.append(buffer, static_cast<std::size_t>(got));
        ::close(fd);
        std::replace(text.begin(), text.end(), '\0', ' ');
        found = text.find(path) != std::string::npos;
    }
    ::closedir(processes);
    return found;
}

// Removes the folders of earlier runs in parent that ended without removing theirs (killed with
// SIGKILL, or the machine stopped). A run holds a lock on the file "lock" in its folder as long as
// it lives, so a folder whose lock can be taken is left over: the file has that name only once it
// is locked. A folder without that file (made by an older version, or one that is being made)
// counts only when it is older than a minute and no process names it.
void RemoveStaleFolders(const std::string& parent) {
    DIR* folder = ::opendir(parent.c_str());
    if (!folder) return;
    const time_t now = ::time(nullptr);
    while (dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (!name.starts_with(kFolderPrefix) || name.size() != std::strlen(kFolderPrefix) + 6)
            continue;
        const std::string path = parent + "/" + name;
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            info.st_uid != ::getuid())
            continue;
        const std::string lock_path = path + "/lock";
        const int lock = ::open(lock_path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (lock >= 0) {
            if (::flock(lock, LOCK_EX | LOCK_NB) == 0) {
                ::unlink((path + "/Xauthority").c_str());
                ::unlink(lock_path.c_str());
                ::rmdir(path.c_str());
            }
            ::close(lock);
        } else if (errno == ENOENT && now - info.st_mtime > kStaleAfterSeconds &&
                   !SomeProcessNames(path + "/")) {
            ::unlink((path + "/" + kLockBeingMade).c_str());
            ::unlink((path + "/Xauthority").c_str());
            ::rmdir(path.c_str());
        }
    }
    ::closedir(folder);
}

long long NowMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// How long the server has to end after it is asked to, before it is killed.
constexpr int kStopMs = 2000;

// Whether the child pid ended (and was reaped, its status in status) within timeout_ms. Woken as
// it ends, through a descriptor of the process; where the kernel has none, by a look every 10 ms.
bool EndedWithin(pid_t pid, int timeout_ms, int& status) {
    const long long end = NowMs() + timeout_ms;
    const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    bool ended = false;
    while (!(ended = ::waitpid(pid, &status, WNOHANG) == pid)) {
        const long long left = end - NowMs();
        if (left <= 0) break;
        if (process >= 0) {
            pollfd wait{process, POLLIN, 0};
            if (::poll(&wait, 1, static_cast<int>(left)) < 0 && errno != EINTR) break;
        } else {
            ::usleep(10000);
        }
    }
    if (process >= 0) ::close(process);
    return ended;
}

} // namespace

VirtualDisplay::~VirtualDisplay() {
    Stop();
}

void VirtualDisplay::Start() {
    const std::string runtime = RuntimeFolder();
    RemoveStaleFolders(runtime);
    std::string pattern = runtime + "/" + kFolderPrefix + "XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("Cannot make a folder for the X server: " +
                                 std::string(std::strerror(errno)));
    folder_ = pattern;
    // The lock first: the folder counts as this run's from now on. The file is locked under a
    // name of its own and only then given the name that other runs look at, so that no run ever
    // finds it unlocked (and takes the folder for one left over) between its making and its lock.
    const std::string making = folder_ + "/" + kLockBeingMade;
    lock_fd_ = ::open(making.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (lock_fd_ < 0 || ::flock(lock_fd_, LOCK_EX) != 0 ||
        ::rename(making.c_str(), (folder_ + "/lock").c_str()) != 0) {
        const int error = errno;
        ::unlink(making.c_str());
        Stop();
        throw std::runtime_error("Cannot make a folder for the X server: " +
                                 std::string(std::strerror(error)));
    }
    lock_path_ = folder_ + "/lock";
    authority_ = folder_ + "/Xauthority";
    WriteAuthority(authority_);

    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("Cannot start the X server: ") + std::strerror(errno));
    const std::string ready_fd = std::to_string(pipe_fds[1]);
    // The server listens on the abstract socket too (no "-nolisten local"): clients try that one
    // first, so a display number another server holds there, even one whose lock file this
    // program cannot see, must count as taken.
    // No GLX: the panes draw without OpenGL, and loading the server's software GL takes longer
    // than all the rest of its start.
    std::vector<std::string> args = {"Xvfb",     "-displayfd",   ready_fd,     "-auth",
                                     authority_, "-nolisten",    "tcp",        "-screen",
                                     "0",        "1280x1024x24", "-extension", "GLX"};
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int error = errno;
        ::close(pipe_fds[0]);
        ::close(pipe_fds[1]);
        throw std::runtime_error(std::string("Cannot start the X server: ") + std::strerror(error));
    }
    if (pid == 0) {
        // The server goes when this program goes, however it ends; a Ctrl+C at the terminal is
        // for this program, which then ends the server itself.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(1);
        // The signals this program holds back are the server's as usual.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::setpgid(0, 0);
        ::fcntl(pipe_fds[1], F_SETFD, 0);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::execvp("Xvfb", argv.data());
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    pid_ = pid;
    ready_fd_ = pipe_fds[0];

    CopyInto(g_authority, authority_);
    CopyInto(g_lock, lock_path_);
    CopyInto(g_folder, folder_);
    g_server = pid;
    // Also when the program crashes (a fatal error of the engine's ends in SIGTRAP): the server
    // and its cookie go first, then the crash goes on as it would have. (SIGINT, SIGTERM and
    // SIGHUP are the batch's, which stops in good order.)
    for (int signal_number :
         {SIGQUIT, SIGPIPE, SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGTRAP}) {
        struct sigaction action {};
        action.sa_handler = EndServerAndDie;
        ::sigaction(signal_number, &action, nullptr);
    }
}

void VirtualDisplay::WaitUntilReady(int timeout_ms) {
    // The server writes its display number and a newline once it accepts clients.
    std::string number;
    const long long end = NowMs() + timeout_ms;
    while (number.empty() || number.back() != '\n') {
        const long long left = end - NowMs();
        pollfd wait{ready_fd_, POLLIN, 0};
        const int ready = left > 0 ? ::poll(&wait, 1, static_cast<int>(left)) : 0;
        if (ready < 0 && errno == EINTR) continue;
        char buffer[32];
        const ssize_t got = ready > 0 ? ::read(ready_fd_, buffer, sizeof buffer) : 0;
        if (got < 0 && errno == EINTR) continue;
        if (got > 0) {
            number.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        int status = 0;
        const bool ended = ready > 0 && ::waitpid(pid_, &status, 0) == pid_;
        if (ended) pid_ = -1;
        Stop();
        if (ended && WIFEXITED(status) && WEXITSTATUS(status) == 127)
            throw std::runtime_error("No display: DISPLAY is not set, and Xvfb is not installed to "
                                     "run one (Debian package xvfb)");
        throw std::runtime_error(ready > 0 ? "The virtual X server (Xvfb) ended at start"
                                           : "The virtual X server (Xvfb) did not start in time");
    }
    ::close(ready_fd_);
    ready_fd_ = -1;
    number.pop_back();
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    ::setenv("XAUTHORITY", authority_.c_str(), 1);
}

void VirtualDisplay::Stop() {
    if (ready_fd_ >= 0) {
        ::close(ready_fd_);
        ready_fd_ = -1;
    }
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        const bool ended = EndedWithin(pid_, kStopMs, status);
        if (!ended) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
        g_server = -1;
    }
    if (!authority_.empty()) ::unlink(authority_.c_str());
    if (!lock_path_.empty()) ::unlink(lock_path_.c_str());
    if (!folder_.empty()) ::rmdir(folder_.c_str());
    if (lock_fd_ >= 0) ::close(lock_fd_);
    lock_fd_ = -1;
    authority_.clear();
    lock_path_.clear();
    folder_.clear();
    g_authority[0] = g_lock[0] = g_folder[0] = '\0';
}

} // namespace snapvane
