#pragma once

#include <string>
#include <vector>

namespace snapvane::test {

// A member of a JSON object as Python's json module reads it: its key, the name of its value's type
// in Python ("int", "float", "str", "NoneType"...) and the value as text (a float as repr writes
// it, None as "", a string as it is).
struct JsonMember {
    std::string key;
    std::string type;
    std::string value;
    bool operator==(const JsonMember&) const = default;
};

// A JSON Lines file as Python's json module, a parser of its own, reads it: each line an object,
// its members in order. A line that is not a JSON object fails the test that asked.
std::vector<std::vector<JsonMember>> ReadJsonLinesWithPython(const std::string& path);

} // namespace snapvane::test
