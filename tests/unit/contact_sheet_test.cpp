/*
 * Builds report rows by hand, renders them with ContactSheetHtml and checks the sheet as a real
 * HTML parser sees it, so escaping mistakes show up as extra elements or altered text. A
 * ParsedSheet owns the parse tree, CardsOf flattens that tree into Card values made of plain
 * strings, and the tests compare those with literals. Captions of the summary are searched for in
 * the raw HTML instead, and SummarizeRows and SheetAddress are also called directly. OkRow and
 * FailedRow supply the two basic kinds of row, which tests then adjust field by field.
 */
#include "rules/contact_sheet.h"

#include "rules/escaped_text.h"

#include <gtest/gtest.h>
#include <gumbo.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>

namespace snapvane {
namespace {

// The sheet as an HTML parser of its own reads it (gumbo: the parsing that browsers do).
class ParsedSheet {
public:
    explicit ParsedSheet(const std::string& html)
        : output_(gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size())) {}
    // The options carry the allocator and deallocator, so the tree has to be destroyed with the
    // same options it was parsed with.
    ~ParsedSheet() { gumbo_destroy_output(&kGumboDefaultOptions, output_); }
    // A copy would hold the same output_, and both destructors would free it.
    ParsedSheet(const ParsedSheet&) = delete;
    ParsedSheet& operator=(const ParsedSheet&) = delete;

    // The elements named tag (any with tag ""), and with a class, in the order of the document.
    std::vector<const GumboNode*> Elements(const std::string& tag,
                                           const std::string& with_class = "") const {
        std::vector<const GumboNode*> found;
        // The walk starts at the html element and visits parents before children, which gives
        // document order. The type test must come first, because Tag and HasClass read the element
        // member of a union.
        Walk(output_->root, [&](const GumboNode* node) {
            if (node->type == GUMBO_NODE_ELEMENT && (tag.empty() || Tag(node) == tag) &&
                (with_class.empty() || HasClass(node, with_class)))
                found.push_back(node);
        });
        return found;
    }
    std::size_t Comments() const {
        std::size_t count = 0;
        // Adds 1 for a comment node and 0 for any other. Only comments inside the html element are
        // reached, since the walk starts there and not at the document node.
        Walk(output_->root,
             [&](const GumboNode* node) { count += node->type == GUMBO_NODE_COMMENT; });
        return count;
    }

    // Expects an element node. Tags known to gumbo come back in lower case.
    static std::string Tag(const GumboNode* node) {
        if (node->v.element.tag != GUMBO_TAG_UNKNOWN)
            return gumbo_normalized_tagname(node->v.element.tag);
        // An unknown tag has no normalized name, so the name is cut out of the source text: the
        // call narrows the piece from the whole "<name ...>" to the name, in the case it was
        // written in.
        GumboStringPiece name = node->v.element.original_tag;
        gumbo_tag_from_original_text(&name);
        return std::string(name.data, name.length);
    }
    // Keeps an absent attribute (nullopt) apart from one that is present but empty (""). Expects
    // an element node.
    static std::optional<std::string> Attribute(const GumboNode* node, const char* name) {
        const GumboAttribute* attribute = gumbo_get_attribute(&node->v.element.attributes, name);
        if (!attribute) return std::nullopt;
        return std::string(attribute->value);
    }
    // Compares whole words of the class attribute, so "card ok" has the class "card" while "cards"
    // does not. An element without the attribute has no classes.
    static bool HasClass(const GumboNode* node, const std::string& name) {
        std::istringstream classes(Attribute(node, "class").value_or(""));
        for (std::string one; classes >> one;)
            if (one == name) return true;
        return false;
    }
    // The text in node, a line break as "\n".
    static std::string Text(const GumboNode* node) {
        std::string text;
        Walk(node, [&](const GumboNode* inner) {
            // Gumbo gives runs of pure whitespace a node type of their own; without it the spaces
            // between inline elements would be lost.
            if (inner->type == GUMBO_NODE_TEXT || inner->type == GUMBO_NODE_WHITESPACE)
                text += inner->v.text.text;
            if (inner->type == GUMBO_NODE_ELEMENT && inner->v.element.tag == GUMBO_TAG_BR)
                text += '\n';
        });
        return text;
    }
    // The first element under node named tag (with a class), or nullptr.
    static const GumboNode* Find(const GumboNode* node, const std::string& tag,
                                 const std::string& with_class = "") {
        const GumboNode* found = nullptr;
        Walk(node, [&](const GumboNode* inner) {
            // The node itself is excluded, so a search goes strictly below it. The walk cannot
            // stop early; testing found first keeps the earliest match in document order.
            if (!found && inner != node && inner->type == GUMBO_NODE_ELEMENT && Tag(inner) == tag &&
                (with_class.empty() || HasClass(inner, with_class)))
                found = inner;
        });
        return found;
    }
    // Visits node, then its subtree depth first. The recursion passes each on as an lvalue, so one
    // callable sees the whole walk and what it captured adds up across levels.
    template <typename Each> static void Walk(const GumboNode* node, Each&& each) {
        each(node);
        // Text and comment nodes keep their text in the same union that holds the children of an
        // element, so the children may be read only after this test.
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_DOCUMENT) return;
        const GumboVector& children =
            node->type == GUMBO_NODE_ELEMENT ? node->v.element.children : node->v.document.children;
        for (unsigned i = 0; i < children.length; ++i)
            Walk(static_cast<const GumboNode*>(children.data[i]), each);
    }

private:
    // Owned: made by the constructor and released by the destructor.
    GumboOutput* output_;
};

