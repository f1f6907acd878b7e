#include "plan/output_checks.h"

#include "files/file_writer.h"
#include "files/output_clash.h"
#include "files/output_place.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

namespace snapvane {
namespace {

namespace fs = std::filesystem;

// Whether a new file can be made in folder: made and removed at once.
void CheckWritable(const std::string& option, const fs::path& folder) {
    std::string probe = (folder / kTemporaryNameTemplate).string();
    const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0)
        throw UsageError(option + ": cannot write in '" + folder.string() +
                         "': " + std::strerror(errno));
    ::close(fd);
    ::unlink(probe.c_str());
}

// A file the run writes besides the pages' (the report, the JSON Lines, the sheet), as given: its
// option, its path ("" when not given, "-" for standard output), and what it is called in a
// message about its file.
struct OutputFile {
    const char* option;
    const std::string& path;
    const char* owner; // "the report's"
};

// The run's outputs, given to the run or the join: the report, the JSON Lines and the sheet.
std::vector<OutputFile> OutputFiles(const std::string& report, const std::string& jsonl,
                                    const std::string& html) {
    return {{"--report", report, "the report's"},
            {"--jsonl", jsonl, "the JSON Lines'"},
            {"--html", html, "the contact sheet's"}};
}

// The outputs given: neither a folder nor one file, each in a folder that is there (or is
// made_folder, which the run makes) and can be written in: the folder of the file itself, at the
// end of the links to it. A special file is written into where it is.
void CheckOutputFiles(const std::vector<OutputFile>& outputs, const fs::path& made_folder) {
    std::error_code error;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const OutputFile& output = outputs[i];
        if (output.path.empty() || output.path == "-") continue;
        for (std::size_t before = 0; before < i; ++before)
            if (!outputs[before].path.empty() && outputs[before].path != "-" &&
                fs::weakly_canonical(output.path, error) ==
                    fs::weakly_canonical(outputs[before].path, error))
                throw UsageError(std::string(output.option) + ": '" + output.path + "' is " +
                                 outputs[before].owner + " file too");
        OutputPlace place;
        try {
            place = PlaceOfOutput(output.path);
        } catch (const FileError& failure) {
            throw UsageError(std::string(output.option) + ": " + failure.what());
        }
        if (place.kind == OutputPlace::Kind::Stream) continue;
        if (fs::is_directory(place.path, error))
            throw UsageError(std::string(output.option) + ": '" + output.path + "' is a folder");
        const fs::path parent = fs::path(place.path).parent_path();
        const fs::path folder = parent.empty() ? "." : parent;
        const bool made_by_us =
            !made_folder.empty() &&
            fs::weakly_canonical(folder, error) == fs::weakly_canonical(made_folder, error);
        if (made_by_us) continue;
        if (!fs::is_directory(folder, error))
            throw UsageError(std::string(output.option) + ": there is no folder '" +
                             folder.string() + "'");
        CheckWritable(output.option, folder);
    }
}

} // namespace

std::string ResumedFile(const BatchOptions& options) {
    for (const std::string& path : {options.report, options.jsonl})
        if (!path.empty() && path != "-") return path;
    return "";
}

void CheckDestinations(const BatchOptions& options) {
    std::error_code error;
    const fs::path output = options.output_folder.empty() ? "." : options.output_folder;
    if (fs::exists(output, error) && !fs::is_directory(output, error))
        throw UsageError("--output: '" + options.output_folder + "' is not a folder");
    CheckOutputFiles(OutputFiles(options.report, options.jsonl, options.html), output);
    const std::string resumed = ResumedFile(options);
    if (options.resume && resumed.empty())
        throw UsageError("--resume needs the report of the run to resume (--report FILE or --jsonl "
                         "FILE)");
    if (options.resume && IsStreamOutput(resumed))
        throw UsageError("--resume needs the report of the run to resume (--report FILE or --jsonl "
                         "FILE), not a special file: '" +
                         resumed + "' holds no earlier rows to read");
    if (!options.output_folder.empty()) {
        fs::create_directories(options.output_folder, error);
        if (error)
            throw UsageError("--output: cannot make the folder '" + options.output_folder +
                             "': " + error.message());
    }
    CheckWritable("--output", output);
}

void CheckJoinFiles(const JoinOptions& options) {
    std::vector<GivenFile> read;
    for (const std::string& list : options.lists)
        read.push_back({"--input", list});
    for (const std::string& report : options.reports)
        read.push_back({"--join", report, "the shard report"});
    const std::string clash = OutputClash(
        read, {{"--report", options.report}, {"--jsonl", options.jsonl}, {"--html", options.html}},
        {}, "", false);
    if (!clash.empty()) throw UsageError(clash);
    CheckOutputFiles(OutputFiles(options.report, options.jsonl, options.html), {});
}

} // namespace snapvane
