// A page's row from what became of it: what its page answered, its files, and whether its HTTP
// status fails it.
#include "page/page_row.h"
#include "rules/file_settings.h"
#include "rules/http_status.h"

#include <gtest/gtest.h>

namespace snapvane {
namespace {

// A single status becomes a range whose two ends are equal, so 404 reads as {404, 404}. Text that
// cannot be read gives nullopt, not an empty list.
TEST(AcceptedStatuses, ReadAsListsOfStatusesAndRanges) {
    using List = std::vector<StatusRange>;
    // The ends are tried from both sides: 100 and 599 are read, 99 and 600 are not. One bad item
    // refuses the whole text, as the empty one after the comma in "404," does. Signs and spaces,
    // which strtol would let through, are refused too, while "0404" is judged by its value and
    // reads as 404.
    const std::pair<std::string, std::optional<List>> cases[] = {
        {"404", List{{404, 404}}},
        {"404,410", List{{404, 404}, {410, 410}}},
        {"400-599", List{{400, 599}}},
        {"403,500-503,599", List{{403, 403}, {500, 503}, {599, 599}}},
        {"100-100", List{{100, 100}}},
        {"", std::nullopt},
        {",", std::nullopt},
        {"404,", std::nullopt},
        {",404", std::nullopt},
        {"4O4", std::nullopt},
        {"99", std::nullopt},
        {"600", std::nullopt},
        {"500-400", std::nullopt},
        {"-404", std::nullopt},
        {"+404", std::nullopt},
        {" 404", std::nullopt},
        {"404-", std::nullopt},
        {"400--500", std::nullopt},
        {"400-500-599", std::nullopt},
        {"0404", List{{404, 404}}},
    };
    for (const auto& [text, list] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ParseStatusList(text), list);
    }
}

// A page that got its files. Values that could be confused differ on purpose: the recipe asks for
// quality 70 but the files report 80, and the page was asked for at a.html but ended at b.html.
// Both addresses hold a password, so the masking of each can be checked.
PageOutcome Drawn(int status, const std::string& words) {
    PageOutcome outcome;
    outcome.task.recipe.address = "http://user:secret@h/a.html";
    outcome.task.recipe.quality = 70;
    outcome.task.bmp_path = "out/h_a.bmp";
    outcome.facts = {.address = "http://user:secret@h/b.html",
                     .http_status = status,
                     .status_text = words,
                     .title = "A page"};
    outcome.waited_ms = 120;
    // Having a value in files at all is what marks the page as drawn; the test of pages without
    // files resets it.
    outcome.files = {.bmp_bytes = 32454,
                     .picture_file = "out/h_a.webp",
                     .picture_bytes = 2000,
                     .format = "webp",
                     .psnr_db = 33.5,
                     .ssim = 0.97,
                     .quality = 80,
                     .phash = 0x1234};
    return outcome;
}

TEST(PageRow, AnErrorStatusFailsThePageWithItsFiles) {
    const std::vector<StatusRange> accepting = {{404, 404}, {410, 410}};
    const std::vector<StatusRange> all_errors = {{400, 599}};
    // With nothing accepted, 400 to 599 fail a page, both ends included: 399 and 600 pass, as does
    // 0, which stands for no HTTP status. An accepted status passes whether it is listed alone or
    // lies inside a range. Without status words the error is "HTTP 599", with no space at the end.
    const struct {
        const char* name;
        PageOutcome outcome;
        std::vector<StatusRange> accepted;
        std::string error; // "": ok
    } cases[] = {
        {"200", Drawn(200, "OK"), {}, ""},
        {"no status (file:)", Drawn(0, ""), {}, ""},
        {"a redirect shown as it is", Drawn(302, "Found"), {}, ""},
        {"399", Drawn(399, ""), {}, ""},
        {"400", Drawn(400, "Bad Request"), {}, "HTTP 400 Bad Request"},
        {"404", Drawn(404, "Not Found"), {}, "HTTP 404 Not Found"},
        {"500", Drawn(500, "Internal Server Error"), {}, "HTTP 500 Internal Server Error"},
        {"599 without words", Drawn(599, ""), {}, "HTTP 599"},
        {"600", Drawn(600, ""), {}, ""},
        {"404 accepted", Drawn(404, "Not Found"), accepting, ""},
        {"410 accepted", Drawn(410, "Gone"), accepting, ""},
        {"403 not accepted", Drawn(403, "Forbidden"), accepting, "HTTP 403 Forbidden"},
        {"500 in a range", Drawn(500, "Internal Server Error"), all_errors, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ReportRow row = PageRow(c.outcome, c.accepted);
        // ok and error must agree: a row is ok exactly when its error is empty.
        EXPECT_EQ(row.ok, c.error.empty());
        EXPECT_EQ(row.error, c.error);
        // Failed or not, the page's files and what it answered are there.
        EXPECT_EQ(row.url, "http://user:***@h/a.html");
        EXPECT_EQ(row.final_url, "http://user:***@h/b.html");
        EXPECT_EQ(row.http_status, c.outcome.facts.http_status);
        EXPECT_EQ(row.title, "A page");
        EXPECT_EQ(row.bmp_file, "out/h_a.bmp");
        // The jpeg members carry the picture whatever its format, here a .webp of 2000 bytes.
        EXPECT_EQ(row.jpeg_file, "out/h_a.webp");
        EXPECT_EQ(row.format, "webp");
        EXPECT_EQ(row.bmp_bytes, 32454);
        EXPECT_EQ(row.jpeg_bytes, 2000);
        EXPECT_EQ(row.psnr_db, 33.5);
        EXPECT_EQ(row.ssim, 0.97);
        // The quality the files report, not the 70 that was asked for; that one shows up in
        // settings.
        EXPECT_EQ(row.quality, 80);
        EXPECT_EQ(row.waited_ms, 120);
        EXPECT_EQ(row.phash, 0x1234u);
        EXPECT_EQ(row.settings, FileSettings(c.outcome.task.recipe));
        // The check above compares FileSettings with its own result and would hold even if both
        // were empty, so this one looks for a known setting in the text.
        EXPECT_NE(row.settings.find("quality=70"), std::string::npos) << row.settings;
    }
}

// A page without files fails with why it has none, whatever its status said.
TEST(PageRow, APageWithoutFilesFailsWithWhy) {
    // The status is an error that nobody accepts, yet the row must give the failure text and not
    // "HTTP 404 Not Found": why there are no files comes first.
    PageOutcome timed_out = Drawn(404, "Not Found");
    // Only the files go. The facts stay, so the row still shows the status, the final address and
    // the title.
    timed_out.files.reset();
    timed_out.failure = "The page did not come to rest within 30 s of its request";
    // Its facts are never filled in, as for a page that got no answer, so status 0 and an empty
    // final address and title are expected.
    PageOutcome refused;
    refused.task.recipe.address = "http://127.0.0.1:9/";
    refused.task.bmp_path = "out/a.bmp";
    refused.failure = "Could not connect";
    // Copied once refused is complete, so the two differ only in the failure cleared next; the row
    // then falls back to "Unknown error".
    PageOutcome unsaid = refused;
    unsaid.failure.clear();
    const struct {
        const char* name;
        PageOutcome outcome;
        std::string error;
        int status;
        std::string final_url, title;
    } cases[] = {
        {"after its document", timed_out, timed_out.failure, 404, "http://user:***@h/b.html",
         "A page"},
        {"before its document", refused, "Could not connect", 0, "", ""},
        {"without a word", unsaid, "Unknown error", 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ReportRow row = PageRow(c.outcome, {});
        EXPECT_FALSE(row.ok);
        EXPECT_EQ(row.error, c.error);
        EXPECT_FALSE(row.HasFiles());
        // The recipe is there in these outcomes too, but settings describe files, so without files
        // they stay empty.
        EXPECT_EQ(row.settings, "");
        EXPECT_EQ(row.format, "");
        // nullopt and not 0, so a missing hash cannot pass for a hash whose value is zero.
        EXPECT_EQ(row.phash, std::nullopt);
        EXPECT_EQ(row.http_status, c.status);
        EXPECT_EQ(row.final_url, c.final_url);
        EXPECT_EQ(row.title, c.title);
    }
}

} // namespace
} // namespace snapvane
