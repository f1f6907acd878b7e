/*
 * Pipes a JSON Lines file through a short Python script and splits the tab-separated lines it
 * prints back into members, so tests can compare a written file with another parser's reading. The
 * loop fills the last list in objects, and a "--" line opens the next.
 */
#include "tests/support/python_json.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

namespace snapvane::test {

std::vector<std::vector<JsonMember>> ReadJsonLinesWithPython(const std::string& path) {
    // Each member on a line of its own, key, type and value apart by tabs (the values of a report
    // hold no control characters); "--" after each object.
    const std::string command =
        "/usr/bin/python3 -c 'import json, sys\n"
        "for line in open(sys.argv[1], encoding=\"utf-8\"):\n"
        "    for key, value in json.loads(line).items():\n"
        "        text = \"\" if value is None else repr(value) if type(value) is float else value\n"
        "        print(key, type(value).__name__, text, sep=\"\\t\")\n"
        "    print(\"--\")' '" +
        path + "'";
    std::FILE* python = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    for (std::size_t got; python && (got = std::fread(buffer, 1, sizeof buffer, python)) > 0;)
        out.append(buffer, got);
    // A script that raises exits with a non-zero status. The expectation does not stop the
    // function: what was printed before is still returned.
    EXPECT_TRUE(python && ::pclose(python) == 0) << path << ":\n" << out;
    std::vector<std::vector<JsonMember>> objects(1);
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line == "--") {
            objects.emplace_back();
            continue;
        }
        const std::size_t tab = line.find('\t'), second = line.find('\t', tab + 1);
        objects.back().push_back(
            {line.substr(0, tab), line.substr(tab + 1, second - tab - 1), line.substr(second + 1)});
    }
    // The last "--" opened a list nothing follows. An empty file leaves just the starting list, so
    // the result is empty.
    objects.pop_back();
    return objects;
}

} // namespace snapvane::test