// What a card of the sheet holds, as parsed.
struct Card {
    // These are copies, so a Card outlives the ParsedSheet it came from; tests rely on that when
    // they pass a temporary to CardsOf. A part the card lacks is an empty string.
    std::string classes, address, title, went_to, figures, error;
    std::optional<std::string> link; // the heading's link, if it has one
    // The src of each img in document order, or "?" for an img without one.
    std::vector<std::string> pictures;
    std::map<std::string, std::string> data; // data-* attributes, without "data-"
};

// The cards of the sheet, in the order of the document.
std::vector<Card> CardsOf(const ParsedSheet& sheet) {
    std::vector<Card> cards;
    const auto all = sheet.Elements("");
    const auto list = std::find_if(all.begin(), all.end(), [](const GumboNode* node) {
        return ParsedSheet::Attribute(node, "id") == "cards";
    });
    // ASSERT_NE cannot be used in a function that returns a value, so the failure is recorded here
    // and the next line returns before the end iterator is dereferenced.
    EXPECT_NE(list, all.end());
    if (list == all.end()) return cards;
    ParsedSheet::Walk(*list, [&](const GumboNode* node) {
        if (node->type != GUMBO_NODE_ELEMENT || !ParsedSheet::HasClass(node, "card")) return;
        Card card;
        card.classes = ParsedSheet::Attribute(node, "class").value_or("");
        const GumboVector& attributes = node->v.element.attributes;
        for (unsigned k = 0; k < attributes.length; ++k) {
            const auto* attribute = static_cast<const GumboAttribute*>(attributes.data[k]);
            const std::string name = attribute->name;
            // rfind with position 0 matches only at the start, which makes it a prefix test; 5 is
            // the length of "data-", so "data-bytes" is stored as "bytes".
            if (name.rfind("data-", 0) == 0) card.data[name.substr(5)] = attribute->value;
        }
        const GumboNode* heading = ParsedSheet::Find(node, "h3");
        card.address = heading ? ParsedSheet::Text(heading) : "";
        // The link stays nullopt when there is no h3, no anchor in it, or no href on the anchor.
        if (const GumboNode* link = heading ? ParsedSheet::Find(heading, "a") : nullptr)
            card.link = ParsedSheet::Attribute(link, "href");
        // Takes the first p with the given class inside this card, or "" when there is none.
        const auto text = [&](const char* name) {
            const GumboNode* p = ParsedSheet::Find(node, "p", name);
            return p ? ParsedSheet::Text(p) : "";
        };
        card.title = text("title");
        card.went_to = text("went");
        card.figures = text("figures");
        card.error = text("error");
        ParsedSheet::Walk(node, [&](const GumboNode* inner) {
            if (inner->type == GUMBO_NODE_ELEMENT && inner->v.element.tag == GUMBO_TAG_IMG)
                card.pictures.push_back(ParsedSheet::Attribute(inner, "src").value_or("?"));
        });
        cards.push_back(std::move(card));
    });
    return cards;
}

