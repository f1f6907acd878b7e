#include "image/bmp_file.h"
#include "image/jpeg_codec.h"
#include "image/jpeg_image.h"
#include "tests/gui/gui_support.h"
#include "tests/unit/format_tools.h"

#include <glibmm/convert.h>
#include <glibmm/miscutils.h>
#include <gtkmm/recentmanager.h>

#include <filesystem>
#include <fstream>

#include <csignal>
#include <sys/resource.h>

namespace snapvane::test {
namespace {

namespace fs = std::filesystem;

class SaveTest : public WorkingFolderTest {
protected:
    // Answers the next save dialog by typing name in folder and pressing Save.
    void Choose(const std::string& in_folder, const std::string& name) {
        dialogs->OnFileDialog([=](Gtk::FileChooserDialog& chooser) {
            chooser.set_current_folder(in_folder);
            chooser.set_current_name(name);
            // As a person would: the Save button, so that the dialog checks the name first.
            chooser.get_widget_for_response(Gtk::RESPONSE_ACCEPT)->activate();
        });
    }
    std::string LastMessage() const {
        return dialogs->messages.empty() ? "" : dialogs->messages.back().text;
    }
};

TEST_F(SaveTest, TheDialogOffersBmpAndJpegAndStartsInTheWorkingFolder) {
    CaptureColours(false);
    std::string title, start, filter;
    std::vector<std::string> filters;
    bool asks_before_replacing = true;
    dialogs->OnFileDialog([&](Gtk::FileChooserDialog& chooser) {
        title = chooser.get_title();
        PumpUntil([&] { return !chooser.get_current_folder().empty(); }, 3000);
        start = chooser.get_current_folder();
        for (const auto& f : chooser.list_filters())
            filters.push_back(f->get_name());
        filter = chooser.get_filter()->get_name();
        asks_before_replacing = chooser.get_do_overwrite_confirmation();
        chooser.response(Gtk::RESPONSE_CANCEL);
    });
    form->Controls().SaveScreenshot1.activate();
    EXPECT_EQ(title, "Save Screenshot");
    EXPECT_EQ(start, folder.Path());
    EXPECT_EQ(filters, (std::vector<std::string>{"BMP file", "Jpeg file"}));
    EXPECT_EQ(filter, "Jpeg file");
    EXPECT_FALSE(asks_before_replacing);
    EXPECT_EQ(LastMessage(), "Save file was cancelled");
    EXPECT_TRUE(fs::is_empty(folder.Path()));
}

TEST_F(SaveTest, TheNameDecidesBetweenBmpAndJpeg) {
    CaptureColours(true);
    form->Controls().ScrollBar1.set_value(35); // after the conversion: the save uses it
    fs::create_directories(folder / "my.bmp.files");
    const std::vector<std::uint8_t> bmp = EncodeBmp(*form->Model().MiniBitmap());
    const std::vector<std::uint8_t> jpeg35 =
        EncodeJpeg(form->Model().JpegImage()->Picture(), {35, false, false});
    struct Case {
        std::string in_folder, name, saved_as;
        bool as_bmp;
    };
    const Case cases[] = {
        {folder.Path(), "page.bmp", folder / "page.bmp", true},
        {folder.Path(), "page.jpg", folder / "page.jpg", false},
        // The file's own extension decides, in any case; a ".bmp" elsewhere in the path does not.
        {folder / "my.bmp.files", "page.jpg", folder / "my.bmp.files/page.jpg", false},
        {folder.Path(), "page.BMP", folder / "page.BMP", true},
        {folder.Path(), "noext", folder / "noext.jpg", false},
    };
    for (const Case& c : cases) {
        Choose(c.in_folder, c.name);
        form->Controls().SaveScreenshot1.activate();
        EXPECT_EQ(ReadBytes(c.saved_as), c.as_bmp ? bmp : jpeg35) << c.saved_as;
        EXPECT_EQ(LastMessage(),
                  "Screenshot saved to : " + c.saved_as + (c.as_bmp ? "" : " (35%)"));
        EXPECT_EQ(fs::current_path().string(), c.in_folder); // the dialog's folder stays current
    }
    EXPECT_EQ(bmp.size(), 32454u);
    EXPECT_EQ(static_cast<int>(bmp.size()), form->Model().BmpSize());
    // Saving changes neither the preview's size nor its text.
    EXPECT_EQ(form->Controls().ljpgsize.get_text(),
              std::to_string(form->Model().JpgSize()) + " bytes");
}

// A name ending in .webp or .avif saves the miniature in that format at the quality the scroll bar
// shows, no conversion needed: each file decodes with its format's own tool to the miniature's
// size.
TEST_F(SaveTest, WebpAndAvifNamesSaveThoseFormats) {
    CaptureColours(false);
    form->Controls().ScrollBar1.set_value(35);
    const struct {
        const char* name;
        const char* decode; // %1 the file, %2 the picture
        const char* picture;
    } cases[] = {{"page.webp", "dwebp -quiet '%1' -ppm -o '%2'", "page.ppm"},
                 {"page.Avif", "avifdec --depth 8 '%1' '%2' > /dev/null", "page.png"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Choose(folder.Path(), c.name);
        form->Controls().SaveScreenshot1.activate();
        const std::string saved = folder / c.name, picture = folder / c.picture;
        EXPECT_EQ(LastMessage(), "Screenshot saved to : " + saved + " (35%)");
        std::string command = c.decode;
        command.replace(command.find("%1"), 2, saved);
        command.replace(command.find("%2"), 2, picture);
        ASSERT_TRUE(RunTool(command));
        const Bitmap decoded =
            fs::path(picture).extension() == ".png" ? ReadPng(picture) : ReadPnm(picture);
        EXPECT_EQ(decoded.Width(), 120);
        EXPECT_EQ(decoded.Height(), 90);
        // The colours of the page's quarters (red at the top left) come through.
        const std::uint8_t* red = decoded.Pixel(30, 20);
        EXPECT_GT(red[2], 180);
        EXPECT_LT(red[1], 80);
    }
    EXPECT_FALSE(form->Model().JpegImage());
}

TEST_F(SaveTest, AFailedWriteIsReportedAndKeepsTheOldFile) {
    CaptureColours(false);
    const std::vector<std::uint8_t> old = {'o', 'l', 'd'};
    { std::ofstream(folder / "page.bmp") << "old"; }
    // A disk that fills up after 1000 bytes.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    const rlimit full{1000, limit.rlim_max};
    setrlimit(RLIMIT_FSIZE, &full);
    Choose(folder.Path(), "page.bmp");
    form->Controls().SaveScreenshot1.activate();
    setrlimit(RLIMIT_FSIZE, &limit);
    ASSERT_EQ(dialogs->messages.size(), 1u);
    EXPECT_EQ(LastMessage(),
              "Cannot create file \"" + (folder / "page.bmp") + "\". File too large.");
    EXPECT_TRUE(dialogs->messages[0].error_icon);
    EXPECT_EQ(ReadBytes(folder / "page.bmp"), old);
    EXPECT_EQ(FileNames(folder.Path()), std::vector<std::string>{"page.bmp"});
}

// The longest name a file can have is saved whole: the atomic write adds nothing to it.
TEST_F(SaveTest, ANameOfTheLongestLengthIsSaved) {
    CaptureColours(false);
    const std::string name = std::string(255 - 4, 'n') + ".bmp";
    Choose(folder.Path(), name);
    form->Controls().SaveScreenshot1.activate();
    EXPECT_EQ(LastMessage(), "Screenshot saved to : " + (folder / name));
    EXPECT_EQ(ReadBytes(folder / name), EncodeBmp(*form->Model().MiniBitmap()));
    EXPECT_EQ(FileNames(folder.Path()), std::vector<std::string>{name});
}

// The program keeps nothing between runs: a save leaves no trace in the desktop's list of recently
// used files, and what other programs put there stays.
TEST_F(SaveTest, ASaveIsNotRecordedAsRecentlyUsed) {
    CaptureColours(false);
    auto recent = Gtk::RecentManager::get_default();
    { std::ofstream(folder / "other.txt") << "another program's file"; }
    const std::string other = Glib::filename_to_uri(folder / "other.txt");
    recent->add_item(other);
    ASSERT_TRUE(PumpUntil([&] { return recent->has_item(other); }));

    Choose(folder.Path(), "page.bmp");
    form->Controls().SaveScreenshot1.activate();
    ASSERT_EQ(LastMessage(), "Screenshot saved to : " + (folder / "page.bmp"));
    const std::string uri = Glib::filename_to_uri(folder / "page.bmp");
    // The list is written a moment after a change: once a file added after the save is in it, the
    // list on disk holds whatever the save did.
    { std::ofstream(folder / "after.txt") << "added after the save"; }
    const std::string after = Glib::filename_to_uri(folder / "after.txt");
    recent->add_item(after);
    std::string list;
    ASSERT_TRUE(PumpUntil([&] {
        list = ReadText(Glib::get_user_data_dir() + "/recently-used.xbel");
        return list.find(after) != std::string::npos;
    }));
    EXPECT_FALSE(recent->has_item(uri));
    EXPECT_TRUE(recent->has_item(other));
    EXPECT_EQ(list.find(uri), std::string::npos);
    EXPECT_NE(list.find(other), std::string::npos);
    recent->remove_item(other);
    recent->remove_item(after);
}

} // namespace
} // namespace snapvane::test
