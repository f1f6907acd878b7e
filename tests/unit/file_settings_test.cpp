#include "rules/file_settings.h"

#include <gtest/gtest.h>

namespace snapvane {
namespace {

// The settings as reports of earlier versions hold them: the default recipe still writes this,
// so that a run of those reports resumes.
constexpr const char* kDefaultSettings = "quality=80 grayscale=no progressive=no pane=640x480 "
                                         "thumb=120x90 capture-at=rest rest-limit=3000 delay=0";

TEST(FileSettings, WhatShapesTheFilesAndNothingElse) {
    EXPECT_EQ(FileSettings(PageRecipe{}), kDefaultSettings);
    // The address and what bounds the page do not shape its files.
    PageRecipe elsewhere;
    elsewhere.address = "http://a/";
    elsewhere.timeout_ms = 5000;
    EXPECT_EQ(FileSettings(elsewhere), kDefaultSettings);

    PageRecipe other;
    other.target_ssim = 0.95;
    other.grayscale = other.progressive = true;
    other.pane = {800, 600};
    other.thumb = {160, 120};
    other.capture_at = PageRecipe::CaptureAt::Load;
    other.rest_limit_ms = 100; // not used when taken at the load
    other.delay_ms = 250;
    other.wait_for = "window.ready && document.title == 'a b'";
    EXPECT_EQ(FileSettings(other),
              "target-ssim=0.95 grayscale=yes progressive=yes pane=800x600 thumb=160x120 "
              "capture-at=load delay=250 wait-for=window.ready && document.title == 'a b'");
    PageRecipe bytes;
    bytes.max_bytes = 3000;
    EXPECT_EQ(FileSettings(bytes).substr(0, 16), "max-bytes=3000 g");
}

// Values with blanks, quotes or backslashes are quoted, and read back as they were; no secret is
// written: a header by its name, the cookies by their file, a proxy's password as ***.
TEST(FileSettings, ValuesAreQuotedAndSecretsLeftOut) {
    PageRecipe recipe;
    recipe.selector = R"(a[title="x y"])";
    recipe.style = {"p { color: red }", ""};
    recipe.javascript = {"window.scrollTo(0, 400)", "scroll.js"};
    recipe.hide = "#banner,.ad";
    recipe.user_agent = R"(Bot\1 "quoted")";
    recipe.headers = {{"Authorization", "Bearer s3cret"}, {"X-Key", "k3y"}};
    recipe.cookies = {Cookie{.domain = "h", .name = "session", .value = "c00kie"}};
    recipe.cookies_file = "cookies.txt";
    recipe.proxy = {"http://user:pa55@127.0.0.1:3128", "http://user:pa55@127.0.0.1:3128", {}};
    recipe.wait_for = "a \"b\" c";
    const std::string settings = FileSettings(recipe);
    EXPECT_EQ(settings, std::string(kDefaultSettings) +
                            R"( selector="a[title=\"x y\"]" javascript=@scroll.js)"
                            R"( style="p { color: red }" hide=#banner,.ad)"
                            R"( user-agent="Bot\\1 \"quoted\"" header=Authorization,X-Key)"
                            R"( cookies=cookies.txt proxy=http://user:***@127.0.0.1:3128)"
                            R"( wait-for=a "b" c)");
    for (const char* secret : {"s3cret", "k3y", "c00kie", "pa55"})
        EXPECT_EQ(settings.find(secret), std::string::npos) << secret;
    EXPECT_EQ(SettingsDifference(recipe, settings), "");

    PageRecipe split;
    split.proxy = {"http://127.0.0.1:3128", "socks5://u:p@127.0.0.1:1080", {"localhost"}};
    EXPECT_EQ(FileSettings(split), std::string(kDefaultSettings) +
                                       R"( proxy="http=http://127.0.0.1:3128 )"
                                       R"(https=socks5://u:***@127.0.0.1:1080")");
    EXPECT_EQ(SettingsDifference(split, FileSettings(split)), "");
}

TEST(FileSettings, TheDifferenceNamesEachOptionThatDiffers) {
    PageRecipe now;
    EXPECT_EQ(SettingsDifference(now, kDefaultSettings), "");
    now.quality = 30;
    now.grayscale = true;
    EXPECT_EQ(SettingsDifference(now, kDefaultSettings),
              "--quality 30 (the report's files: 80), --grayscale yes (the report's files: no)");
    now = {};
    now.wait_for = "a b";
    now.capture_at = PageRecipe::CaptureAt::Load;
    EXPECT_EQ(SettingsDifference(now, kDefaultSettings),
              "--capture-at load (the report's files: rest), --rest-limit none (the report's "
              "files: 3000), --wait-for a b (the report's files: none)");
    // An expression to wait for of an earlier version's report: the rest of its text, blanks
    // and quotes as they are.
    EXPECT_EQ(SettingsDifference(now, "quality=80 grayscale=no progressive=no pane=640x480 "
                                      "thumb=120x90 capture-at=load delay=0 wait-for=a b"),
              "");
    EXPECT_EQ(SettingsDifference(PageRecipe{}, std::string(kDefaultSettings) + " zoom=3"),
              "--zoom none (the report's files: 3)");
    EXPECT_EQ(SettingsDifference(PageRecipe{}, "quality=80"),
              "--grayscale no (the report's files: none), --progressive no (the report's files: "
              "none), --pane 640x480 (the report's files: none), --thumb 120x90 (the report's "
              "files: none), --capture-at rest (the report's files: none), --rest-limit 3000 "
              "(the report's files: none), --delay 0 (the report's files: none)");
}

} // namespace
} // namespace snapvane
