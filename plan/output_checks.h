#pragma once

#include "rules/batch_options.h"
#include "rules/command_line.h"

#include <string>

// The checks of the files a run or a join writes besides the pages', before anything is written.
// Apart from the plan, which reads earlier pictures with --resume: the program itself checks the
// files of --join, and links no picture library for it.
namespace snapvane {

// The output folder, the report's place, the JSON Lines' and the contact sheet's must be usable
// before anything is written, each a file of its own: the output folder is made if missing, and a
// file is made and removed at once in each. Throws UsageError naming the option at fault.
void CheckDestinations(const BatchOptions& options);

// The files of snapvane --join, checked as a batch checks its own before anything is written:
// neither the joined report, its JSON Lines nor the sheet may be a list or a shard report it reads,
// nor another of them, nor a folder, and each must lie in a folder that can be written in. Throws
// UsageError naming the option at fault.
void CheckJoinFiles(const JoinOptions& options);

// The file an earlier run's rows are read from with --resume: the report's, or without one the
// JSON Lines'; "" when neither is a file.
std::string ResumedFile(const BatchOptions& options);

} // namespace snapvane
