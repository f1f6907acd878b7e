// A batch pane's engine context: the view made anew after a page that used a login.
#include "cli/pane_context.h"
#include "tests/gui/gui_support.h"

#include <stdexcept>

namespace snapvane::test {
namespace {

// Making the view anew after a login can fail: the pane's owner still hears that forgetting is
// over (a batch would otherwise wait for that pane for ever), the error goes where the pane's
// errors go, and the view is made again when asked for.
TEST(PaneContextTest, AViewThatCannotBeMadeAnewAfterALoginStillEndsForgetting) {
    DialogWatcher dialogs;
    const BatchOptions options;
    int views = 0;
    bool refuse = false;
    std::vector<std::string> errors;
    PaneContext pane(
        options,
        [&](std::exception_ptr error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& failure) {
                errors.push_back(failure.what());
            }
        },
        PaneContext::Owner{[&](TWebBrowser&) {
                               if (refuse) throw std::runtime_error("No view today");
                               ++views;
                           },
                           [](TWebBrowser&) {}});
    ASSERT_EQ(views, 1);
    ASSERT_TRUE(pane.HasView());

    pane.NoteAddress("http://user:secret@127.0.0.1/");
    refuse = true;
    bool forgotten = false;
    pane.Forget([&] { forgotten = true; });
    ASSERT_TRUE(PumpUntil([&] { return forgotten; }, 30000));
    EXPECT_EQ(errors, std::vector<std::string>{"No view today"});
    EXPECT_FALSE(pane.HasView());

    refuse = false;
    pane.EnsureView();
    EXPECT_TRUE(pane.HasView());
    EXPECT_EQ(views, 2);
    EXPECT_TRUE(dialogs.messages.empty());
}

} // namespace
} // namespace snapvane::test
