#include "rules/command_line.h"
#include "rules/page_list.h"

#include <gtest/gtest.h>

#include <sstream>

namespace snapvane {
namespace {

std::vector<std::string> Addresses(const std::string& text, const std::string& name = "list") {
    std::istringstream in(text);
    std::vector<std::string> addresses;
    for (const ListedPage& page : ReadPageList(in, name))
        addresses.push_back(page.address);
    return addresses;
}

// The recipes of a list's lines, over the command line's options.
std::vector<PageRecipe> Recipes(const std::string& text, const std::vector<std::string>& args = {},
                                const std::string& name = "list.jsonl") {
    std::vector<std::string> command_line = args;
    command_line.push_back("x");
    const PageRecipe defaults = ParseBatchOptions(command_line).recipe;
    std::istringstream in(text);
    std::vector<PageRecipe> recipes;
    for (const ListedPage& page : ReadPageList(in, name))
        recipes.push_back(PageRecipeOf(page, defaults, ""));
    return recipes;
}

TEST(PageList, AddressesOneALineWithoutBlanksCommentsAndEmptyLines) {
    EXPECT_EQ(Addresses("http://a/\r\n\n   \n# a comment\n  http://b/x y  \n\t#also\nc"),
              (std::vector<std::string>{"http://a/", "http://b/x y", "c"}));
    EXPECT_TRUE(Addresses("").empty());
    // A byte-order mark is skipped at the top only: further down it stays part of the line.
    EXPECT_EQ(Addresses("\xEF\xBB\xBFhttp://a/\n\xEF\xBB\xBFhttp://b/\n"),
              (std::vector<std::string>{"http://a/", "\xEF\xBB\xBFhttp://b/"}));
    EXPECT_EQ(Addresses("\xEF\xBB\xBF# list\nhttp://a/\n"), std::vector<std::string>{"http://a/"});
    // Objects and addresses mix in a list, and the lines keep their numbers.
    std::istringstream mixed("# pages\nhttp://a/\n\n {\"url\": \"http://b/\", \"quality\": 5}\r\n");
    const std::vector<ListedPage> pages = ReadPageList(mixed, "list.txt");
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].line, 2u);
    EXPECT_TRUE(pages[0].options.empty());
    EXPECT_EQ(pages[1].line, 4u);
    EXPECT_EQ(pages[1].address, "http://b/");
    EXPECT_EQ(pages[1].options, nlohmann::json({{"quality", 5}}));
}

// A line's options are its page's alone: the next line starts again from the command line's.
TEST(PageList, EachLineGivesItsPageItsOwnOptions) {
    const std::vector<PageRecipe> recipes =
        Recipes("{\"url\": \"http://a/\", \"pane\": \"1280x800\", \"target-ssim\": 0.95, "
                "\"grayscale\": false, \"delay\": 250, \"timeout\": 1.5, \"wait-for\": \"ok\"}\n"
                "{\"url\": \"http://b/\", \"quality\": \"60\", \"progressive\": true}\n"
                "{\"url\": \"http://c/\"}\n",
                {"--grayscale", "--max-bytes", "900", "--thumb", "64x48"});
    ASSERT_EQ(recipes.size(), 3u);
    PageRecipe a;
    a.address = "http://a/";
    a.pane = {1280, 800};
    a.thumb = {64, 48};
    a.target_ssim = 0.95; // in place of the command line's --max-bytes
    a.delay_ms = 250;
    a.timeout_ms = 1500;
    a.wait_for = "ok";
    EXPECT_EQ(recipes[0], a);
    PageRecipe b;
    b.address = "http://b/";
    b.thumb = {64, 48};
    b.quality = 60;
    b.grayscale = b.progressive = true;
    EXPECT_EQ(recipes[1], b);
    PageRecipe c;
    c.address = "http://c/";
    c.thumb = {64, 48};
    c.grayscale = true;
    c.max_bytes = 900;
    EXPECT_EQ(recipes[2], c);
}

