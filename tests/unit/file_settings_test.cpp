/*
 * Pins the exact text FileSettings makes of a BatchOptions and how SettingsDifference compares two
 * such texts. Whole strings are compared, so key order, spelling and omissions are all fixed. The
 * output of the first function is fed to the second, current settings before the report's, so both
 * must agree on the form.
 */
#include "rules/file_settings.h"

#include <gtest/gtest.h>

namespace snapvane {
namespace {

TEST(FileSettings, WhatShapesTheFilesAndNothingElse) {
    BatchOptions options;
    EXPECT_EQ(FileSettings(options), "quality=80 grayscale=no progressive=no pane=640x480 "
                                     "thumb=120x90 capture-at=rest rest-limit=3000 delay=0");
    // Where the files go and what bounds the run do not shape them.
    BatchOptions elsewhere;
    elsewhere.output_folder = "shots";
    elsewhere.report = "r.csv";
    elsewhere.timeout_ms = 5000;
    elsewhere.page_memory_mb = 500;
    elsewhere.jobs = 3;
    elsewhere.resume = true;
    EXPECT_EQ(FileSettings(elsewhere), FileSettings(options));

    BatchOptions other;
    other.target_ssim = 0.95;
    other.grayscale = other.progressive = true;
    other.pane = {800, 600};
    other.thumb = {160, 120};
    other.capture_at = BatchOptions::CaptureAt::Load;
    other.rest_limit_ms = 100; // not used when taken at the load
    other.delay_ms = 250;
    // The value goes in unquoted, spaces and equals signs included, at the end of the text.
    other.wait_for = "window.ready && document.title == 'a b'";
    EXPECT_EQ(FileSettings(other),
              "target-ssim=0.95 grayscale=yes progressive=yes pane=800x600 thumb=160x120 "
              "capture-at=load delay=250 wait-for=window.ready && document.title == 'a b'");
    BatchOptions bytes;
    bytes.max_bytes = 3000;
    // The 14 characters of max-bytes=3000, a space and the g of grayscale make 16, so no quality=
    // stands between them.
    EXPECT_EQ(FileSettings(bytes).substr(0, 16), "max-bytes=3000 g");
}

TEST(FileSettings, TheDifferenceNamesEachOptionThatDiffers) {
    BatchOptions then;
    BatchOptions now = then;
    EXPECT_EQ(SettingsDifference(FileSettings(now), FileSettings(then)), "");
    now.quality = 30;
    now.grayscale = true;
    EXPECT_EQ(SettingsDifference(FileSettings(now), FileSettings(then)),
              "--quality 30 (the report's files: 80), --grayscale yes (the report's files: no)");
    now = then;
    now.wait_for = "a b";
    // Taking it at the load drops rest-limit from the current text; keys found only in the
    // report's text are listed last.
    now.capture_at = BatchOptions::CaptureAt::Load;
    EXPECT_EQ(SettingsDifference(FileSettings(now), FileSettings(then)),
              "--capture-at load (the report's files: rest), --wait-for a b (the report's files: "
              "none), --rest-limit none (the report's files: 3000)");
    EXPECT_EQ(SettingsDifference("quality=80", ""), "--quality 80 (the report's files: none)");
}

} // namespace
} // namespace snapvane
