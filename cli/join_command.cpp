/*
 * Joins shard reports into one report: the address lists and the reports are read whole,
 * JoinReports matches them, and the text is built only from a join without problems. All of it is
 * held in memory, so an input that cannot be read or a list that is not covered leaves the output
 * files untouched. The contact sheet comes last and is made from the same joined rows, so the
 * report is already written when the sheet fails. Messages go to standard error because standard
 * output may carry the report.
 */
#include "cli/join_command.h"

#include "cli/batch_command.h"
#include "files/file_writer.h"
#include "rules/address_list.h"
#include "rules/contact_sheet.h"
#include "rules/report_join.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

namespace snapvane {
namespace {

// The whole text of a file ("-": standard input). Throws UsageError naming option and file.
std::string ReadWhole(const std::string& option, const std::string& path) {
    if (path == "-") {
        std::ostringstream text;
        text << std::cin.rdbuf();
        return text.str();
    }
    std::ifstream file(path, std::ios::binary);
    // The option text brings its own colon and space, or is empty for a report: "--input: " and
    // list.txt give "--input: cannot read 'list.txt': " and the system's reason.
    if (!file) throw UsageError(option + "cannot read '" + path + "': " + std::strerror(errno));
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) throw UsageError(option + "cannot read '" + path + "'");
    return text;
}

} // namespace

int RunJoin(const JoinOptions& options) {
    std::vector<std::string> addresses;
    std::vector<ShardReport> reports;
    try {
        // The sheet is written second and would replace the report. Comparing the resolved paths
        // also catches two spellings of one file, and neither has to exist yet.
        if (!options.html.empty() && options.report != "-" &&
            std::filesystem::weakly_canonical(options.html) ==
                std::filesystem::weakly_canonical(options.report))
            throw UsageError("--html: '" + options.html + "' is the report's file too");
        // Lists are appended in the order given, and an address that stands in two of them is kept
        // twice.
        for (const std::string& list : options.lists) {
            std::istringstream text(ReadWhole("--input: ", list));
            const std::vector<std::string> lines = ReadAddressList(text);
            addresses.insert(addresses.end(), lines.begin(), lines.end());
        }
        for (const std::string& report : options.reports)
            reports.push_back({report, ReadWhole("", report)});
    } catch (const UsageError& error) {
        std::fprintf(stderr, "snapvane: %s\n", error.what());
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
    std::string text = ReportHeader();
    bool failed = false;
    for (const ReportRow& row : joined.rows) {
        text += ReportLine(row);
        // A failed row does not stop the join: rows ok, failed, ok are all written, and only the
        // exit status becomes 1.
        failed = failed || !row.ok;
    }
    try {
        if (options.report == "-") {
            // fwrite may only fill the buffer; flushing here brings a full disk or a closed pipe
            // to light while the status can still tell of it.
            if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
                std::fflush(stdout) != 0)
                throw FileError(std::string("Cannot write to standard output. ") +
                                std::strerror(errno));
        } else {
            WriteFileAtomically(options.report,
                                {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "snapvane: the report could not be written: %s\n", error.what());
        return kReportNotWritten;
    }
    if (!options.html.empty()) {
        // The sheet of the whole list: the shards' settings are not in their reports.
        SheetRun run;
        run.settings = {{"Joined from", std::to_string(reports.size()) + " shard reports"}};
        run.thumb = options.thumb;
        run.lines = joined.rows.size();
        try {
            // With an error code, a current directory that cannot be read gives an empty path
            // instead of an exception that would cost the sheet.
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