// Percentages in the expected figures are relative to the 32454 bytes of the BMP set here, so
// changing that number changes them. Fields not set keep their defaults; tests set title,
// final_url, format, http_status and phash where they matter.
ReportRow OkRow(const std::string& url, long long jpeg_bytes, double ssim) {
    ReportRow row;
    row.url = url;
    row.ok = true;
    row.bmp_file = "out/page.bmp";
    row.bmp_bytes = 32454;
    row.jpeg_file = "out/page.jpg";
    row.jpeg_bytes = jpeg_bytes;
    row.psnr_db = 31.5;
    row.ssim = ssim;
    row.waited_ms = 40;
    row.quality = 80;
    return row;
}

// Leaves ok at its default, which the tests expect to count as failed, and names no picture files.
ReportRow FailedRow(const std::string& url, const std::string& error) {
    ReportRow row;
    row.url = url;
    row.error = error;
    return row;
}

TEST(ContactSheet, TextsFromPagesAndListsAreTextNeverMarkup) {
    // The quote and bracket would end an attribute and its tag, and the trailing "<!--" would
    // swallow the rest of the sheet as a comment.
    const std::string planted = "http://h/?q=\"><script>window.planted=1</script><!--";
    // Holds U+2028 and U+2029, a literal "&amp;" that must not turn into "&", a backslash and a
    // quote.
    const std::string separators = "http://h/\xE2\x80\xA8line\xE2\x80\xA9para&amp;\\\"";
    const std::string error = "</script><b onclick=x>bold</b>'quoted'";
    ReportRow ok = OkRow(planted, 3000, 0.95);
    ok.title = "</title><script>window.planted=2</script>&amp; \x1b[31m";
    ok.final_url = "http://h/\"><img src=x onerror=alert(1)>";
    SheetRun run;
    // 0xFF never occurs in UTF-8 and 0x01 is a control character. The literal is split because a
    // hex escape takes in every hex digit after it: "\x01b" would be the single byte 0x1B.
    run.settings = {{"Waiting for", "\"><img src=x onerror=alert(1)>"},
                    {"Odd", "a\xFF\x01"
                            "b"}};
    const ParsedSheet sheet(ContactSheetHtml(
        {ok, FailedRow(separators, error), FailedRow("http://h/\xFF\xC0\x80\x1B", "x")}, run,
        "sheet.html", "/work"));
    // The sheet's own script and no other; the pictures of the ok row and no other; nothing of the
    // rows' as a tag or a comment.
    const auto scripts = sheet.Elements("script");
    // Has to be an ASSERT, since the next check indexes the first script.
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(ParsedSheet::Text(scripts[0]).rfind("\"use strict\"", 0), 0u);
    // One for the JPEG and one for the BMP of the ok row; the img tags planted in final_url and in
    // the setting would raise the count.
    EXPECT_EQ(sheet.Elements("img").size(), 2u);
    EXPECT_EQ(sheet.Elements("b").size(), 0u);
    EXPECT_EQ(sheet.Comments(), 0u);
    EXPECT_EQ(sheet.Elements("title").size(), 1u);

    const std::vector<Card> cards = CardsOf(sheet);
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_EQ(cards[0].address, planted);
    // Quotes and angle brackets are percent-encoded in the link, while characters such as "=", "!"
    // and "/" stay as they are.
    EXPECT_EQ(cards[0].link, "http://h/?q=%22%3E%3Cscript%3Ewindow.planted=1%3C/script%3E%3C!--");
    EXPECT_EQ(cards[0].title, "</title><script>window.planted=2</script>&amp; \\x1b[31m");
    EXPECT_EQ(cards[0].went_to, "Went to http://h/\"><img src=x onerror=alert(1)>");
    // Addresses and errors as the report shows them: control characters and bytes that are not
    // UTF-8 as "\xNN", backslashes doubled; the link goes to the address itself.
    EXPECT_EQ(cards[1].address, "http://h/\xE2\x80\xA8line\xE2\x80\xA9para&amp;\\\\\"");
    EXPECT_EQ(cards[1].link, "http://h/%E2%80%A8line%E2%80%A9para&amp;\\%22");
    EXPECT_EQ(cards[1].error, "Failed: " + error);
    // C0 80 is an overlong form of U+0000, which UTF-8 forbids, so each byte is escaped singly.
    // The text uses lower-case hex digits, the link upper-case ones.
    EXPECT_EQ(cards[2].address, "http://h/\\xff\\xc0\\x80\\x1b");
    EXPECT_EQ(cards[2].link, "http://h/%FF%C0%80%1B");
    // The settings are text too, with what is not UTF-8 and control characters as U+FFFD.
    std::vector<std::string> settings;
    for (const GumboNode* dd : sheet.Elements("dd"))
        settings.push_back(ParsedSheet::Text(dd));
    EXPECT_NE(std::find(settings.begin(), settings.end(), "\"><img src=x onerror=alert(1)>"),
              settings.end());
    // Two replacement characters, one for 0xFF and one for 0x01: each is replaced separately and
    // neither is dropped.
    EXPECT_NE(std::find(settings.begin(), settings.end(),
                        "a\xEF\xBF\xBD\xEF\xBF\xBD"
                        "b"),
              settings.end());
}

