/*
 * Feeds argument lists to the command line parser and compares the resulting options, or the text
 * of the UsageError, with values written out here. Most tests build an expected options object
 * from its defaults and set just the fields the arguments should change, so that a stray change to
 * another field shows as well. Three tests compare the program's own texts with other sources: the
 * version with CMakeLists.txt, the help with the batch page, and the defaults in the help with
 * what the parser does without the option. Those that read files find them through
 * SNAPVANE_TEST_DATA.
 */
#include "rules/command_line.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>

namespace snapvane {
namespace {

using Mode = CommandLine::Mode;
using Kind = AddressSource::Kind;

// No words at all is a valid command line: it opens the window with an empty address. After "--" a
// word is an address even when it starts with a dash, while a second address is an error.
TEST(CommandLine, TheWindowTakesAtMostOneAddress) {
    EXPECT_EQ(ParseCommandLine({}).mode, Mode::Window);
    EXPECT_EQ(ParseCommandLine({}).address, "");
    const CommandLine one = ParseCommandLine({"http://example.org/"});
    EXPECT_EQ(one.mode, Mode::Window);
    EXPECT_EQ(one.address, "http://example.org/");
    EXPECT_EQ(ParseCommandLine({"--", "-odd"}).address, "-odd");
    EXPECT_THROW(ParseCommandLine({"a", "b"}), UsageError);
}

// Help and version win over the mode and over checks of the rest: "--batch -q 5 --help" names no
// address, which would be a usage error without the --help.
TEST(CommandLine, HelpAndVersion) {
    EXPECT_EQ(ParseCommandLine({"-h"}).mode, Mode::Help);
    EXPECT_EQ(ParseCommandLine({"--help"}).mode, Mode::Help);
    EXPECT_EQ(ParseCommandLine({"--version"}).mode, Mode::Version);
    EXPECT_EQ(ParseCommandLine({"--batch", "-q", "5", "--help"}).mode, Mode::Help);
    EXPECT_EQ(ParseCommandLine({"--batch", "--version", "x"}).mode, Mode::Version);
    EXPECT_NE(UsageText().find("snapvane --batch [OPTIONS] URL..."), std::string::npos);
}

// The version as CMakeLists.txt's project() line writes it, read here from the file itself.
TEST(CommandLine, TheVersionIsTheProjectsAndTheTitleShowsItsFirstTwoNumbers) {
    // The macro is a string literal that joins with the one after it, giving a path to the folder
    // above the test data.
    std::ifstream file(SNAPVANE_TEST_DATA "/../CMakeLists.txt");
    ASSERT_TRUE(file) << "CMakeLists.txt not found";
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::smatch project;
    // The \b after the third number keeps a version with letters straight after it from matching
    // as if they were not there.
    ASSERT_TRUE(std::regex_search(
        text, project, std::regex(R"(project\(snapvane VERSION ([0-9]+)\.([0-9]+)\.([0-9]+)\b)")));
    // The conversions copy the matched digits out of the match. For a version 1.2.3 the checks
    // below would expect "1.2.3", "snapvane 1.2.3" and the title "Snapvane 1.2", with a capital
    // and without the last number.
    const std::string major = project[1], minor = project[2], patch = project[3];
    EXPECT_EQ(std::string(kVersion), major + "." + minor + "." + patch);
    EXPECT_EQ(std::string(kVersionText), "snapvane " + major + "." + minor + "." + patch);
    EXPECT_EQ(std::string(kProgramTitle), "Snapvane " + major + "." + minor);
}

// The batch's page in docs/ shows --help's list of commands and options, line for line, so an
// option added to the table shows there too.
TEST(CommandLine, TheBatchPageShowsEveryLineOfHelp) {
    std::ifstream page(SNAPVANE_TEST_DATA "/../docs/batch.md");
    ASSERT_TRUE(page) << "docs/batch.md not found";
    // Lines are looked up whole, leading spaces included, but in no particular order, so the page
    // may put its own text between them.
    std::set<std::string> page_lines;
    for (std::string line; std::getline(page, line);)
        page_lines.insert(line);
    std::istringstream help(UsageText());
    std::string line;
    // The heading is taken off first: it has to be in the help, but need not be in the page.
    ASSERT_TRUE(std::getline(help, line));
    EXPECT_EQ(line, "Usage:");
    int listed = 0;
    // The block compared ends at the first empty line of the help; the text after that is not
    // looked at.
    while (std::getline(help, line) && !line.empty()) {
        EXPECT_TRUE(page_lines.contains(line)) << "not in docs/batch.md: " << line;
        ++listed;
    }
    // Without this the test would pass on a help text whose list came out empty.
    EXPECT_GT(listed, 2); // the two commands and at least one option
}

// Each default --help shows, typed as the option's value, gives what leaving the option out gives:
// the help says what the program does. (The manual page and docs/batch.md are checked against the
// help's defaults by help_in_step.py.)
TEST(CommandLine, TheDefaultsHelpShowsAreWhatLeavingTheOptionOutGives) {
    // Captures the long option's name and its default from a line that has a placeholder of
    // letters, an explanation and "(default ...)" at its very end. A line "--delay MS   wait first
    // (default 0)" would give "delay" and "0". A default with a space in it does not match.
    const std::regex entry(R"(--([a-z-]+) [A-Za-z]+ +.*\(default ([^ )]+)\)$)");
    // One address is given because --batch refuses to run without a source. The same address is
    // used below, so the two results can differ only by the option.
    const BatchOptions left_out = ParseBatchOptions({"http://a/"});
    std::istringstream help(UsageText());
    std::string previous, option;
    int defaults = 0;
    // A line that starts with seven spaces is joined to the one before it, so that the option's
    // name and its default are seen together. The step previous = line runs after a continue too,
    // so the join is with the line directly above, whether or not that one matched.
    for (std::string line; std::getline(help, line); previous = line) {
        // An explanation too long for its option's line starts on the next line.
        const std::string whole = line.starts_with("       ") ? previous + line : line;
        std::smatch found;
        if (!std::regex_search(whole, found, entry)) continue;
        SCOPED_TRACE(whole);
        // An explanation that holds "--serve: " marks an option of the server. --batch would
        // refuse it, so both sides are parsed with --serve instead.
        if (whole.find("--serve: ") != std::string::npos) {
            EXPECT_EQ(ParseCommandLine({"--serve", "--" + found[1].str(), found[2].str()}).serve,
                      ParseCommandLine({"--serve"}).serve);
        } else {
            // The options are compared whole: typing a default must leave no other trace in them,
            // such as a note that the option was given.
            EXPECT_EQ(ParseBatchOptions({"http://a/", "--" + found[1].str(), found[2].str()}),
                      left_out);
        }
        ++defaults;
    }
    // Guards against a change in the help's layout that the pattern no longer matches, which would
    // leave the loop with nothing to check.
    EXPECT_GE(defaults, 8);
}

// Mixes the ways to give a value: as the next word ("-i list.txt"), after an equals sign
// ("--output=out") and joined to a short option ("-q35"). Everything after "--" is an address, so
// "-c" and "--quality" there are not options.
TEST(CommandLine, BatchOptionsInEverySpelling) {
    const BatchOptions options = ParseBatchOptions({"a",
                                                    "-i",
                                                    "list.txt",
                                                    "--output=out",
                                                    "-q35",
                                                    "--grayscale",
                                                    "--progressive",
                                                    "--pane",
                                                    "800x600",
                                                    "--thumb=64x48",
                                                    "--delay",
                                                    "250",
                                                    "--timeout",
                                                    "1.5",
                                                    "--page-memory=300",
                                                    "--accept-status",
                                                    "404,500-599",
                                                    "-j",
                                                    "3",
                                                    "--report",
                                                    "r.csv",
                                                    "--html=s.html",
                                                    "b",
                                                    "--input",
                                                    "-",
                                                    "--",
                                                    "-c",
                                                    "--quality"});
    BatchOptions expected;
    // Addresses and input files share one list in the order they were typed; a file between two
    // addresses keeps its place.
    expected.sources = {{Kind::Address, "a"},  {Kind::File, "list.txt"},
                        {Kind::Address, "b"},  {Kind::File, "-"},
                        {Kind::Address, "-c"}, {Kind::Address, "--quality"}};
    expected.output_folder = "out";
    expected.recipe.quality = 35;
    expected.recipe.grayscale = expected.recipe.progressive = true;
    expected.recipe.pane = {800, 600};
    expected.recipe.thumb = {64, 48};
    expected.recipe.delay_ms = 250;
    // The option takes seconds, with a fraction allowed, and the recipe keeps milliseconds: 1.5
    // becomes 1500.
    expected.recipe.timeout_ms = 1500;
    expected.page_memory_mb = 300;
    // A single status is kept as a range with equal ends, so 404 becomes {404, 404} beside {500,
    // 599}.
    expected.accept_status = {{404, 404}, {500, 599}};
    expected.jobs = 3;
    expected.report = "r.csv";
    expected.html = "s.html";
    EXPECT_EQ(options, expected);
    // The option may come anywhere; a later value wins.
    const CommandLine late = ParseCommandLine({"-q", "10", "--batch", "x", "-q", "20"});
    // Here -q comes before --batch, so the parser can't refuse an option of the batch until it has
    // seen the whole line.
    EXPECT_EQ(late.mode, Mode::Batch);
    EXPECT_EQ(late.batch.recipe.quality, 20);
    // Both ends of the range are allowed; the table of errors below has -1 and 101, just outside
    // it.
    EXPECT_EQ(ParseBatchOptions({"-q", "0", "x"}).recipe.quality, 0);
    EXPECT_EQ(ParseBatchOptions({"-q", "100", "x"}).recipe.quality, 100);
    EXPECT_EQ(ParseBatchOptions({"-i", "-"}).sources,
              (std::vector<AddressSource>{{Kind::File, "-"}}));
}

// The index stays as typed, counted from 1: "2/3" is index 2 of 3. "auto" marks the choice as left
// to the environment, and "auto/8" fixes the count alone. Without the option there is no choice at
// all, which differs from a choice of defaults.
TEST(CommandLine, Shards) {
    EXPECT_EQ(ParseBatchOptions({"x"}).shard, std::nullopt);
    EXPECT_EQ(ParseBatchOptions({"x", "--shard", "2/3"}).shard,
              (ShardChoice{.index = 2, .count = 3}));
    EXPECT_EQ(ParseBatchOptions({"x", "--shard=auto"}).shard,
              (ShardChoice{.from_environment = true}));
    EXPECT_EQ(ParseBatchOptions({"x", "--shard", "auto/8"}).shard,
              (ShardChoice{.from_environment = true, .count = 8}));
}

// snapvane --join: the lists with -i, the reports as the other words, the joined report with
// --report.
TEST(CommandLine, JoiningReports) {
    // The same -i that adds sources to a batch adds lists here, and other words become reports
    // instead of addresses. After "--" that holds for "-odd.csv" too.
    const CommandLine command =
        ParseCommandLine({"--join", "-i", "list.txt", "one.csv", "--report=all.csv", "--input",
                          "more.txt", "--", "-odd.csv"});
    ASSERT_EQ(command.mode, Mode::Join);
    EXPECT_EQ(command.join, (JoinOptions{.lists = {"list.txt", "more.txt"},
                                         .reports = {"one.csv", "-odd.csv"},
                                         .report = "all.csv"}));
    // A join without --report sends the joined report to "-", as a batch does.
    EXPECT_EQ(ParseCommandLine({"--join", "-i", "-", "a.csv"}).join.report, "-");
    const CommandLine sheet = ParseCommandLine(
        {"--join", "-i", "l", "--html", "all.html", "--thumb", "160x120", "a.csv"});
    EXPECT_EQ(sheet.join.html, "all.html");
    EXPECT_EQ(sheet.join.thumb, (PixelSize{160, 120}));
    EXPECT_EQ(ParseCommandLine({"--join", "--help"}).mode, Mode::Help);
}

// Standard output takes the JSON Lines in place of the report when they are asked for there and the
// report is not; both there is bad usage.
TEST(CommandLine, StandardOutputTakesOneOfReportAndJsonLines) {
    // An empty name means that the output is not written. The report falls back to "-", except
    // when the JSON Lines go there and no report was named: then it becomes empty. Naming a file
    // for the report, as in the fourth case, keeps both.
    const struct {
        std::vector<std::string> args;
        std::string report, jsonl;
    } cases[] = {
        {{"--batch", "x"}, "-", ""},
        {{"--batch", "x", "--jsonl", "rows.jsonl"}, "-", "rows.jsonl"},
        {{"--batch", "x", "--jsonl", "-"}, "", "-"},
        {{"--batch", "x", "--jsonl=-", "--report", "r.csv"}, "r.csv", "-"},
        {{"--join", "-i", "l", "--jsonl", "-", "a.csv"}, "", "-"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const CommandLine command = ParseCommandLine(c.args);
        // Each mode fills its own options, so the fields must be read from the one that was
        // parsed.
        const bool join = command.mode == Mode::Join;
        EXPECT_EQ(join ? command.join.report : command.batch.report, c.report);
        EXPECT_EQ(join ? command.join.jsonl : command.batch.jsonl, c.jsonl);
    }
    // The two differ in mode, in the order of the options and in spelling, yet expect the same
    // message, always with --report first.
    for (const std::vector<std::string>& both :
         {std::vector<std::string>{"--batch", "x", "--report", "-", "--jsonl", "-"},
          std::vector<std::string>{"--join", "-i", "l", "--jsonl", "-", "--report=-", "a.csv"}}) {
        try {
            ParseCommandLine(both);
            // Reached only when nothing was thrown; without it an accepted command line would pass
            // unnoticed.
            ADD_FAILURE() << "no UsageError";
        } catch (const UsageError& error) {
            EXPECT_EQ(std::string(error.what()), "--report - and --jsonl - both go to standard "
                                                 "output: give a file to one of them");
        }
    }
}

// snapvane --serve: its own options, the run's it shares with --batch, and a page's options as
// every request's defaults; the batch's own and addresses are refused, and its own are not the
// batch's.
TEST(CommandLine, ServeOptions) {
    const CommandLine command = ParseCommandLine(
        {"--serve", "--listen",   "[::1]:9000",   "-j",       "3",          "--queue=0",
         "--cache", "c",          "--cache-size", "512M",     "--max-age",  "60",
         "--allow", "10.0.0.0/8", "--deny",       "10.1.2.3", "--key-file", "k",
         "--thumb", "240x180",    "--timeout",    "5"});
    ASSERT_EQ(command.mode, Mode::Serve);
    // The server keeps the options it shares with --batch in a nested batch, which is why jobs,
    // thumb and timeout are set there and the rest on the server's options.
    ServeOptions expected;
    // The brackets of "[::1]:9000" only keep the address apart from the port and are not part of
    // the host.
    expected.host = "::1";
    expected.port = 9000;
    expected.batch.jobs = 3;
    expected.queue = 0;
    expected.cache = "c";
    // M counts in powers of two: 512 * 2^20 = 536870912 bytes.
    expected.cache_bytes = 512LL << 20;
    expected.max_age_s = 60;
    // The networks stay in the order given, true for --allow and false for --deny. The order
    // carries meaning, because the guard lets a later network win over an earlier one of the same
    // size.
    expected.networks = {{true, *ParseIpNetwork("10.0.0.0/8")},
                         {false, *ParseIpNetwork("10.1.2.3")}};
    expected.key_file = "k";
    expected.batch.recipe.thumb = {240, 180};
    expected.batch.recipe.timeout_ms = 5000;
    EXPECT_EQ(command.serve, expected);
    EXPECT_EQ(ParseCommandLine({"--serve", "--listen=localhost:0"}).serve.host, "localhost");
    // The suffix may be in lower case. 2 * 2^30 = 2147483648 is one more than a signed 32-bit int
    // holds, hence the long long.
    EXPECT_EQ(ParseCommandLine({"--serve", "--cache-size", "2g"}).serve.cache_bytes, 2LL << 30);
    EXPECT_EQ(ParseCommandLine({"--serve", "--help"}).mode, Mode::Help);
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--serve", "http://a/"}, "--serve takes no addresses ('http://a/')"},
        {{"--serve", "--report", "r.csv"}, "--report is not an option of --serve"},
        {{"--serve", "--batch"}, "--serve and --batch: give one of them"},
        {{"--batch", "x", "--queue", "3"}, "--queue is an option of --serve"},
        {{"--serve", "--listen", "8080"}, "--listen: expected HOST:PORT"},
        {{"--serve", "--listen", "::1:8080"}, "--listen: expected HOST:PORT"},
        {{"--serve", "--listen", "a:65536"}, "--listen: expected HOST:PORT"},
        {{"--serve", "--cache-size", "0"}, "--cache-size: expected a number of bytes"},
        {{"--serve", "--cache-size", "9X"}, "--cache-size: expected a number of bytes"},
        {{"--serve", "--allow", "10.0.0.1/8"}, "--allow: expected a network"},
        {{"--serve", "--deny", "host.example"}, "--deny: expected a network"},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(args.back());
        try {
            ParseCommandLine(args);
            ADD_FAILURE() << "no error";
        } catch (const UsageError& error) {
            EXPECT_TRUE(std::string(error.what()).starts_with(message)) << error.what();
        }
    }
}

// Each page's own quality: the target, as typed in either spelling, and nothing chosen otherwise.
TEST(CommandLine, QualityTargets) {
    // The comparison is exact, so the text must be read as the very double that the literal 0.95
    // stands for.
    EXPECT_EQ(ParseBatchOptions({"x", "--target-ssim", "0.95"}).recipe.target_ssim, 0.95);
    EXPECT_EQ(ParseBatchOptions({"x", "--target-ssim=1"}).recipe.target_ssim, 1.0);
    EXPECT_EQ(ParseBatchOptions({"x", "--max-bytes=2500"}).recipe.max_bytes, 2500);
    EXPECT_EQ(ParseBatchOptions({"x", "--max-bytes", "1", "--max-bytes", "9"}).recipe.max_bytes, 9);
    const BatchOptions plain = ParseBatchOptions({"x"});
    // With neither option given both read as false, which tells a page with a fixed quality from
    // one whose quality is to be found.
    EXPECT_FALSE(plain.recipe.target_ssim || plain.recipe.max_bytes);
}

// Each bad command line names the option as it was typed.
TEST(CommandLine, UsageErrorsNameTheOption) {
    // The option is quoted in the spelling used, "-q" or "--quality". When two options choose the
    // quality, the later one is named first, while --join and --batch keep one order. A delay
    // equal to the timeout is refused too: 500 ms against 0.5 s. Secrets stay out of the messages:
    // the proxy's password shows as ***, and the refused header "Bad Name" is not repeated with
    // its value. The cases under /nonexistent need that folder to be absent and the system's error
    // text to be in English.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--batch"}, "--batch needs at least one address or an input file (-i)"},
        {{"--batch", "-o", "out"}, "--batch needs at least one address or an input file (-i)"},
        {{"--batch", "x", "--colour"}, "unknown option '--colour'"},
        {{"--batch", "x", "--qualty", "5"}, "unknown option '--qualty' (did you mean --quality?)"},
        {{"--batch", "x", "--greyscale"},
         "unknown option '--greyscale' (did you mean --grayscale?)"},
        {{"--batch", "x", "--tumb=1x1"}, "unknown option '--tumb' (did you mean --thumb?)"},
        {{"--batch", "x", "--repot", "r"}, "unknown option '--repot' (did you mean --report?)"},
        {{"--batch", "x", "--rest"}, "unknown option '--rest' (did you mean --rest-limit?)"},
        {{"--batch", "x", "--jbs", "2"}, "unknown option '--jbs' (did you mean --jobs?)"},
        {{"--bacth", "x"}, "unknown option '--bacth' (did you mean --batch?)"},
        {{"--batch", "x", "-z"}, "unknown option '-z'"},
        {{"--batch", "x", "-q"}, "-q needs a value"},
        {{"--batch", "x", "--quality", "101"},
         "--quality: expected a whole number from 0 to 100, not '101'"},
        {{"--batch", "x", "-q", "-1"}, "-q: expected a whole number from 0 to 100, not '-1'"},
        {{"--batch", "x", "-q", "8o"}, "-q: expected a whole number from 0 to 100, not '8o'"},
        {{"--batch", "x", "-q", ""}, "-q: expected a whole number from 0 to 100, not ''"},
        {{"--batch", "x", "--grayscale=yes"}, "--grayscale takes no value"},
        {{"--batch", "x", "--pane", "640"},
         "--pane: expected a size WxH, such as 640x480, each side 1 to 8192, not '640'"},
        {{"--batch", "x", "--pane", "0x480"},
         "--pane: expected a size WxH, such as 640x480, each side 1 to 8192, not '0x480'"},
        {{"--batch", "x", "--thumb", "120x90x3"},
         "--thumb: expected a size WxH, such as 640x480, each side 1 to 8192, not '120x90x3'"},
        {{"--batch", "x", "--thumb", "9000x90"},
         "--thumb: expected a size WxH, such as 640x480, each side 1 to 8192, not '9000x90'"},
        {{"--batch", "x", "--delay", "-5"},
         "--delay: expected milliseconds, a whole number from 0 to 600000, not '-5'"},
        {{"--batch", "x", "--timeout", "0"},
         "--timeout: expected a number of seconds above 0 and at most 86400, not '0'"},
        {{"--batch", "x", "--timeout", "nan"},
         "--timeout: expected a number of seconds above 0 and at most 86400, not 'nan'"},
        {{"--batch", "x", "--timeout", "1e9"},
         "--timeout: expected a number of seconds above 0 and at most 86400, not '1e9'"},
        {{"--batch", "x", "--delay", "30000"},
         "--delay 30000 is not shorter than the timeout (30 s): no page could be taken in time"},
        {{"--batch", "x", "--delay", "500", "--timeout", "0.5"},
         "--delay 500 is not shorter than the timeout (0.5 s): no page could be taken in time"},
        {{"--batch", "x", "--page-memory", "99"},
         "--page-memory: expected megabytes, a whole number from 100 to 1048576, not '99'"},
        {{"--batch", "x", "--page-memory", "2G"},
         "--page-memory: expected megabytes, a whole number from 100 to 1048576, not '2G'"},
        {{"--batch", "x", "--accept-status", "4xx"},
         "--accept-status: expected HTTP statuses from 100 to 599 and ranges of them, such as "
         "404,410 or 400-599, not '4xx'"},
        {{"--batch", "x", "-j", "0"}, "-j: expected a whole number from 1 to 64, not '0'"},
        {{"--batch", "x", "--jobs=two"}, "--jobs: expected a whole number from 1 to 64, not 'two'"},
        {{"--batch", "x", "-o", ""}, "-o: expected a folder name, not ''"},
        {{"--batch", "x", "--report="},
         "--report: expected a file name, or - for standard output, not ''"},
        {{"--batch", "x", "--html", "-"}, "--html: expected a file name, not '-'"},
        {{"--batch", "x", "--html="}, "--html: expected a file name, not ''"},
        {{"--batch", "x", "--wait-for", ""}, "--wait-for: expected a script expression, not ''"},
        {{"--batch", "x", "--wait-for= \t"}, "--wait-for: expected a script expression, not ' \t'"},
        {{"--batch", "x", "--target-ssim", "0"},
         "--target-ssim: expected a number above 0 and at most 1, such as 0.95, not '0'"},
        {{"--batch", "x", "--target-ssim", "1.01"},
         "--target-ssim: expected a number above 0 and at most 1, such as 0.95, not '1.01'"},
        {{"--batch", "x", "--target-ssim=high"},
         "--target-ssim: expected a number above 0 and at most 1, such as 0.95, not 'high'"},
        {{"--batch", "x", "--max-bytes", "0"},
         "--max-bytes: expected a whole number of bytes, 1 or more, not '0'"},
        {{"--batch", "x", "--max-bytes", "3k"},
         "--max-bytes: expected a whole number of bytes, 1 or more, not '3k'"},
        {{"--batch", "x", "-q", "50", "--target-ssim", "0.9"},
         "--target-ssim and -q both choose the quality: give one of them"},
        {{"--batch", "x", "--max-bytes", "900", "--quality=50"},
         "--quality and --max-bytes both choose the quality: give one of them"},
        {{"--batch", "--target-ssim", "0.9", "--max-bytes", "900", "x"},
         "--max-bytes and --target-ssim both choose the quality: give one of them"},
        {{"-q", "50", "x"}, "-q is an option of --batch: snapvane --batch [OPTIONS] URL..."},
        {{"--batch", "x", "--shard", "0/3"},
         "--shard: expected K/N with 1 <= K <= N, such as 2/3, or auto, or auto/N, not '0/3'"},
        {{"--batch", "x", "--shard=4/3"},
         "--shard: expected K/N with 1 <= K <= N, such as 2/3, or auto, or auto/N, not '4/3'"},
        {{"--batch", "x", "--shard", "1/0"},
         "--shard: expected K/N with 1 <= K <= N, such as 2/3, or auto, or auto/N, not '1/0'"},
        {{"--batch", "x", "--shard", "half"},
         "--shard: expected K/N with 1 <= K <= N, such as 2/3, or auto, or auto/N, not 'half'"},
        {{"--join"}, "--join needs the list the shards were made from (-i LIST)"},
        {{"--join", "-i", "list.txt"},
         "--join needs the shards' reports: snapvane --join -i LIST [--report FILE] [--jsonl FILE] "
         "[--html FILE] REPORT..."},
        {{"--join", "-i", "list.txt", "-q", "50", "r.csv"},
         "-q is not an option of --join: snapvane --join -i LIST [--report FILE] [--jsonl FILE] "
         "[--html FILE] REPORT..."},
        {{"--join", "-i", "list.txt", "--shard", "1/2", "r.csv"},
         "--shard is not an option of --join: snapvane --join -i LIST [--report FILE] [--jsonl "
         "FILE] [--html FILE] REPORT..."},
        {{"--batch", "x", "--join"}, "--join and --batch: give one of them"},
        {{"--join", "-i", "l", "r.csv", "--batch"}, "--join and --batch: give one of them"},
        {{"--nonsense"}, "unknown option '--nonsense'"},
        {{"--batch", "x", "--scale", "5"}, "--scale: expected a whole number from 1 to 4, not '5'"},
        {{"--batch", "x", "--color-scheme", "blue"},
         "--color-scheme: expected light or dark, not 'blue'"},
        {{"--batch", "x", "--header", "no colon"},
         "--header: expected a header 'Name: value', the name a token"},
        {{"--batch", "x", "--header", "Bad Name: s3cret"},
         "--header: expected a header 'Name: value', the name a token"},
        {{"--batch", "x", "--header", "Host: elsewhere"},
         "--header: Host is the engine's to set for each request, not a header to add"},
        {{"--batch", "x", "--header=X-Key: a\r\nX-Other: b"},
         "--header: the value of X-Key holds a control character (a line break?)"},
        {{"--batch", "x", "--user-agent", "Bot\n"},
         "--user-agent: expected a user agent, without control characters"},
        {{"--batch", "x", "--proxy", "ftp://user:s3cret@h:21"},
         "--proxy: expected a proxy's address, http://, https://, socks4://, socks4a:// or "
         "socks5:// with a host and an optional port, not 'ftp://user:***@h:21'"},
        {{"--batch", "x", "--cookies", "/nonexistent/cookies.txt"},
         "--cookies: cannot read '/nonexistent/cookies.txt': No such file or directory"},
        {{"--batch", "x", "--javascript", "@/nonexistent/a.js"},
         "--javascript: cannot read '/nonexistent/a.js': No such file or directory"},
        {{"--batch", "x", "--style", "@"}, "--style: expected @ and a file name, not '@'"},
        {{"--batch", "x", "--selector", ""}, "--selector: expected a CSS selector, not ''"},
        {{"a", "b"}, "the window loads one address; for several, use --batch"},
    };
    for (const auto& c : cases) {
        try {
            // Only a UsageError is caught; an exception of another type would leave the loop and
            // fail the test with the remaining cases not run.
            ParseCommandLine(c.args);
            ADD_FAILURE() << "accepted: " << ::testing::PrintToString(c.args);
        } catch (const UsageError& error) {
            // The whole message is compared, unlike the beginnings checked for --serve, so a
            // change of wording or of a limit in the parser has to be made in this table as well.
            EXPECT_EQ(error.what(), c.message);
        }
    }
}

} // namespace
} // namespace snapvane
