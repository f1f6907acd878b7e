#pragma once

#include <string>
#include <vector>

namespace snapvane {

// A file that a run is given, as the option that names it and its path as typed; for a file it
// reads, what it is to the run.
struct GivenFile {
    std::string option; // "--input", "--report"
    std::string path;
    std::string what = "the list"; // "the shard report" (option "--join")
};

// A file the run writes, and for what.
struct WrittenFile {
    std::string path;
    std::string what; // "the JPEG of http://a/", shown in the message
};

// Why a run would write over or remove a file it reads or writes otherwise, or "" when it would
// not: an output given (the report, the contact sheet) that is a file the run reads (lists: a list
// of addresses, or a shard report that a join reads), a file read or an output given that is one of
// the page files the run writes, or one that lies in the output folder under the name of the
// temporary files that a resumed run removes there (".snapvane-" and six characters). Files are
// compared themselves, not their names: another spelling of a path, a symbolic link and a hard
// link to a file are that file. The message names both, as typed. Lists read from standard input
// and outputs to standard output ("-") or another special file, and outputs not given (""), are
// no files.
std::string OutputClash(const std::vector<GivenFile>& lists, const std::vector<GivenFile>& outputs,
                        const std::vector<WrittenFile>& written, const std::string& output_folder,
                        bool resume);

} // namespace snapvane