TEST(ContactSheet, ACardShowsWhatThePageAnsweredAndItsFigures) {
    ReportRow answered = OkRow("http://h/a", 3451, 0.96941);
    answered.psnr_db = 32.386;
    answered.quality = 63;
    answered.waited_ms = 1234;
    answered.jpeg_file = "shots/h_a.jpg";
    answered.bmp_file = "shots/h_a.bmp";
    answered.http_status = 200;
    answered.final_url = "https://h/a/";
    answered.title = "Example Domain";
    answered.format = "webp";
    // Failed for its status: pictures and figures kept, shown as failed with its error.
    ReportRow missing = OkRow("http://h/missing", 2000, 0.9);
    missing.format = "avif";
    missing.ok = false;
    missing.http_status = 404;
    missing.error = "HTTP 404 Not Found";
    ReportRow file = OkRow("file:///srv/page.html", 1000, 0.99);
    // Equal to the address asked for, so no "Went to" line is expected, unlike the first row,
    // whose final address differs.
    file.final_url = file.url;
    const std::vector<Card> cards = CardsOf(ParsedSheet(ContactSheetHtml(
        {answered, missing, file, FailedRow("http://127.0.0.1:9/", "Could not connect")}, {},
        "shots/sheet.html", "/w")));
    ASSERT_EQ(cards.size(), 4u);

    EXPECT_EQ(cards[0].classes, "card ok");
    EXPECT_EQ(cards[0].link, "http://h/a");
    EXPECT_EQ(cards[0].title, "Example Domain");
    EXPECT_EQ(cards[0].went_to, "Went to https://h/a/");
    // The pictures lie in shots/ beside the sheet, so only their file names remain, the compressed
    // one before the BMP.
    EXPECT_EQ(cards[0].pictures, (std::vector<std::string>{"h_a.jpg", "h_a.bmp"}));
    // 3451 of 32454 bytes is 10.6%, shown as 10%. PSNR is rounded to two decimals (32.386 to
    // 32.39) and SSIM to four (0.96941 to 0.9694). C2 B7 is the middle dot in UTF-8.
    EXPECT_EQ(cards[0].figures, "WebP 3451 bytes, 10% of the BMP\n" // truncated, as in the report
                                "PSNR 32.39 dB \xC2\xB7 SSIM 0.9694\n"
                                "quality 63 \xC2\xB7 waited 1234 ms\n"
                                "HTTP 200");
    // The whole map is compared, so a new data attribute on such a card fails here. A row without
    // a phash has no "look" or "alike", and "i" counts rows from 0.
    EXPECT_EQ(cards[0].data,
              (std::map<std::string, std::string>{
                  {"i", "0"}, {"bytes", "3451"}, {"ssim", "0.9694"}, {"waited", "1234"}}));
    EXPECT_EQ(cards[0].error, "");

    EXPECT_EQ(cards[1].classes, "card failed");
    EXPECT_EQ(cards[1].pictures.size(), 2u);
    EXPECT_EQ(cards[1].figures, "AVIF 2000 bytes, 6% of the BMP\n"
                                "PSNR 31.50 dB \xC2\xB7 SSIM 0.9000\n"
                                "quality 80 \xC2\xB7 waited 40 ms\n"
                                "HTTP 404");
    EXPECT_EQ(cards[1].error, "Failed: HTTP 404 Not Found");

    // No status for file:, and no final address where the page stayed where it was.
    EXPECT_EQ(cards[2].figures, "JPEG 1000 bytes, 3% of the BMP\n"
                                "PSNR 31.50 dB \xC2\xB7 SSIM 0.9900\n"
                                "quality 80 \xC2\xB7 waited 40 ms");
    EXPECT_EQ(cards[2].went_to, "");
    EXPECT_EQ(cards[2].link, "file:///srv/page.html");

    // Failed before it had a document: its error alone.
    EXPECT_EQ(cards[3].classes, "card failed");
    EXPECT_TRUE(cards[3].pictures.empty());
    EXPECT_TRUE(cards[3].figures.empty());
    EXPECT_EQ(cards[3].error, "Failed: Could not connect");
    // Only the row's index is left; there are no zeros standing in for size, SSIM or waiting time.
    EXPECT_EQ(cards[3].data, (std::map<std::string, std::string>{{"i", "3"}}));
}

