#pragma once

#include "rules/page_recipe.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace snapvane {

// A request that cannot be answered as asked: its HTTP status (400, 403) and what is wrong.
class RequestError : public std::runtime_error {
public:
    RequestError(int status, const std::string& message)
        : std::runtime_error(message), status_(status) {}
    int Status() const { return status_; }

private:
    int status_;
};

// What a request may ask for at most.
inline constexpr std::size_t kMaxQueryBytes = 16384;
inline constexpr std::size_t kMaxAddressBytes = 8192;
inline constexpr int kMaxThumbSide = 2048;
inline constexpr int kMaxDrawingSide = 4096; // the pane's side times the scale

// One parameter of a query as sent ("quality=80"), still encoded, and decoded.
struct QueryPart {
    std::string raw;
    std::string name;
    std::string value;
};

// The parameters of the query part of an address, in their order, decoded as forms encode them
// ("+" a blank, "%XX" a byte). Throws RequestError (400) for a query longer than kMaxQueryBytes,
// an encoding that cannot be read, or a name or value holding a NUL.
std::vector<QueryPart> ReadQuery(const std::string& query);

// What a signed request's signature covers: the path, and the query without its sig parameter
// ("/thumbnail?url=...&quality=50" for "/thumbnail?url=...&sig=...&quality=50"), as sent.
std::string SignedText(const std::string& path, const std::vector<QueryPart>& query);
// HMAC-SHA256 of text under key, in lower-case hexadecimal.
std::string Signature(const std::string& key, const std::string& text);
// Throws RequestError (403) unless the query's sig is text's signature under key (in either case,
// compared in constant time).
void CheckSignature(const std::string& key, const std::string& path,
                    const std::vector<QueryPart>& query);

// The page a thumbnail request asks for: its address (url, an http: or https: address), and the
// options of the batch by their long names, on top of defaults (the service's command line). An
// option without a value takes "", "1", "true" or "yes" for itself and "0", "false" or "no" for
// its absence; one that may be given again (header) adds a value each time, and any other given
// twice is refused. What would read a file of the server's (cookies, a
// script or style sheet from @FILE) or go around its address guard (proxy) is refused, and so is
// a timeout beyond the defaults', a thumbnail side beyond kMaxThumbSide and a pane beyond
// kMaxDrawingSide at its scale. An address without a scheme is taken as https://, as the batch
// takes it (CompleteAddress, with folder as where a name would be a file's: the service gives an
// empty one of its own, so that nothing tells which files it has). Throws RequestError (400) saying
// what is wrong.
PageRecipe RequestRecipe(const std::vector<QueryPart>& query, const PageRecipe& defaults,
                         const std::filesystem::path& folder);

// A request as it may be logged: the values of headers (a login's token) and the signature as
// ***, a password in the address or a proxy's as *** (AddressForShow), every control character
// escaped.
std::string QueryForLog(const std::vector<QueryPart>& query);

// Which answers are the same: of the address and everything that shapes the files, header values
// included (64 hexadecimal digits of SHA-256; the secrets in it cannot be read back).
std::string RecipeKey(const PageRecipe& recipe);

} // namespace snapvane
