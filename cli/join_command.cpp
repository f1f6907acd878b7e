#include "cli/join_command.h"

#include "cli/batch_command.h"
#include "cli/batch_start.h"
#include "files/file_writer.h"
#include "plan/output_checks.h"
#include "rules/contact_sheet.h"
#include "rules/escaped_text.h"
#include "rules/json_lines.h"
#include "rules/page_address.h"
#include "rules/report_join.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace snapvane {
namespace {

// The most a shard report may hold: 1 GiB, far above the report of a list of a million pages.
constexpr std::size_t kMaxShardReport = std::size_t{1} << 30;

// What a file is that is no regular file, for a message.
std::string KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    return "no regular file";
}

// The whole text of a shard report, which must be a regular file of at most kMaxShardReport bytes
// (opened without waiting, so that a FIFO is turned down rather than waited on). Throws UsageError
// naming the file.
std::string ReadShardReport(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) throw UsageError("cannot read '" + path + "': " + std::strerror(errno));
    std::string text;
    std::string problem;
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        problem = "cannot read '" + path + "': " + std::strerror(errno);
    else if (!S_ISREG(info.st_mode))
        problem = "'" + path + "' is " + KindOf(info.st_mode) + ", not a report";
    while (problem.empty()) {
        char buffer[1 << 16];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) problem = "cannot read '" + path + "': " + std::strerror(errno);
        if (got <= 0) break;
        if (text.size() + static_cast<std::size_t>(got) > kMaxShardReport)
            problem = "'" + path + "' is larger than 1 GiB, more than any report of a list";
        else
            text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (!problem.empty()) throw UsageError(problem);
    return text;
}

} // namespace

int RunJoin(const JoinOptions& options) {
    std::vector<std::string> addresses;
    std::vector<ShardReport> reports;
    try {
        CheckJoinFiles(options);
        for (const std::string& list : options.lists) {
            // Completed as the batch completes them, so that the rows are found by the address
            // the batch took.
            for (const ListedPage& page : ReadListFile(list))
                addresses.push_back(CompleteAddress(page.address).address);
        }
        for (const std::string& report : options.reports)
            reports.push_back({report, ReadShardReport(report)});
    } catch (const UsageError& error) {
        std::fprintf(stderr, "snapvane: %s\n", EscapedText(error.what()).c_str());
        return 2;
    }

    const JoinedReport joined = JoinReports(addresses, reports);
    if (!joined.problems.empty()) {
        std::fprintf(stderr,
                     "snapvane: the reports do not give each line of the list one row; "
                     "nothing written:\n%s",
                     joined.Summary().c_str());
        return kReportsDoNotCoverTheList;
    }
    bool failed = false;
    for (const ReportRow& row : joined.rows)
        failed = failed || !row.ok;
    // The report and the JSON Lines given, each whole.
    const struct {
        const std::string& destination;
        ReportFormat format;
        const char* what;
    } outputs[] = {{options.report, ReportFormat::Csv, "the report"},
                   {options.jsonl, ReportFormat::JsonLines, "the JSON Lines"}};
    for (const auto& output : outputs) {
        if (output.destination.empty()) continue;
        std::string text = ReportStart(output.format);
        for (const ReportRow& row : joined.rows)
            text += ReportRowLine(output.format, row);
        try {
            if (output.destination == "-") {
                if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
                    std::fflush(stdout) != 0)
                    throw FileError(std::string("Cannot write to standard output. ") +
                                    std::strerror(errno));
            } else {
                WriteFileAtomically(
                    output.destination,
                    {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
            }
        } catch (const std::exception& error) {
            std::fprintf(stderr, "snapvane: %s could not be written: %s\n", output.what,
                         error.what());
            return kReportNotWritten;
        }
    }
    if (!options.html.empty()) {
        // The sheet of the whole list: the shards' settings are not in their reports.
        SheetRun run;
        run.settings = {{"Joined from", std::to_string(reports.size()) + " shard reports"}};
        run.thumb = options.thumb;
        run.lines = joined.rows.size();
        try {
            std::error_code error;
            const std::string sheet = ContactSheetHtml(
                joined.rows, run, options.html, std::filesystem::current_path(error).string());
            WriteFileAtomically(
                options.html, {reinterpret_cast<const std::uint8_t*>(sheet.data()), sheet.size()});
        } catch (const std::exception& error) {
            std::fprintf(stderr, "snapvane: the contact sheet could not be written: %s\n",
                         error.what());
            return kReportNotWritten;
        }
    }
    std::fprintf(stderr, "snapvane: %zu rows from %zu reports%s\n", joined.rows.size(),
                 reports.size(), failed ? ", some of them failed pages" : "");
    return failed ? 1 : 0;
}

} // namespace snapvane