// A link goes only where a browser opens a page from a link.
TEST(ContactSheet, OnlyPageAddressesAreLinks) {
    // A link of nullopt means the heading has no anchor. The scheme is matched whatever its case
    // and kept as written, a leading space does not hide another scheme, and "http" without a
    // colon is no page address.
    const struct {
        const char* address;
        std::optional<std::string> link;
    } cases[] = {
        {"http://h/", "http://h/"},
        {"HTTPS://h/x?y=1#z", "HTTPS://h/x?y=1#z"},
        {"File:///tmp/a b.html", "File:///tmp/a%20b.html"},
        {"http://[::1]:8080/caf\xC3\xA9", "http://[::1]:8080/caf%C3%A9"},
        {"javascript:alert(1)", std::nullopt},
        {" javascript:alert(1)", std::nullopt},
        {"data:text/html,<b>x</b>", std::nullopt},
        {"about:blank", std::nullopt},
        {"http", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::vector<Card> cards =
            CardsOf(ParsedSheet(ContactSheetHtml({FailedRow(c.address, "x")}, {}, "s.html", "/w")));
        ASSERT_EQ(cards.size(), 1u);
        EXPECT_EQ(cards[0].link, c.link) << c.address;
        // The address is still shown as text when it gets no link.
        EXPECT_EQ(cards[0].address, EscapedText(c.address));
    }
}

// Pages that look alike go together: a page joins the look of the first page whose hash is at most
// 10 bits from its own, and each card says its look and how many pages have it.
TEST(ContactSheet, ACardSaysItsLookAndHowManyPagesHaveIt) {
    // Distance is measured to the page that began a look, not to its later members: 0x7FF is 1 bit
    // from 0x3FF in look 1, yet it joins look 2 because it is 11 bits from 0x0.
    const std::optional<std::uint64_t> hashes[] = {
        0x0,            // look 1
        0xFFFF,         // 16 bits from the first: look 2
        0x3FF,          // 10 bits from the first: look 1
        std::nullopt,   // no thumbnail: no look
        0xFFFE,         // 1 bit from the second: look 2
        0xFFFF0000FFFF, // 32 bits from the first, 16 from the second: look 3
        0x7FF,          // 11 bits from the first, 5 from the second: look 2
    };
    std::vector<ReportRow> rows;
    for (const auto& hash : hashes) {
        // rows.size() is read before the push, so the addresses are numbered from 0 in step with
        // the cards.
        rows.push_back(hash ? OkRow("http://h/" + std::to_string(rows.size()), 1000, 0.9)
                            : FailedRow("http://h/" + std::to_string(rows.size()), "x"));
        rows.back().phash = hash;
    }
    const std::string html = ContactSheetHtml(rows, {}, "s.html", "/w");
    const std::vector<Card> cards = CardsOf(ParsedSheet(html));
    ASSERT_EQ(cards.size(), rows.size());
    // Look and number of pages for each row above: look 1 has rows 0 and 2, look 2 has rows 1, 4
    // and 6, look 3 has row 5 alone.
    const std::pair<const char*, const char*> looks[] = {
        {"1", "2"}, {"2", "3"}, {"1", "2"}, {"", ""}, {"2", "3"}, {"3", "1"}, {"2", "3"}};
    const char* shown[] = {"look #1 (2 pages)", "look #2 (3 pages)", "look #1 (2 pages)", "",
                           "look #2 (3 pages)", "look #3 (1 page)",  "look #2 (3 pages)"};
    for (std::size_t i = 0; i < cards.size(); ++i) {
        const auto data = [&](const char* name) {
            const auto found = cards[i].data.find(name);
            return found == cards[i].data.end() ? std::string() : found->second;
        };
        EXPECT_EQ(data("look"), looks[i].first) << i;
        EXPECT_EQ(data("alike"), looks[i].second) << i;
        const std::string figures = cards[i].figures;
        // The look is the last line of the figures. Without a line break rfind gives npos, and
        // npos + 1 wraps to 0, so the whole text is taken. For the row with no look the expected
        // value is the figures themselves, which holds only if they have no line break.
        EXPECT_EQ(figures.substr(figures.rfind('\n') + 1), *shown[i] ? shown[i] : figures) << i;
    }
    // The page without a hash is not counted as a look of its own.
    EXPECT_NE(html.find("<dt>Looks</dt><dd>3, the largest of 3 pages</dd>"), std::string::npos);
}

TEST(ContactSheet, PicturesAreAddressedFromTheSheetsFolder) {
    // Relative paths are taken from the working folder /work, then "." and ".." and double slashes
    // are resolved. From /elsewhere/deep two steps up reach the root, hence
    // "../../work/out/a.jpg". "#", "?" and "%" are encoded because they have a meaning in a URL,
    // and ":" because "javascript:" would read as a scheme.
    const struct {
        const char* picture;
        const char* sheet;
        const char* address;
    } cases[] = {
        {"out/a.jpg", "sheet.html", "out/a.jpg"},
        {"out/a.jpg", "out/sheet.html", "a.jpg"},
        {"out/a.jpg", "reports/sheet.html", "../out/a.jpg"},
        {"out/a.jpg", "/elsewhere/deep/sheet.html", "../../work/out/a.jpg"},
        {"/work/out/a.jpg", "sheet.html", "out/a.jpg"},
        {"/data/a.jpg", "/work/x/sheet.html", "../../data/a.jpg"},
        {"./out/../out//a.jpg", "x/../sheet.html", "out/a.jpg"},
        {"my shots/a#b?c%d.jpg", "sheet.html", "my%20shots/a%23b%3Fc%25d.jpg"},
        {"caf\xC3\xA9/a.jpg", "sheet.html", "caf%C3%A9/a.jpg"},
        {"javascript:x.jpg", "sheet.html", "javascript%3Ax.jpg"},
        {"a.jpg", "sheet.html", "a.jpg"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SheetAddress(c.picture, c.sheet, "/work"), c.address)
            << c.picture << " from " << c.sheet;
        // The sheet addresses them so too, the second picture of a folder as the first.
        ReportRow row = OkRow("http://h/", 1000, 0.9);
        // Both pictures get the same path, so a card must list the same address twice.
        row.jpeg_file = c.picture;
        row.bmp_file = c.picture;
        const std::vector<Card> cards =
            CardsOf(ParsedSheet(ContactSheetHtml({row, row}, {}, c.sheet, "/work")));
        ASSERT_EQ(cards.size(), 2u);
        EXPECT_EQ(cards[0].pictures, (std::vector<std::string>{c.address, c.address}))
            << c.picture << " from " << c.sheet;
        EXPECT_EQ(cards[1].pictures, cards[0].pictures);
    }
}

TEST(ContactSheet, SummaryCountsAndMedians) {
    const std::vector<ReportRow> odd = {OkRow("a", 300, 0.90), FailedRow("b", "x"),
                                        OkRow("c", 100, 0.99), OkRow("d", 200, 0.95)};
    // Only the ok rows count towards sizes and medians: 100, 200, 300 give a total of 600 and a
    // median of 200; 0.90, 0.95, 0.99 give 0.95.
    const SheetSummary one = SummarizeRows(odd);
    EXPECT_EQ(one.pages, 4u);
    EXPECT_EQ(one.ok, 3u);
    EXPECT_EQ(one.failed, 1u);
    EXPECT_EQ(one.total_bytes, 600);
    EXPECT_EQ(one.median_bytes, 200);
    EXPECT_DOUBLE_EQ(one.median_ssim, 0.95);

    std::vector<ReportRow> even = odd;
    even.push_back(OkRow("e", 1001, 0.5));
    // With four values the median is the mean of the middle two: (200 + 300) / 2 = 250 and (0.90 +
    // 0.95) / 2 = 0.925. The outliers 1001 and 0.5 do not pull it.
    const SheetSummary two = SummarizeRows(even);
    EXPECT_EQ(two.median_bytes, 250);
    EXPECT_DOUBLE_EQ(two.median_ssim, 0.925);
    const std::string html = ContactSheetHtml(even, {}, "s.html", "/w");
    EXPECT_NE(html.find("<dt>Median JPEG bytes</dt><dd>250</dd>"), std::string::npos);
    EXPECT_NE(html.find("<dt>Median SSIM</dt><dd>0.9250</dd>"), std::string::npos);
    // The pictures are named by their format, or as pictures when they are of several.
    for (ReportRow& row : even)
        row.format = "webp";
    EXPECT_NE(
        ContactSheetHtml(even, {}, "s.html", "/w").find("<dt>Median WebP bytes</dt><dd>250</dd>"),
        std::string::npos);
    // One row of another format is enough to change the captions from the format's name to
    // "Picture".
    even[0].format = "avif";
    const std::string mixed = ContactSheetHtml(even, {}, "s.html", "/w");
    EXPECT_NE(mixed.find("<dt>Picture bytes in all</dt>"), std::string::npos);
    EXPECT_NE(mixed.find(">Picture bytes, most first</option>"), std::string::npos);

    const SheetSummary none = SummarizeRows({FailedRow("a", "x")});
    EXPECT_EQ(none.ok, 0u);
    // With no ok row there is nothing to take a median of, and the sheet says "none" rather than a
    // number.
    EXPECT_NE(ContactSheetHtml({FailedRow("a", "x")}, {}, "s.html", "/w")
                  .find("<dt>Median SSIM</dt><dd>none</dd>"),
              std::string::npos);
}

TEST(ContactSheet, SizeGrowsLinearlyWithTheRows) {
    // Rows are kept alike in length so that size depends on their count: the page number has a
    // fixed width, byte counts have four digits, and one row in ten fails at each count used.
    // Returning double keeps the differences below out of unsigned arithmetic.
    const auto sheet_of = [](int count) {
        std::vector<ReportRow> rows;
        for (int i = 0; i < count; ++i) {
            char url[64];
            std::snprintf(url, sizeof url, "http://example.org/page-%06d.html", i);
            rows.push_back(i % 10 ? OkRow(url, 3000 + i % 7, 0.9 + 0.001 * (i % 50))
                                  : FailedRow(url, "Could not connect"));
        }
        return static_cast<double>(ContactSheetHtml(rows, {}, "sheet.html", "/w").size());
    };
    const double hundred = sheet_of(100), thousand = sheet_of(1000), many = sheet_of(10000);
    // The difference between two sheets cancels the fixed part, such as script and summary, and
    // leaves the cost of 900 rows.
    const double per_row = (thousand - hundred) / 900;
    // The next 9000 rows must cost the same per row within 1%; anything growing faster than the
    // rows would push this average up.
    EXPECT_NEAR((many - thousand) / 9000, per_row, per_row * 0.01);
    EXPECT_LT(per_row, 800);
}

} // namespace
} // namespace snapvane
