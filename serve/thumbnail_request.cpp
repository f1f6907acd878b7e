/*
 * Turns a thumbnail request's query into a page recipe, and checks its signature. ReadQuery splits
 * and decodes the query into parts that keep their raw text; the other query functions work on
 * those parts, so the signature covers what was sent while names are compared decoded.
 * RequestRecipe maps the parts onto the batch's page options, then holds the result to the
 * service's limits. What a client got wrong leaves as a RequestError with its HTTP status.
 * RecipeKey names the finished recipe, for the cache and for sharing captures.
 */
#include "serve/thumbnail_request.h"

#include "rules/command_line.h"
#include "rules/escaped_text.h"
#include "rules/file_settings.h"
#include "rules/page_address.h"
#include "rules/same_secret.h"
#include "rules/seconds_text.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>

namespace snapvane {
namespace {

// text decoded as forms encode it: "+" a blank, "%XX" a byte.
std::string FormDecoded(const std::string& text, const std::string& whole) {
    std::string plus = text;
    // Blanks come before the %XX step, so that an encoded plus survives: "a+b%2Bc" becomes "a
    // b+c".
    std::replace(plus.begin(), plus.end(), '+', ' ');
    // NULL for a "%" without two hexadecimal digits after it, and for "%00".
    std::unique_ptr<char, decltype(&g_free)> decoded(
        g_uri_unescape_segment(plus.data(), plus.data() + plus.size(), nullptr), g_free);
    if (!decoded)
        throw RequestError(400, "The query's part '" + EscapedText(whole) +
                                    "' is not well encoded (%XX, no NUL)");
    return decoded.get();
}

// A flag's value in a query.
bool FlagValue(const QueryPart& part) {
    // The empty string stands for a name sent without a value, which switches the flag on. The
    // comparison heeds case: "True" is refused.
    static const char* const kYes[] = {"", "1", "true", "yes"};
    static const char* const kNo[] = {"0", "false", "no"};
    for (const char* yes : kYes)
        if (part.value == yes) return true;
    for (const char* no : kNo)
        if (part.value == no) return false;
    throw RequestError(400, part.name + ": expected 1, true or yes, or 0, false or no, not '" +
                                EscapedText(part.value) + "'");
}

} // namespace

std::vector<QueryPart> ReadQuery(const std::string& query) {
    if (query.size() > kMaxQueryBytes)
        throw RequestError(400, "The query takes " + std::to_string(query.size()) +
                                    " bytes; at most " + std::to_string(kMaxQueryBytes) +
                                    " are taken");
    std::vector<QueryPart> parts;
    // Without a further "&" end is the query's size, and at then passes it, which ends the loop.
    // Empty pieces, as in "a=1&&b=2", are skipped, and an empty query gives no parts.
    for (std::size_t at = 0; at <= query.size();) {
        const std::size_t end = std::min(query.find('&', at), query.size());
        const std::string raw = query.substr(at, end - at);
        at = end + 1;
        if (raw.empty()) continue;
        const std::size_t equals = raw.find('=');
        // Only the first "=" splits: "header=X: a=b" has the value "X: a=b".
        QueryPart part{raw, FormDecoded(raw.substr(0, equals), raw),
                       equals == std::string::npos ? "" : FormDecoded(raw.substr(equals + 1), raw)};
        parts.push_back(std::move(part));
    }
    return parts;
}

std::string SignedText(const std::string& path, const std::vector<QueryPart>& query) {
    std::string text = path;
    bool first = true;
    for (const QueryPart& part : query) {
        if (part.name == "sig") continue;
        // The separator depends on what was written, not on the position: "sig=ab&url=x" still
        // gives "?url=x".
        text += first ? "?" : "&";
        text += part.raw;
        first = false;
    }
    return text;
}

std::string Signature(const std::string& key, const std::string& text) {
    GHmac* hmac =
        g_hmac_new(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(key.data()), key.size());
    g_hmac_update(hmac, reinterpret_cast<const guchar*>(text.data()),
                  static_cast<gssize>(text.size()));
    // The string belongs to the GHmac, so it is copied before the unref.
    std::string signature = g_hmac_get_string(hmac);
    g_hmac_unref(hmac);
    return signature;
}

void CheckSignature(const std::string& key, const std::string& path,
                    const std::vector<QueryPart>& query) {
    const auto sig = std::find_if(query.begin(), query.end(),
                                  [](const QueryPart& part) { return part.name == "sig"; });
    if (sig == query.end())
        throw RequestError(403, "The request is not signed: sig= is missing (HMAC-SHA256 of the "
                                "path and query without it, in hexadecimal)");
    std::string given = sig->value;
    std::transform(given.begin(), given.end(), given.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // A second sig is refused even if the first is right, since SignedText leaves out every part
    // of that name and the extra one would go unsigned.
    if (std::count_if(query.begin(), query.end(),
                      [](const QueryPart& part) { return part.name == "sig"; }) > 1 ||
        !SameSecret(given, Signature(key, SignedText(path, query))))
        throw RequestError(403, "The request's signature (sig=) is not right");
}

PageRecipe RequestRecipe(const std::vector<QueryPart>& query, const PageRecipe& defaults,
                         const std::filesystem::path& folder) {
    // The query is gathered into a ListedPage, with its options as a JSON object, for PageRecipeOf
    // to read.
    ListedPage page;
    page.options = nlohmann::json::object();
    bool has_address = false;
    for (const QueryPart& part : query) {
        if (part.name == "sig") continue;
        if (part.name == "url") {
            if (has_address) throw RequestError(400, "url= is given more than once");
            has_address = true;
            page.address = part.value;
            continue;
        }
        if (part.name == "cookies" || part.name == "proxy")
            throw RequestError(400, part.name + " is not taken by the service: " +
                                        (part.name == "proxy"
                                             ? "its pages reach the network through its guard"
                                             : "it would read a file of the server's"));
        if ((part.name == "javascript" || part.name == "style") && part.value.starts_with("@"))
            throw RequestError(400, part.name +
                                        "=@FILE is not taken by the service: it would read a "
                                        "file of the server's; give the text itself");
        const PageOptionKind kind = PageOptionOf(part.name);
        // operator[] adds a null member for a new name, so null means not given before. Flags and
        // texts overwrite it, and a second one is then refused; options that take several values
        // turn it into an array.
        nlohmann::json& member = page.options[part.name];
        if (kind == PageOptionKind::Values) {
            if (member.is_null()) member = nlohmann::json::array();
            member.push_back(part.value);
            continue;
        }
        if (!member.is_null()) throw RequestError(400, part.name + " is given more than once");
        // An option of none of a page's: PageRecipeOf names it, with the option it may have meant.
        member = kind == PageOptionKind::Flag ? nlohmann::json(FlagValue(part))
                                              : nlohmann::json(part.value);
    }
    if (!has_address) throw RequestError(400, "url= is missing: /thumbnail?url=ADDRESS");
    if (page.address.size() > kMaxAddressBytes)
        throw RequestError(400, "The address takes " + std::to_string(page.address.size()) +
                                    " bytes; at most " + std::to_string(kMaxAddressBytes) +
                                    " are taken");
    // Completed before its scheme is looked at, so that an address typed without one is judged by
    // the scheme it is given here.
    page.address = CompleteAddress(page.address, folder).address;
    // The service's own schemes first: the batch's refusal would name the schemes it takes itself.
    if (const std::string scheme = AddressScheme(page.address);
        !scheme.empty() && scheme != "http" && scheme != "https")
        throw RequestError(400, "The service takes http: and https: addresses only, not " + scheme +
                                    ":");
    if (const std::string refusal = AddressRefusal(page.address); !refusal.empty())
        throw RequestError(400, refusal);
    PageRecipe recipe;
    try {
        recipe = PageRecipeOf(page, defaults, "");
    } catch (const UsageError& error) {
        // A mistake in the options is the client's, so it becomes a 400; the service's handler
        // catches RequestError only.
        throw RequestError(400, error.what());
    }
    // The command line's timeout is both the default and the ceiling: a request may shorten it but
    // not lengthen it.
    if (recipe.timeout_ms > defaults.timeout_ms)
        throw RequestError(400,
                           "timeout: at most " + SecondsText(defaults.timeout_ms) + " s is taken");
    if (recipe.thumb.width > kMaxThumbSide || recipe.thumb.height > kMaxThumbSide)
        throw RequestError(400, "thumb: each side at most " + std::to_string(kMaxThumbSide) +
                                    " is taken");
    // The drawing counts, not the pane alone: 1280 wide at scale 4 is 5120 pixels and is refused.
    if (recipe.pane.width * recipe.scale > kMaxDrawingSide ||
        recipe.pane.height * recipe.scale > kMaxDrawingSide)
        throw RequestError(400, "pane: each side at most " + std::to_string(kMaxDrawingSide) +
                                    " pixels at its scale is taken");
    return recipe;
}

std::string QueryForLog(const std::vector<QueryPart>& query) {
    std::string text;
    for (const QueryPart& part : query) {
        std::string value = part.value;
        if (part.name == "sig") {
            value = "***";
        } else if (part.name == "header") {
            value = part.value.substr(0, part.value.find(':')) + ": ***";
        } else if (part.name == "url" || part.name == "proxy") {
            // proxy is masked although RequestRecipe refuses it, because the query is written for
            // the log before that.
            value = AddressForShow(part.value);
        }
        text += (text.empty() ? "" : "&") + part.name +
                (part.raw.find('=') == std::string::npos ? std::string() : "=" + value);
    }
    return EscapedText(text);
}

std::string RecipeKey(const PageRecipe& recipe) {
    // Header values are part of the text, so two requests that differ only in a login header get
    // different keys and do not share an answer.
    std::string text = recipe.address + '\n' + FileSettings(recipe);
    for (const HttpHeader& header : recipe.headers)
        text += '\n' + header.name + ": " + header.value;
    std::unique_ptr<char, decltype(&g_free)> digest(
        g_compute_checksum_for_string(G_CHECKSUM_SHA256, text.data(),
                                      static_cast<gssize>(text.size())),
        g_free);
    return digest.get();
}

} // namespace snapvane