// A list is hostile input: each bad line is bad usage, naming the list, the line and what is
// wrong, before any page loads.
TEST(PageList, BadLinesNameTheirNumber) {
    const struct {
        std::string text;
        std::string message;
        std::string name = "list.jsonl";
    } cases[] = {
        {"{\"url\": \"http://a/\"}\n{\"url\": \"http://b/\"",
         "line 2: not a JSON object: column 20: syntax error while parsing object - "
         "unexpected end of input; expected '}'"},
        {"{\"url\": \"http://a/\"} x", "line 1: not a JSON object: column 22: "
                                       "syntax error while parsing value - invalid literal; "
                                       "expected end of input"},
        // What it read last is not repeated: it may be a secret.
        {"  {\"url\": \"http://a/\", \"header\": \"Authorization: Bearer s3cret",
         "line 1: not a JSON object: column 63: syntax error while parsing value - "
         "invalid string: missing closing quote"},
        {"{\"pane\": \"1x1\"}", "line 1: expected the page's address as a text under "
                                "\"url\""},
        {"{\"url\": 5}", "line 1: expected the page's address as a text under \"url\""},
        {"{\"url\": \"\"}", "line 1: expected the page's address as a text under "
                            "\"url\""},
        {"\n\nhttp://a/", "line 3: expected a JSON object, {\"url\": ...}"},
        {"# pages", "line 1: expected a JSON object, {\"url\": ...}"},
        {"{\"url\": \"http://a/\", \"pane\": {\"width\": 5}}",
         "line 1: \"pane\": expected a text, a number, true, false or a list of texts"},
        {"{\"url\": \"http://a/\", \"pane\": [[[[[[[\"x\"]]]]]]]}",
         "line 1: expected an object whose values are texts, numbers, true, false or "
         "lists of texts"},
        {"{\"url\": \"http://a/\", \"pane\": null}",
         "line 1: \"pane\": expected a text, a number, true, false or a list of texts"},
        {"{\"url\": \"http://\xff/\"}",
         "line 1: not a JSON object: column 17: syntax error while parsing value - "
         "invalid string: ill-formed UTF-8 byte"},
        {"{\"url\": \"http://a/\", \"qualty\": 5}",
         "line 1: unknown option \"qualty\" (did you mean \"quality\"?)"},
        {"{\"url\": \"http://a/\", \"jobs\": 5}",
         "line 1: \"jobs\" is an option of the whole run, not of one page: give it on "
         "the command line"},
        {"{\"url\": \"http://a/\", \"output\": \"elsewhere\"}",
         "line 1: \"output\" is an option of the whole run, not of one page: give it "
         "on the command line"},
        {"{\"url\": \"http://a/\", \"grayscale\": \"yes\"}",
         "line 1: \"grayscale\": expected true or false"},
        {"{\"url\": \"http://a/\", \"quality\": true}", "line 1: \"quality\": expected a text"},
        {"{\"url\": \"http://a/\", \"pane\": [\"1x1\"]}", "line 1: \"pane\": expected a text"},
        {"{\"url\": \"http://a/\", \"quality\": 500}",
         "line 1: \"quality\": expected a whole number from 0 to 100, not '500'"},
        {"{\"url\": \"http://a/\", \"quality\": 50.5}",
         "line 1: \"quality\": expected a whole number from 0 to 100, not '50.5'"},
        {"{\"url\": \"http://a/\", \"quality\": 50, \"max-bytes\": 900}",
         "line 1: \"quality\" and \"max-bytes\" both choose the quality: give one of "
         "them"},
        {"{\"url\": \"http://a/\", \"delay\": 2000, \"timeout\": 2}",
         "line 1: --delay 2000 is not shorter than the timeout (2 s): no page could "
         "be taken in time"},
        {"http://a/\n{\"url\": \"http://b/\", \"pane\": \"big\"}",
         "line 2: \"pane\": expected a size WxH, such as 640x480, each side 1 to 8192, "
         "not 'big'",
         "list.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            Recipes(c.text, {}, c.name);
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& error) {
            EXPECT_EQ(error.what(), c.message);
        }
    }
}

// A line is read up to the longest a list may hold, and no further: a file without line ends ends
// the reading with the line's number.
TEST(PageList, LinesAreBounded) {
    const std::string longest = "http://a/" + std::string(kMaxListLine - 9, 'x');
    EXPECT_EQ(Addresses("http://b/\n" + longest + "\nhttp://c/"),
              (std::vector<std::string>{"http://b/", longest, "http://c/"}));
    try {
        Addresses("http://b/\n\n" + longest + "y\nhttp://c/\n");
        ADD_FAILURE() << "no UsageError";
    } catch (const UsageError& error) {
        EXPECT_EQ(std::string(error.what()), "line 3 is longer than 4 MiB, which no address is");
    }
}

} // namespace
} // namespace snapvane
