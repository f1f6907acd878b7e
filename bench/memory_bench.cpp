// The memory of the real program with the benchmark page loaded: the program is started with the
// page's address, and once its processes have gone quiet, the PSS of the program and of every
// process it started (the engine's web and network processes) is added up. Needs a display.
#include "bench/bench.h"

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// Every process on the machine, from /proc/PID/stat.
std::vector<ProcessInfo> AllProcesses() {
    std::vector<ProcessInfo> all;
    DIR* proc = opendir("/proc");
    if (!proc) return all;
    while (dirent* entry = readdir(proc)) {
        const int pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        std::ifstream file("/proc/" + std::string(entry->d_name) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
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
    std::ifstream file("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(file, line))
        if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
    return -1;
}

struct Sample {
    double pss_mb = 0;
    double private_mb = 0; // pages no other process maps, whatever else runs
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

// Starts the program on the page, waits at least 3 s and until its tree has a web process and has
// used less than 2% of a core for 1.5 s (or 30 s have passed), then adds up the tree's memory and
// ends it.
Sample MeasureOnce(const std::string& program, const std::string& url) {
    Sample sample;
    // The program's temporary files go to a folder of this benchmark, removed afterwards.
    std::string runtime = (std::filesystem::temp_directory_path() / "snapvane-mem-XXXXXX").string();
    if (!mkdtemp(runtime.data())) return sample;

    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        // Quiet: without a desktop session the toolkit complains of no accessibility bus.
        freopen("/dev/null", "w", stderr);
        execl(program.c_str(), program.c_str(), url.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (child < 0) return sample;

    const long ticks_per_second = sysconf(_SC_CLK_TCK);
    std::vector<long> history; // the tree's CPU ticks, every 100 ms
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        history.push_back(TreeCpuTicks(child));
        sample.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (sample.seconds > 30) break;
        if (history.size() >= 30 && HasWebProcess(child)) {
            const long used = history.back() - history[history.size() - 16];
            if (static_cast<double>(used) < 0.03 * static_cast<double>(ticks_per_second)) {
                sample.settled = true;
                break;
            }
        }
    }

    const std::vector<ProcessInfo> tree = Tree(child);
    std::ostringstream breakdown;
    for (const ProcessInfo& p : tree) {
        const long pss = RollupKb(p.pid, "Pss");
        const long private_kb = RollupKb(p.pid, "Private_Clean") + RollupKb(p.pid, "Private_Dirty");
        if (pss < 0) continue;
        sample.pss_mb += pss / 1024.0;
        sample.private_mb += private_kb / 1024.0;
        char line[160];
        std::snprintf(line, sizeof line, "    %-24s %8.1f MB PSS %8.1f MB private\n",
                      p.name.c_str(), pss / 1024.0, private_kb / 1024.0);
        breakdown << line;
    }
    sample.breakdown = breakdown.str();

    // The program first, then whatever it started and is still there.
    kill(child, SIGTERM);
    for (const ProcessInfo& p : tree)
        if (p.pid != child) kill(p.pid, SIGTERM);
    waitpid(child, nullptr, 0);
    std::error_code ignored;
    std::filesystem::remove_all(runtime, ignored);
    return sample;
}

} // namespace

void RunMemoryBenchmarks() {
    constexpr int kRounds = 5;
    if (!std::getenv("DISPLAY")) {
        std::printf("program memory: skipped, no display (run under xvfb-run)\n");
        return;
    }
    const std::string url = "file://" + std::filesystem::absolute(SNAPVANE_BENCH_PAGE).string();
    std::printf("Program memory: %s %s, process tree once loaded and quiet\n", SNAPVANE_PROGRAM,
                url.c_str());
    std::vector<Sample> samples;
    for (int round = 0; round < kRounds; ++round)
        samples.push_back(MeasureOnce(SNAPVANE_PROGRAM, url));
    std::vector<double> pss, private_mb;
    for (const Sample& s : samples) {
        pss.push_back(s.pss_mb);
        private_mb.push_back(s.private_mb);
        std::printf("  round: %.1f MB PSS, %.1f MB private, %s after %.1f s\n", s.pss_mb,
                    s.private_mb, s.settled ? "quiet" : "NOT QUIET", s.seconds);
    }
    const double pss_median = Quantile(pss, 0.5);
    const double private_median = Quantile(private_mb, 0.5);
    const Sample* middle = &samples[0];
    for (const Sample& s : samples)
        if (s.pss_mb == pss_median) middle = &s;
    std::printf("%-48s %10.1f MB (%.1f .. %.1f)\n", "process tree PSS, median of rounds",
                pss_median, pss.front(), pss.back());
    std::printf("%-48s %10.1f MB (%.1f .. %.1f)\n", "process tree private memory, median",
                private_median, private_mb.front(), private_mb.back());
    std::printf("  the median round by process:\n%s", middle->breakdown.c_str());
}

} // namespace snapvane::bench
