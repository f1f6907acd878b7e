// The fonts the set-up installs draw the world's scripts: Chinese, Japanese and Korean as glyphs,
// not as the boxes of a missing glyph, and emoji in colour.
#include "tests/gui/batch_support.h"
#include "tests/gui/gui_support.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace snapvane::test {
namespace {

// tests/pages/world_scripts.html, taken at its own size: 96-pixel cells in rows 100 pixels apart,
// the first 40 pixels from the left; a row of five for each script, then one of characters no
// font has.
constexpr int kWidth = 640, kHeight = 500, kCell = 96;

struct Picture {
    std::vector<std::uint8_t> bmp; // 24 bits, rows bottom-up
    // The cell's pixels as (red, green, blue), row by row from the top.
    std::vector<std::uint8_t> Cell(int row, int column) const {
        std::vector<std::uint8_t> cell;
        for (int y = row * 100; y < row * 100 + kCell; ++y)
            for (int x = 40 + column * kCell; x < 40 + (column + 1) * kCell; ++x) {
                const std::size_t at = 54 + static_cast<std::size_t>(kHeight - 1 - y) * kWidth * 3 +
                                       static_cast<std::size_t>(x) * 3;
                cell.insert(cell.end(), {bmp[at + 2], bmp[at + 1], bmp[at]});
            }
        return cell;
    }
};

// Pixels whose channels differ, one from another, by more than 60: colour, not grey.
int ColouredPixels(const std::vector<std::uint8_t>& cell) {
    int coloured = 0;
    for (std::size_t i = 0; i + 2 < cell.size(); i += 3) {
        const int r = cell[i], g = cell[i + 1], b = cell[i + 2];
        coloured += std::max({r, g, b}) - std::min({r, g, b}) > 60;
    }
    return coloured;
}

// Pixels darker than mid-grey: the ink.
int InkedPixels(const std::vector<std::uint8_t>& cell) {
    int inked = 0;
    for (std::size_t i = 0; i + 2 < cell.size(); i += 3)
        inked += cell[i] + cell[i + 1] + cell[i + 2] < 3 * 128;
    return inked;
}

TEST(WorldScriptsTest, EveryScriptHasItsGlyphsAndEmojiTheirColours) {
    TempDir folder;
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    const Outcome run = RunSnapvane({"--batch", FileUrl(TestFile("pages/world_scripts.html")),
                                     "--pane", size, "--thumb", size, "--report", "r.csv"},
                                    folder.Path());
    ASSERT_EQ(run.status, 0) << run.err;
    const auto rows = CsvRows(ReadText(folder / "r.csv"));
    ASSERT_EQ(rows.size(), 2u);
    const Picture picture{ReadBytes(folder / rows[1][2])};
    ASSERT_EQ(picture.bmp.size(), 54u + kWidth * kHeight * 3);

    // What a character no font has looks like (a box, or nothing).
    const std::vector<std::uint8_t> missing = picture.Cell(4, 0);
    ASSERT_EQ(missing, picture.Cell(4, 1)) << "two missing glyphs should look alike";
    const char* scripts[] = {"Chinese", "Japanese", "Korean"};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 5; ++column) {
            SCOPED_TRACE(std::string(scripts[row]) + ", character " + std::to_string(column + 1));
            const std::vector<std::uint8_t> cell = picture.Cell(row, column);
            EXPECT_NE(cell, missing) << "a missing glyph";
            EXPECT_GT(InkedPixels(cell), 200) << "no glyph drawn";
            for (int other = 0; other < column; ++other)
                EXPECT_NE(cell, picture.Cell(row, other)) << "the same as character " << other + 1;
        }
    for (int column = 0; column < 5; ++column) {
        SCOPED_TRACE("emoji " + std::to_string(column + 1));
        // A colour emoji fills about half its cell with colour; a text glyph, or a box, none.
        EXPECT_GT(ColouredPixels(picture.Cell(3, column)), kCell * kCell / 5);
    }
}

} // namespace
} // namespace snapvane::test
