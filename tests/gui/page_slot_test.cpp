// The batch's panes in this process: an error escaping a handler called by the engine fails the
// page it belongs to, and the next page is made as usual.
#include "cli/main_loop_clock.h"
#include "cli/web_page_pane.h"
#include "page/page_slot.h"
#include "tests/gui/gui_support.h"

#include <gtkmm/window.h>
#include <webkit2/webkit2.h>

#include <map>
#include <stdexcept>

namespace snapvane::test {
namespace {

// A slot over the engine's pane, on the main loop.
struct EngineSlot {
    EngineSlot(const BatchOptions& options, PageSlot::Events events)
        : memory(options.page_memory_mb),
          slot(
              options, std::move(events),
              [&](PaneListener& listener) {
                  return std::make_unique<WebPagePane>(options, listener, memory);
              },
              clock) {}
    MainLoopClock clock;
    MemoryWatch memory;
    PageSlot slot;
};

// A page of the default recipe at address, whose files go nowhere.
PageTask TaskAt(const std::string& address) {
    PageTask task;
    task.recipe.address = address;
    return task;
}

TEST(PageSlotTest, AnErrorInAHandlerFailsItsOwnPageAndTheNextIsMade) {
    // Each handler the engine's signals run on a page's way: when the page is complete, and when
    // it is drawn.
    const struct {
        const char* name;
        bool throw_when_ready;
        bool throw_when_drawn;
    } cases[] = {
        {"page complete", true, false},
        {"page drawn", false, true},
    };
    DialogWatcher dialogs; // the program's error report would say what no page took
    const BatchOptions options;
    const std::string address = FileUrl(TestFile("pages/colours.html"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::size_t, PageOutcome> failed;
        std::vector<std::size_t> drawn;
        bool idle = false;
        std::size_t loading = 0;
        PageSlot::Events events;
        events.ready_to_capture = [&](PageSlot& slot) {
            if (c.throw_when_ready && loading == 0) throw std::runtime_error("Not when ready");
            slot.Capture();
        };
        events.page_drawn = [&](std::size_t index, PageOutcome, const Bitmap& page) {
            if (c.throw_when_drawn && index == 0) throw std::runtime_error("Not when drawn");
            EXPECT_EQ(page.Width(), 640);
            drawn.push_back(index);
        };
        events.page_done = [&](std::size_t index, PageOutcome outcome) { failed[index] = outcome; };
        events.idle = [&] { idle = true; };
        EngineSlot engine(options, events);

        for (loading = 0; loading < 2; ++loading) {
            idle = false;
            engine.slot.Load(loading, TaskAt(address));
            ASSERT_TRUE(PumpUntil([&] { return idle; }, 30000)) << loading;
        }
        ASSERT_EQ(failed.size(), 1u);
        ASSERT_TRUE(failed.contains(0));
        EXPECT_EQ(failed[0].task.recipe.address, address);
        EXPECT_EQ(failed[0].failure, c.throw_when_ready ? "Not when ready" : "Not when drawn");
        EXPECT_EQ(drawn, std::vector<std::size_t>{1});
    }
    EXPECT_TRUE(dialogs.messages.empty());
}

// The web view inside widget, if any.
WebKitWebView* ViewIn(GtkWidget* widget) {
    if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    WebKitWebView* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* child = children; child && !found; child = child->next)
        found = ViewIn(GTK_WIDGET(child->data));
    g_list_free(children);
    return found;
}

// The engine tells that a page process has ended only some time after it has: under load, the end
// of a process the pane ended itself (the last page's, while settling) can come while the next
// page loads. The pane made that end: the page under way goes on.
TEST(PageSlotTest, AProcessThePaneEndedItselfFailsNoLaterPage) {
    const BatchOptions options;
    std::map<std::size_t, PageOutcome> failed;
    std::vector<std::size_t> drawn;
    bool idle = false;
    PageSlot::Events events;
    events.ready_to_capture = [](PageSlot& slot) { slot.Capture(); };
    events.page_drawn = [&](std::size_t index, PageOutcome, const Bitmap&) {
        drawn.push_back(index);
    };
    events.page_done = [&](std::size_t index, PageOutcome outcome) { failed[index] = outcome; };
    events.idle = [&] { idle = true; };
    EngineSlot engine(options, events);
    WebKitWebView* view = nullptr;
    for (Gtk::Window* window : Gtk::Window::list_toplevels())
        if (!view) view = ViewIn(GTK_WIDGET(window->gobj()));
    ASSERT_NE(view, nullptr);

    engine.slot.Load(0, TaskAt(FileUrl(TestFile("pages/colours.html"))));
    // What the engine says of a process ended through its API, late.
    g_signal_emit_by_name(view, "web-process-terminated", WEBKIT_WEB_PROCESS_TERMINATED_BY_API);
    ASSERT_TRUE(PumpUntil([&] { return idle; }, 30000));
    EXPECT_TRUE(failed.empty()) << failed[0].failure;
    EXPECT_EQ(drawn, std::vector<std::size_t>{0});
}

} // namespace
} // namespace snapvane::test
