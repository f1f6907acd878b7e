#pragma once

#include "rules/batch_options.h"
#include "rules/page_list.h"
#include "rules/serve_options.h"
#include "rules/shard.h"
#include "rules/version.h"

#include <string>
#include <vector>

namespace snapvane {

// What snapvane --join was asked to do: one report from the reports of a list's shards.
struct JoinOptions {
    std::vector<std::string> lists;   // the list's files, in order ("-": standard input)
    std::vector<std::string> reports; // the shards' reports
    std::string report = "-";         // the joined report; "-": standard output; empty: none
    std::string jsonl{};              // the joined rows as JSON Lines too; "-": standard output
    std::string html{};               // not empty: the contact sheet of the joined report
    PixelSize thumb{120, 90};         // the miniatures' size, as the sheet shows them
    bool operator==(const JoinOptions&) const = default;
};

// What the program was started to do.
struct CommandLine {
    enum class Mode { Window, Batch, Join, Help, Version, Serve };
    Mode mode = Mode::Window;
    std::string address; // Window: the address to load at once, if any
    BatchOptions batch;  // Batch
    JoinOptions join;    // Join
    ServeOptions serve;  // Serve
};

// Reads the arguments after the program name:
//   snapvane [URL]                      the window, loading URL at once
//   snapvane --batch [OPTIONS] URL...   thumbnails without a window
//   snapvane --join -i LIST [--report FILE] [--jsonl FILE] [--html FILE] REPORT...
//                                       one report from the shards' reports, and its contact sheet
//   snapvane --serve [OPTIONS]          thumbnails on demand over HTTP
//   snapvane -h | --help | --version
// Throws UsageError for anything else; an unknown option's message names the nearest known one.
// Files an option names (--cookies FILE, --javascript @FILE) are read here. environment: the
// variables a batch reads without --proxy (ProxyFromEnvironment); empty: none.
CommandLine ParseCommandLine(const std::vector<std::string>& args,
                             const Environment& environment = {});

// Reads the arguments that follow --batch. Throws UsageError for an unknown option, a missing or
// malformed value, or no address and no input file at all.
BatchOptions ParseBatchOptions(const std::vector<std::string>& args,
                               const Environment& environment = {});

// The recipe of a page of the list: defaults (the command line's), with the address and the
// options of the page's line. Each option of a page is named by its long name and takes what the
// command line takes, as a text or a number (true or false for an option without a value, a list
// of texts for one that may be given again, which replaces the command line's); the options of
// the whole run (--output, --jobs...) are not a page's. Throws UsageError, "LIST line N: ...", its
// message after list (which names the list); for a page of no line (line 0: a request's),
// "LIST...".
PageRecipe PageRecipeOf(const ListedPage& page, const PageRecipe& defaults,
                        const std::string& list);

// What a page's option named name (its long name) takes: it is none of a page's, it takes no value
// (--grayscale), it takes one, or it may be given again (--header), each time adding a value.
enum class PageOptionKind { None, Flag, Value, Values };
PageOptionKind PageOptionOf(const std::string& name);

// The text of --help, ending in a newline.
const std::string& UsageText();

} // namespace snapvane
