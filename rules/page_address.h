#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace snapvane {

// An address taken apart: the one way the program reads an address. Its parts are as written,
// percent-escapes and all, but for the scheme, in lower case, and the host, whose escapes are
// decoded: a name as written ("bücher.example", "Example.ORG") or an IP address (IPv6 without its
// brackets, a zone after "%": "fe80::1%eth0").
struct AddressParts {
    std::string scheme;                  // "http"
    std::optional<std::string> user;     // "user" of "http://user:secret@host/"; "" of "http://@h/"
    std::optional<std::string> password; // "secret"; "" of "http://user:@host/"
    std::optional<std::string> host;     // nothing without "//"; "" for "file:///tmp/a.html"
    int port = -1;                       // -1 when none is written
    std::string path;                    // "/a/b.html", "blank" of "about:blank"
    std::optional<std::string> query;    // without its "?"
    std::optional<std::string> fragment; // without its "#"

    // The host as an address writes it: an IPv6 address in brackets ("[::1]"); "" for none.
    std::string HostInAddress() const;
    bool operator==(const AddressParts&) const = default;
};

// address taken apart as RFC 3986 has it, or nothing for text that is not an absolute address (no
// scheme, a port that is no number from 0 to 65535, a host that is no IPv6 address in brackets or
// whose escapes decode to no UTF-8 text or to a ":", a control character, bytes that are not
// UTF-8). Lenient where browsers are: blanks and a stray "%" are taken as they stand, an IPv6 zone
// may be written "%25" or "%", and the user and password run to the last "@" before the host.
std::optional<AddressParts> ParseAddress(const std::string& address);

// What is wrong with the host of a web address: "The address has no host", "The address's host is
// malformed" (one that no name holds, such as a blank, "/", "\\", ";", "@" or "%", escaped or not),
// or "" when nothing is.
std::string HostProblem(const AddressParts& parts);

// Why the batch does not give address to the engine, in words for the report, or "" when it does.
// Only addresses that the engine can show as a page of their own pass: http, https (in any case),
// file, data and about, well formed and in UTF-8. The rest fail at once instead of after the time
// limit.
std::string AddressRefusal(const std::string& address);

// The scheme of address in lower case ("http" for "HTTP://..."), or "" when it has none.
std::string AddressScheme(const std::string& address);

// address as it may be shown: a password in it (scheme://user:password@host) is replaced by "***",
// and nothing else changes. In an address that AddressRefusal refuses, everything from the
// first ":" after the scheme's slashes to the last "@" is replaced, so that a password is hidden
// even where a slash is missing or the password holds an unencoded "/", "?" or "#".
std::string AddressForShow(const std::string& address);

// address without its user and password ("http://example.org/" of
// "http://user:secret@example.org/"); found as AddressForShow finds the password.
std::string AddressWithoutUser(const std::string& address);

// An address as a person typed it, made one to load. An address with a scheme stays as it is. A
// path is a local file's address (file:, in full): text that begins with "/", "./" or "../", or
// that names a file there is, relative to folder. Any other text without a scheme is taken as
// https:// ("example.org", "127.0.0.1:8000/a.html", "localhost:8080"); so is a host and port that
// looks like a scheme and a path ("localhost:8080/a").
struct TypedAddress {
    enum class Taken { AsTyped, AsHttps, AsFile };
    std::string address;
    Taken taken = Taken::AsTyped;
};
TypedAddress CompleteAddress(const std::string& typed, const std::filesystem::path& folder);
// The same in the working folder.
TypedAddress CompleteAddress(const std::string& typed);

// What a person is told of an address completed ("'example.org' has no scheme: taken as
// https://example.org"), or "" for one taken as typed. Passwords are shown as AddressForShow shows
// them.
std::string CompletionNote(const std::string& typed, const TypedAddress& completed);

} // namespace snapvane
