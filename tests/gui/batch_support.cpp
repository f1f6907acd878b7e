/*
 * Runs a program as a child process for the tests and turns what it leaves behind into values they
 * can compare. The child's three standard streams are hidden files in the run's folder, so no pipe
 * can fill up and block it, and they are read back once it has ended. The CSV readers split a
 * report's text into fields and then key them by the header row. The rest builds HTTP answers and
 * reads colours out of BMP bytes.
 */
#include "tests/gui/batch_support.h"

#include "tests/support/temp_folder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace snapvane::test {

namespace fs = std::filesystem;

Outcome RunSnapvane(const std::vector<std::string>& args, const std::string& folder,
                    const std::string& input, const std::function<void(pid_t)>& meanwhile) {
    return RunProgram(SNAPVANE_BINARY, args, folder, input, meanwhile);
}

// The child opens the stream files after the switch to folder, so folder must be an absolute path;
// a relative program path is likewise looked up from there.
Outcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::string& folder, const std::string& input,
                   const std::function<void(pid_t)>& meanwhile) {
    const std::string in_path = folder + "/.stdin", out_path = folder + "/.stdout",
                      err_path = folder + "/.stderr";
    { std::ofstream(in_path, std::ios::binary) << input; }
    std::vector<std::string> argv_text = {program};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    // These pointers lead into argv_text's strings, which must not change until the spawn is over;
    // env relies on env_text in the same way.
    std::vector<char*> argv;
    for (std::string& arg : argv_text)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    for (char** entry = environ; *entry; ++entry)
        if (!std::string(*entry).starts_with("DISPLAY=")) env_text.push_back(*entry);
    std::vector<char*> env;
    for (std::string& entry : env_text)
        env.push_back(entry.data());
    env.push_back(nullptr);

    // In a process group of its own, as a command started from a shell is.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group whose id is the child's own pid, which is what lets kill(-pid)
    // below reach the child's helpers too.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // The working folder belongs to the whole test process: the child inherits it at the spawn,
    // and it is put back straight after.
    const std::string old_folder = fs::current_path().string();
    fs::current_path(folder);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), env.data());
    fs::current_path(old_folder);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    Outcome outcome;
    if (spawned != 0) return outcome;
    int status = 0;
    bool ended = false;
    // 240000 ms in steps of 20 make 12000 polls. Time spent inside meanwhile is not counted, so a
    // slow callback stretches the limit.
    for (int waited = 0; waited < 240000 && !ended; waited += 20) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (ended) break;
        if (meanwhile) meanwhile(pid);
        usleep(20000);
    }
    if (!ended) {
        // A run that hangs may not answer the signals it handles: its whole group goes at once.
        kill(-pid, SIGKILL);
        // Collects the killed child so that no zombie stays; status keeps its -1, as it does after
        // a death by signal.
        waitpid(pid, &status, 0);
    } else if (WIFEXITED(status)) {
        outcome.status = WEXITSTATUS(status);
    }
    outcome.out = ReadText(out_path);
    outcome.err = ReadText(err_path);
    // Removed so that a test listing the folder finds only what the program wrote.
    for (const std::string& path : {in_path, out_path, err_path})
        fs::remove(path);
    return outcome;
}

std::vector<std::vector<std::string>> CsvRows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Starts with one field, so an empty line gives a row of one empty field. The line
        // a,"b,""c""" gives two: a and b,"c".
        std::vector<std::string> fields(1);
        bool quoted = false;
        for (std::size_t i = 0; i < line.size(); ++i) {
            const char c = line[i];
            // Only inside quotes is a doubled quote a literal one; i++ skips its twin. Without the
            // quoted test, an empty field written as "" would come out as a quote.
            if (c == '"' && quoted && i + 1 < line.size() && line[i + 1] == '"')
                fields.back() += line[i++];
            else if (c == '"')
                quoted = !quoted;
            else if (c == ',' && !quoted)
                fields.emplace_back();
            else
                fields.back() += c;
        }
        rows.push_back(fields);
    }
    return rows;
}

std::vector<std::map<std::string, std::string>> ReportRows(const std::string& text) {
    const std::vector<std::vector<std::string>> rows = CsvRows(text);
    std::vector<std::map<std::string, std::string>> named;
    // With empty text the loop never runs, so rows[0] is not touched.
    for (std::size_t i = 1; i < rows.size(); ++i) {
        std::map<std::string, std::string>& row = named.emplace_back();
        // A short row simply lacks its last columns, and fields beyond the header are dropped.
        for (std::size_t j = 0; j < rows[0].size() && j < rows[i].size(); ++j)
            row[rows[0][j]] = rows[i][j];
    }
    return named;
}

std::string Hex(const Colour& colour) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.red, colour.green, colour.blue);
    return text;
}

std::string HttpResponse(const std::string& head, const std::string& page) {
    return head + "Content-Type: text/html\r\nContent-Length: " + std::to_string(page.size()) +
           "\r\nConnection: close\r\n\r\n" + page;
}

Colour MiddleOf(const std::vector<std::uint8_t>& bmp) {
    // Row 45 from the top is stored as row 89 - 45 = 44. A row takes 120 * 3 = 360 bytes, with no
    // padding, so this is 54 + 15840 + 180 = 16074.
    const std::size_t at = 54 + (89 - 45) * 360 + 60 * 3;
    // 54 + 90 * 360 = 32454 bytes; the check comes before any byte is read.
    if (bmp.size() != 32454) return {-1, -1, -1};
    return {bmp[at + 2], bmp[at + 1], bmp[at]};
}

bool Near(const Colour& a, const Colour& b) {
    return std::abs(a.red - b.red) <= 8 && std::abs(a.green - b.green) <= 8 &&
           std::abs(a.blue - b.blue) <= 8;
}

Bitmap ReadBmp(const std::string& path) {
    const std::vector<std::uint8_t> file = ReadBytes(path);
    // Four bytes, lowest first; at() throws when the file ends before them.
    auto number = [&](std::size_t at) {
        return int(file.at(at) | file.at(at + 1) << 8 | file.at(at + 2) << 16 |
                   file.at(at + 3) << 24);
    };
    const int width = number(18), height = number(22), offset = number(10);
    Bitmap picture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Picture row 0 is the file's last: at 120 x 90 it starts at 54 + 89 * 360 = 32094.
            const std::size_t at = offset + std::size_t(height - 1 - y) * picture.RowSize() + 3 * x;
            picture.SetPixel(x, y, file.at(at), file.at(at + 1), file.at(at + 2));
        }
    return picture;
}

} // namespace snapvane::test
