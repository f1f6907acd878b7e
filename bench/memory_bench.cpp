// The memory of the real program with the benchmark page loaded: the program is started with the
// page's address, and once its processes have gone quiet, the PSS of the program and of every
// process it started (the engine's web and network processes) is added up. Needs a display.
#include "bench/bench.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace snapvane::bench {
namespace {

struct ProcessInfo {
    int pid = 0;
    int parent = 0;
    std::string name;
    long cpu_ticks = 0; // user and system time
};

// The text of a file under /proc, or nothing when the process has gone meanwhile.
std::string ReadProcFile(const std::string& path) {
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    close(fd);
    return text;
}

// Every process on the machine, from /proc/PID/stat.
std::vector<ProcessInfo> AllProcesses() {
    std::vector<ProcessInfo> all;
    DIR* proc = opendir("/proc");
    if (!proc) return all;
    while (dirent* entry = readdir(proc)) {
        const int pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        const std::string stat = ReadProcFile("/proc/" + std::string(entry->d_name) + "/stat");
        const auto open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        ProcessInfo info;
        info.pid = pid;
        info.name = stat.substr(open + 1, close - open - 1);
        // After the name: state ppid pgrp session tty_nr tpgid flags minflt cminflt majflt
        // cmajflt utime stime ...
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        long skip = 0, utime = 0, stime = 0;
        rest >> state >> info.parent;
        for (int i = 0; i < 9; ++i)
            rest >> skip;
        rest >> utime >> stime;
        info.cpu_ticks = utime + stime;
        all.push_back(info);
    }
    closedir(proc);
    return all;
}

// root and all its descendants, root first.
std::vector<ProcessInfo> Tree(int root) {
    const std::vector<ProcessInfo> all = AllProcesses();
    std::vector<ProcessInfo> tree;
    for (const ProcessInfo& p : all)
        if (p.pid == root) tree.push_back(p);
    for (std::size_t i = 0; i < tree.size(); ++i)
        for (const ProcessInfo& p : all)
            if (p.parent == tree[i].pid) tree.push_back(p);
    return tree;
}

// A field of /proc/PID/smaps_rollup in kB, or -1.
long RollupKb(int pid, const std::string& field) {
    std::istringstream file(ReadProcFile("/proc/" + std::to_string(pid) + "/smaps_rollup"));
    std::string line;
    while (std::getline(file, line))
        if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
    return -1;
}

struct Sample {
    double pss_mb = 0;
    double anonymous_mb = 0; // the processes' own data, whatever else runs on the machine
    std::string breakdown;
    bool settled = false;
    double seconds = 0;
};

long TreeCpuTicks(int root) {
    long ticks = 0;
    for (const ProcessInfo& p : Tree(root))
        ticks += p.cpu_ticks;
    return ticks;
}

bool HasWebProcess(int root) {
    for (const ProcessInfo& p : Tree(root))
        if (p.name.rfind("WebKitWebProc", 0) == 0) return true; // the name is cut at 15
    return false;
}

// One started program: its process and its folder for temporary files.
struct Running {
    pid_t pid = -1;
    std::string runtime;
    std::vector<long> cpu; // the tree's CPU ticks, every 100 ms
    bool settled = false;
};

Running Start(const std::string& program, const std::string& url) {
    Running running;
    // The program's temporary files go to a folder of this benchmark, removed afterwards.
    running.runtime = (std::filesystem::temp_directory_path() / "snapvane-mem-XXXXXX").string();
    if (!mkdtemp(running.runtime.data())) return running;
    running.pid = fork();
    if (running.pid == 0) {
        setenv("XDG_RUNTIME_DIR", running.runtime.c_str(), 1);
        // Quiet: without a desktop session the toolkit complains of no accessibility bus.
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        execl(program.c_str(), program.c_str(), url.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return running;
}

Sample Measure(int root) {
    Sample sample;
    std::ostringstream breakdown;
    for (const ProcessInfo& p : Tree(root)) {
        const long pss = RollupKb(p.pid, "Pss");
        const long anonymous = RollupKb(p.pid, "Anonymous");
        if (pss < 0) continue;
        sample.pss_mb += pss / 1024.0;
        sample.anonymous_mb += anonymous / 1024.0;
        char line[160];
        std::snprintf(line, sizeof line, "    %-24s %8.1f MB PSS %8.1f MB anonymous\n",
                      p.name.c_str(), pss / 1024.0, anonymous / 1024.0);
        breakdown << line;
    }
    sample.breakdown = breakdown.str();
    return sample;
}

// The program first, then whatever it started and is still there.
void Stop(Running& running) {
    if (running.pid > 0) {
        const std::vector<ProcessInfo> tree = Tree(running.pid);
        kill(running.pid, SIGTERM);
        for (const ProcessInfo& p : tree)
            if (p.pid != running.pid) kill(p.pid, SIGTERM);
        waitpid(running.pid, nullptr, 0);
    }
    std::error_code ignored;
    std::filesystem::remove_all(running.runtime, ignored);
}

// Starts the programs at once on the page, waits at least 3 s and until each tree has a web
// process and has used less than 2% of a core for 1.5 s (or 30 s have passed), then adds up each
// tree's memory at the same moment and ends them.
std::vector<Sample> MeasureTogether(const std::vector<std::string>& programs,
                                    const std::string& url) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<Running> running;
    for (const std::string& program : programs)
        running.push_back(Start(program, url));
    const long ticks_per_second = sysconf(_SC_CLK_TCK);
    double seconds = 0;
    for (bool all_settled = false; !all_settled && seconds <= 30;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        all_settled = true;
        for (Running& r : running) {
            r.cpu.push_back(TreeCpuTicks(r.pid));
            if (r.cpu.size() >= 30 && HasWebProcess(r.pid)) {
                const long used = r.cpu.back() - r.cpu[r.cpu.size() - 16];
                r.settled =
                    static_cast<double>(used) < 0.03 * static_cast<double>(ticks_per_second);
            }
            all_settled = all_settled && r.settled;
        }
    }
    std::vector<Sample> samples;
    for (Running& r : running) {
        samples.push_back(Measure(r.pid));
        samples.back().settled = r.settled;
        samples.back().seconds = seconds;
    }
    for (Running& r : running)
        Stop(r);
    return samples;
}

// Median, least and most of values.
std::string Spread(std::vector<double> values, const char* unit, int decimals = 1) {
    char text[96];
    const double median = Quantile(values, 0.5);
    std::snprintf(text, sizeof text, "%10.*f %s (%.*f .. %.*f)", decimals, median, unit, decimals,
                  values.front(), decimals, values.back());
    return text;
}

void PrintRounds(const char* title, const std::vector<Sample>& samples) {
    std::vector<double> pss, anonymous;
    for (const Sample& s : samples) {
        pss.push_back(s.pss_mb);
        anonymous.push_back(s.anonymous_mb);
        std::printf("  round: %.1f MB PSS, %.1f MB anonymous, %s after %.1f s\n", s.pss_mb,
                    s.anonymous_mb, s.settled ? "quiet" : "NOT QUIET", s.seconds);
    }
    std::printf("%-48s %s\n", (std::string(title) + " PSS, median").c_str(),
                Spread(pss, "MB").c_str());
    std::printf("%-48s %s\n", (std::string(title) + " anonymous, median").c_str(),
                Spread(anonymous, "MB").c_str());
    std::vector<double> sorted = pss;
    const double median = Quantile(sorted, 0.5);
    for (const Sample& s : samples)
        if (s.pss_mb == median) {
            std::printf("  the median round by process:\n%s", s.breakdown.c_str());
            break;
        }
}

} // namespace

// With SNAPVANE_BENCH_BASELINE naming another build of the program, that one is measured too: alone
// in turns with this build's (A B A B ...), and both running at the same moment.
void RunMemoryBenchmarks() {
    constexpr int kRounds = 5;
    if (!std::getenv("DISPLAY")) {
        std::printf("program memory: skipped, no display (run under xvfb-run)\n");
        return;
    }
    const std::string url = "file://" + std::filesystem::absolute(SNAPVANE_BENCH_PAGE).string();
    const char* baseline = std::getenv("SNAPVANE_BENCH_BASELINE");
    std::printf("Program memory: %s %s, process tree once loaded and quiet\n", SNAPVANE_PROGRAM,
                url.c_str());
    std::vector<Sample> ours, theirs;
    std::vector<double> ratios;
    for (int round = 0; round < kRounds; ++round) {
        ours.push_back(MeasureTogether({SNAPVANE_PROGRAM}, url)[0]);
        if (!baseline) continue;
        theirs.push_back(MeasureTogether({baseline}, url)[0]);
        ratios.push_back(ours.back().pss_mb / theirs.back().pss_mb);
    }
    PrintRounds("process tree", ours);
    if (!baseline) return;

    std::printf("Baseline program memory: %s\n", baseline);
    PrintRounds("baseline process tree", theirs);
    std::printf("%-48s %s\n", "  this / baseline PSS per round", Spread(ratios, "x", 2).c_str());

    std::printf("Both at the same moment (each tree's share of the libraries halves)\n");
    std::vector<double> both_ours, both_theirs;
    for (int round = 0; round < 3; ++round) {
        const std::vector<Sample> both = MeasureTogether({SNAPVANE_PROGRAM, baseline}, url);
        both_ours.push_back(both[0].pss_mb);
        both_theirs.push_back(both[1].pss_mb);
    }
    std::printf("%-48s %s\n", "  this build's tree PSS", Spread(both_ours, "MB").c_str());
    std::printf("%-48s %s\n", "  baseline tree PSS", Spread(both_theirs, "MB").c_str());
}

} // namespace snapvane::bench
