// The batch's contact sheet (--html), run as the built program on local pages and opened in the
// engine the program uses, as a person would open it in a browser.
#include "rules/contact_sheet.h"
#include "rules/escaped_text.h"
#include "tests/gui/batch_support.h"
#include "tests/gui/gui_support.h"

#include <gtkmm/window.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <filesystem>
#include <signal.h>

namespace snapvane::test {
namespace {

namespace fs = std::filesystem;

// A page of three blocks in the colours given: pages of different colours give JPEGs of different
// sizes.
std::string ColourPage(const std::string& a, const std::string& b) {
    return BlockPage({{0, 0, 320, 240, a}, {320, 240, 320, 240, b}, {100, 300, 90, 120, "#202020"}},
                     "#f0f0f0");
}

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

// A window with a web view of the engine's, nothing else.
class SheetView {
public:
    explicit SheetView(int width = 1600, int height = 1400) {
        window_.set_default_size(width, height);
        view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
        gtk_container_add(GTK_CONTAINER(window_.gobj()), GTK_WIDGET(view_));
        window_.show_all();
    }

    // Opens the sheet at path and waits until its script has shown the cards.
    void Open(const std::string& path) {
        bool finished = false;
        const gulong handler =
            g_signal_connect(view_, "load-changed",
                             G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, bool* out) {
                                 if (event == WEBKIT_LOAD_FINISHED) *out = true;
                             }),
                             &finished);
        webkit_web_view_load_uri(view_, FileUrl(path).c_str());
        ASSERT_TRUE(PumpUntil([&] { return finished; }, 30000));
        g_signal_handler_disconnect(view_, handler);
        ASSERT_TRUE(PumpUntil(
            [&] { return Evaluate("document.documentElement.dataset.ready") == "1"; }, 30000));
    }

    // The value of a script expression in the sheet, as text.
    std::string Evaluate(const std::string& script) { return Run(script, false); }
    // The value of the body of an async function (which may await) run in the sheet, as text.
    std::string Await(const std::string& body) { return Run(body, true); }

    // The cards shown (not filtered out), in the order shown, as a person sees them scrolling the
    // sheet from top to bottom (the sheet makes only the cards near the view): address, status,
    // then the JPEG's state (natural width x height, drawn width x height, once the pictures in
    // view have loaded) and the figures, or the error. Fails unless every place from 1 to the
    // number of cards the list says it holds came into view, and the cards in the document are in
    // their order.
    std::vector<std::vector<std::string>> Cards() {
        const std::string text = Await(R"js(
            const list = document.getElementById("cards");
            const frames = () => new Promise(
                done => requestAnimationFrame(() => requestAnimationFrame(done)));
            const wait = ms => new Promise(done => setTimeout(done, ms));
            const describe = li => {
              const img = li.querySelector("img.jpeg");
              const fields = [li.querySelector("h3").textContent,
                              li.classList.contains("ok") ? "ok" : "failed"];
              if (img)
                fields.push(img.naturalWidth + "x" + img.naturalHeight,
                            img.getBoundingClientRect().width + "x" +
                                img.getBoundingClientRect().height,
                            ...Array.from(li.querySelectorAll("dd"), dd => dd.textContent));
              else
                fields.push(li.querySelector(".error span").textContent);
              return fields.join("\x1f");
            };
            scrollTo(0, 0);
            await frames();
            const seen = new Map();
            let count = 0;
            for (;;) {
              const made = Array.from(list.children);
              const places = made.map(li => +li.getAttribute("aria-posinset"));
              if (places.some((place, i) => i > 0 && place <= places[i - 1]))
                throw new Error("cards out of order in the document: " + places);
              const inView = made.filter(li => {
                const box = li.getBoundingClientRect();
                return box.bottom > 0 && box.top < innerHeight;
              });
              for (let i = 0; i < 600 && inView.some(li => {
                     const img = li.querySelector("img.jpeg");
                     return img && !img.complete;
                   }); ++i)
                await wait(50);
              for (const li of inView) {
                seen.set(+li.getAttribute("aria-posinset"), describe(li));
                count = +li.getAttribute("aria-setsize");
              }
              if (scrollY + innerHeight >= document.documentElement.scrollHeight - 1) break;
              scrollBy(0, innerHeight / 2);
              await frames();
            }
            for (let place = 1; place <= count; ++place)
              if (!seen.has(place)) throw new Error("card " + place + " of " + count + " never shown");
            if (seen.size !== count) throw new Error(seen.size + " cards seen, " + count + " said");
            return Array.from({length: count}, (_, i) => seen.get(i + 1)).join("\x1e");)js");
        EXPECT_EQ(text.rfind("error: ", 0), std::string::npos) << text;
        std::vector<std::vector<std::string>> cards;
        if (text.empty()) return cards;
        for (const std::string& card : Split(text, '\x1e'))
            cards.push_back(Split(card, '\x1f'));
        return cards;
    }

    // Gives the view the keyboard in a window that counts as the active one: the engine matches
    // :focus and :focus-within only there. Another test's window on the display may have the
    // server's focus, so the toolkit is told directly, as the server would tell it.
    void MakeActive() {
        GtkWidget* window = GTK_WIDGET(window_.gobj());
        GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
        event->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
        event->focus_change.in = TRUE;
        gtk_widget_send_focus_change(window, event);
        gdk_event_free(event);
        gtk_widget_grab_focus(GTK_WIDGET(view_));
    }

    // Sets a select of the sheet's (sort, status) or its filter box, as a script would.
    void Set(const std::string& id, const std::string& value) {
        Evaluate("(() => { const e = document.getElementById('" + id + "'); e.value = '" + value +
                 "'; e.dispatchEvent(new Event(e.tagName == 'INPUT' ? 'input' : 'change')); })()");
    }

    // Presses and releases a key (with modifiers), as the keyboard would deliver it to the view,
    // and waits until the page has had its release.
    void Press(guint keyval, GdkModifierType modifiers = GdkModifierType(0)) {
        const std::string before =
            Evaluate("if (!window.keysSeen) { window.keysSeen = 1; "
                     "addEventListener('keyup', () => ++window.keysSeen, true); } window.keysSeen");
        PressKeyIn(GTK_WIDGET(view_), keyval, modifiers);
        EXPECT_TRUE(PumpUntil([&] { return Evaluate("String(window.keysSeen)") != before; }, 30000))
            << "key " << keyval << " never reached the page";
    }
    // Types text (printable ASCII) with the keyboard.
    void Type(const std::string& text) {
        for (const char c : text)
            Press(gdk_unicode_to_keyval(static_cast<unsigned char>(c)));
    }

private:
    struct Result {
        std::string text;
        bool done = false;
    };
    static void Finished(JSCValue* value, GError* error, Result* out) {
        if (value) {
            char* text = jsc_value_to_string(value);
            out->text = text;
            g_free(text);
            g_object_unref(value);
        } else {
            out->text = std::string("error: ") + (error ? error->message : "");
            g_clear_error(&error);
        }
        out->done = true;
    }
    std::string Run(const std::string& script, bool async) {
        Result result;
        if (async)
            webkit_web_view_call_async_javascript_function(
                view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                [](GObject* view, GAsyncResult* async_result, gpointer data) {
                    GError* error = nullptr;
                    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                        WEBKIT_WEB_VIEW(view), async_result, &error);
                    Finished(value, error, static_cast<Result*>(data));
                },
                &result);
        else
            webkit_web_view_evaluate_javascript(
                view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                [](GObject* view, GAsyncResult* async_result, gpointer data) {
                    GError* error = nullptr;
                    JSCValue* value = webkit_web_view_evaluate_javascript_finish(
                        WEBKIT_WEB_VIEW(view), async_result, &error);
                    Finished(value, error, static_cast<Result*>(data));
                },
                &result);
        EXPECT_TRUE(PumpUntil([&] { return result.done; }, 60000));
        return result.text;
    }

    Gtk::Window window_;
    WebKitWebView* view_ = nullptr;
};

// The report's rows without its header.
std::vector<std::vector<std::string>> ReportRows(const std::string& path) {
    auto rows = CsvRows(ReadText(path));
    EXPECT_FALSE(rows.empty());
    if (!rows.empty()) rows.erase(rows.begin());
    return rows;
}

// What a card shows of a report row.
std::vector<std::string> CardOf(const std::vector<std::string>& row) {
    if (row[1] != "ok") return {row[0], "failed", row[9]};
    return {row[0],       "ok",           "120x90", "240x180", row[5] + " bytes",
            row[6] + "%", row[7] + " dB", row[8],   row[11],   row[10] + " ms"};
}

// The addresses of cards, in their order.
std::vector<std::string> AddressesOf(const std::vector<std::vector<std::string>>& cards) {
    std::vector<std::string> addresses;
    for (const auto& card : cards)
        addresses.push_back(card[0]);
    return addresses;
}

TEST(ContactSheetTest, ShowsEveryRowAsTextWithItsPictureAndSortsAndFilters) {
    LocalServer server({{"/red.html", ColourPage("#c03020", "#ffffff")},
                        {"/blue.html", ColourPage("#2060c0", "#f0c000")},
                        {"/grey.html", ColourPage("#808080", "#808080")}});
    TempDir folder;
    fs::create_directories(folder / "sheets");
    const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort());
    const std::string planted = "<script>window.planted = 1; document.title = 'planted'</script>";
    const std::vector<std::string> addresses = {
        server.Url("/red.html"),
        server.Url("/blue.html?q=\">" + planted),
        closed + "/\"><img src=x onerror=\"window.planted=2\">",
        server.Url("/grey.html"),
        server.Url("/red.html"), // twice in the list: a card on each line
    };
    std::string list;
    for (const std::string& address : addresses)
        list += address + "\n";
    WriteText(folder / "list.txt", list);
    std::vector<std::string> args = {"--batch",
                                     "-j",
                                     "2",
                                     "-i",
                                     "list.txt",
                                     "-o",
                                     "out",
                                     "--report",
                                     "out/report.csv",
                                     "--html",
                                     "sheets/sheet.html"};
    Outcome run = RunSnapvane(args, folder.Path());
    // What follows is checked against the report. The closed port's page fails; on a very busy
    // machine another may fail too (its process ending before it arrives), and is done again.
    args.push_back("--resume");
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> done, failed;
    std::string errors;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) run = RunSnapvane(args, folder.Path());
        rows = ReportRows(folder / "out/report.csv");
        ASSERT_EQ(rows.size(), addresses.size()) << run.err;
        done.clear();
        failed.clear();
        for (const auto& row : rows) {
            (row[1] == "ok" ? done : failed).push_back(row[0]);
            errors += row[9] + "\n";
        }
        if (failed.size() == 1) break;
    }
    EXPECT_EQ(rows[2][1], "failed");
    ASSERT_GE(done.size(), 3u) << errors;
    EXPECT_EQ(run.status, 1) << run.err;

    SheetView view;
    view.Open(folder / "sheets/sheet.html");
    // Every row in list order, every figure, the pictures (kept by the batch in out/, addressed
    // from sheets/) at their natural size drawn twice as large, the error of the failed one.
    std::vector<std::vector<std::string>> expected;
    for (const auto& row : rows)
        expected.push_back(CardOf(row));
    const auto cards = view.Cards();
    EXPECT_EQ(cards, expected);
    ASSERT_EQ(cards.size(), addresses.size());
    EXPECT_EQ(cards[1][0], addresses[1]);
    EXPECT_EQ(cards[2][0], addresses[2]);
    // The addresses are in the page as text: nothing of theirs ran.
    EXPECT_EQ(view.Evaluate("String(window.planted)"), "undefined");
    EXPECT_EQ(view.Evaluate("document.title"),
              "Contact sheet: 5 pages, " + std::to_string(failed.size()) + " failed");
    EXPECT_EQ(view.Evaluate("document.querySelectorAll('script').length"), "2");
    // The summary: pages, done, failed, JPEG bytes in all.
    long long bytes = 0;
    for (const auto& row : rows)
        if (row[1] == "ok") bytes += std::stoll(row[5]);
    EXPECT_EQ(view.Evaluate("Array.from(document.querySelectorAll('.summary dd'), dd => "
                            "dd.textContent).slice(0, 4).join()"),
              "5," + std::to_string(done.size()) + "," + std::to_string(failed.size()) + "," +
                  std::to_string(bytes));

    // The BMP comes beside the JPEG when a card has the focus.
    EXPECT_EQ(view.Evaluate("getComputedStyle(document.querySelector('img.bmp')).display"), "none");
    EXPECT_TRUE(PumpUntil([&] {
        view.MakeActive();
        view.Evaluate("document.querySelector('#cards > li.ok').focus()");
        return view.Evaluate("getComputedStyle(document.querySelector('img.bmp')).display") ==
               "block";
    }));
    EXPECT_TRUE(PumpUntil(
        [&] {
            return view.Evaluate("(i => i.complete && i.naturalWidth + 'x' + i.naturalHeight)"
                                 "(document.querySelector('img.bmp'))") == "120x90";
        },
        30000));

    // Sorted by bytes, most first (equal sizes in list order), the failed page last.
    std::vector<std::vector<std::string>> by_bytes = rows;
    std::stable_sort(by_bytes.begin(), by_bytes.end(), [](const auto& a, const auto& b) {
        if ((a[1] == "ok") != (b[1] == "ok")) return a[1] == "ok";
        return a[1] == "ok" && std::stoll(a[5]) > std::stoll(b[5]);
    });
    ASSERT_NE(by_bytes[0][5], by_bytes[done.size() - 1][5]) << "pages of different sizes";
    std::vector<std::string> wanted;
    for (const auto& row : by_bytes)
        wanted.push_back(row[0]);
    view.Set("sort", "bytes-down");
    EXPECT_EQ(AddressesOf(view.Cards()), wanted);
    // Fewest first: the same pages the other way round (the pages of equal size are one address).
    std::reverse(wanted.begin(), wanted.begin() + static_cast<long>(done.size()));
    view.Set("sort", "bytes-up");
    EXPECT_EQ(AddressesOf(view.Cards()), wanted);
    view.Set("sort", "list");
    EXPECT_EQ(AddressesOf(view.Cards()), std::vector<std::string>(addresses));

    // Filtered: by status, by text in the address (in any case), both at once.
    view.Set("status", "failed");
    EXPECT_EQ(AddressesOf(view.Cards()), failed);
    view.Set("status", "ok");
    EXPECT_EQ(AddressesOf(view.Cards()), done);
    view.Set("status", "all");
    view.Set("filter", "RED.HTML");
    EXPECT_TRUE(PumpUntil([&] { return view.Cards().size() == 2; }));
    EXPECT_EQ(AddressesOf(view.Cards()), (std::vector<std::string>{addresses[0], addresses[4]}));
    EXPECT_EQ(view.Evaluate("document.getElementById('shown').textContent"), "2 of 5 pages shown");
    std::vector<std::string> red_failed;
    for (const std::string& address : failed)
        if (address.find("red.html") != std::string::npos) red_failed.push_back(address);
    view.Set("status", "failed");
    EXPECT_TRUE(PumpUntil([&] { return AddressesOf(view.Cards()) == red_failed; }));
}

// The page of the addresses "/p.html?n=N", which look alike, told apart by their query: the query
// does not choose the page.
std::map<std::string, std::string> QueryPages() {
    return {{"/p.html", ColourPage("#4060a0", "#e0e0e0")}};
}

std::size_t LineCount(const std::string& path) {
    const std::string text = ReadText(path);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// A run stopped half-way leaves a sheet of every page its report holds, saying it was stopped;
// while it ran, the sheet followed it. --resume then makes the sheet of the whole list.
TEST(ContactSheetTest, AnInterruptedRunLeavesASheetOfWhatFinished) {
    const int count = 60;
    LocalServer server(QueryPages());
    // Each page 100 ms late: with two loading at once, half the list takes longer than the second
    // the sheet waits between writes, however fast the panes.
    server.Hold("/p.html", 100);
    TempDir folder;
    std::string list;
    for (int i = 0; i < count; ++i)
        list += server.Url("/p.html?n=" + std::to_string(i)) + "\n";
    WriteText(folder / "list.txt", list);
    const std::vector<std::string> args = {"--batch",        "-j",     "2",         "-i",
                                           "list.txt",       "-o",     "out",       "--report",
                                           "out/report.csv", "--html", "sheet.html"};
    bool sent = false;
    std::string running; // the sheet as it was while the run went on
    const Outcome first = RunSnapvane(args, folder.Path(), "", [&](pid_t pid) {
        if (sent) return;
        const std::string sheet = ReadText(folder / "sheet.html");
        if (sheet.find("Still running") != std::string::npos && sheet.find("/p.html") != sheet.npos)
            running = sheet;
        if (LineCount(folder / "out/report.csv") > count / 2) sent = kill(pid, SIGTERM) == 0;
    });
    ASSERT_TRUE(sent);
    EXPECT_EQ(first.status, 143) << first.err;
    EXPECT_FALSE(running.empty()) << "the sheet was written while the run went on";
    const auto rows = ReportRows(folder / "out/report.csv");
    ASSERT_GE(rows.size(), static_cast<std::size_t>(count / 2));
    ASSERT_LT(rows.size(), static_cast<std::size_t>(count));

    SheetView view;
    view.Open(folder / "sheet.html");
    std::vector<std::string> done;
    for (const auto& row : rows)
        if (row[1] == "ok") done.push_back(row[0]);
    view.Set("status", "ok");
    EXPECT_EQ(AddressesOf(view.Cards()), done);
    EXPECT_NE(view.Evaluate("document.querySelector('.state').textContent")
                  .find("Stopped before the end: " + std::to_string(rows.size()) + " of " +
                        std::to_string(count)),
              std::string::npos);

    std::vector<std::string> resume = args;
    resume.push_back("--resume");
    const Outcome second = RunSnapvane(resume, folder.Path());
    const auto all = ReportRows(folder / "out/report.csv");
    ASSERT_EQ(all.size(), static_cast<std::size_t>(count)) << second.err;
    std::vector<std::string> every, all_done;
    for (const auto& row : all) {
        every.push_back(row[0]);
        if (row[1] == "ok") all_done.push_back(row[0]);
    }
    // Every page done on a quiet machine; on a very busy one a page may fail.
    EXPECT_GE(all_done.size(), every.size() - 2) << second.err;
    EXPECT_EQ(second.status, all_done.size() == every.size() ? 0 : 1) << second.err;
    view.Open(folder / "sheet.html");
    EXPECT_EQ(AddressesOf(view.Cards()), every);
    view.Set("status", "ok");
    EXPECT_EQ(AddressesOf(view.Cards()), all_done);
    EXPECT_EQ(view.Evaluate("document.querySelector('.state').textContent"), "Finished.");
}

// What the keyboard alone does in a sheet longer than the cards it makes at once: "/" goes to the
// filter box, and typing filters; the sort is chosen with the arrow keys; Tab goes from card to
// link to card through every card, each scrolled into view, and Shift+Tab back; the arrows move
// through the grid, Home and End to either end. A link goes to the address itself, not to the
// escaped form shown.
TEST(ContactSheetTest, TheKeyboardFiltersSortsAndGoesThroughEveryCard) {
    TempDir folder;
    const int count = 120;
    std::vector<ReportRow> rows;
    for (int i = 0; i < count; ++i) {
        ReportRow row;
        row.url = "http://127.0.0.1:9/page-" + std::to_string(i) + ".html";
        if (i % 10 == 9) {
            row.error = "Could not connect";
            rows.push_back(row);
            continue;
        }
        row.ok = true;
        row.jpeg_file = "none.jpg";
        row.bmp_file = "none.bmp";
        row.bmp_bytes = 32454;
        row.jpeg_bytes = 1000 + (i * 37) % 500;
        row.ssim = 0.9;
        row.quality = 80;
        rows.push_back(row);
    }
    rows[3].url = "http://127.0.0.1:9/a\\b?c=\\d\x01";
    WriteText(folder / "sheet.html",
              ContactSheetHtml(rows, {}, folder / "sheet.html", folder.Path()));
    SheetView view(1100, 700);
    view.Open(folder / "sheet.html");
    const auto active = [&] {
        return view.Evaluate(
            "(e => e.id || e.tagName + ' ' + "
            "e.closest('li').getAttribute('aria-posinset'))(document.activeElement)");
    };

    // The link of the address with backslashes and a control character in it.
    EXPECT_EQ(view.Evaluate("document.querySelector('#cards > li:nth-child(4) h3').textContent"),
              EscapedText(rows[3].url));
    EXPECT_EQ(view.Evaluate("document.querySelector('#cards > li:nth-child(4) a')"
                            ".getAttribute('href')"),
              rows[3].url);

    view.Press(GDK_KEY_slash);
    EXPECT_EQ(active(), "filter");
    view.Type("page-1");
    std::vector<std::string> wanted;
    for (const ReportRow& row : rows)
        if (row.url.find("page-1") != std::string::npos) wanted.push_back(row.url);
    EXPECT_TRUE(PumpUntil([&] {
        return view.Evaluate("document.getElementById('shown').textContent") ==
               std::to_string(wanted.size()) + " of 120 pages shown";
    }));
    EXPECT_EQ(AddressesOf(view.Cards()), wanted);
    for (int i = 0; i < 6; ++i)
        view.Press(GDK_KEY_BackSpace);
    EXPECT_TRUE(PumpUntil([&] {
        return view.Evaluate("document.getElementById('shown').textContent") ==
               "120 of 120 pages shown";
    }));

    // Back to the sort, and the next choice down: JPEG bytes, most first.
    view.Press(GDK_KEY_Tab, GDK_SHIFT_MASK);
    EXPECT_EQ(active(), "sort");
    view.Press(GDK_KEY_Down);
    EXPECT_EQ(view.Evaluate("document.getElementById('sort').value"), "bytes-down");
    std::vector<ReportRow> sorted = rows;
    std::stable_sort(sorted.begin(), sorted.end(), [](const ReportRow& a, const ReportRow& b) {
        if (a.ok != b.ok) return a.ok;
        return a.ok && a.jpeg_bytes > b.jpeg_bytes;
    });
    wanted.clear();
    for (const ReportRow& row : sorted)
        wanted.push_back(EscapedText(row.url));
    EXPECT_EQ(AddressesOf(view.Cards()), wanted);

    // Through every card and its link, each in view below the controls when it has the focus.
    view.Press(GDK_KEY_Tab);
    view.Press(GDK_KEY_Tab);
    EXPECT_EQ(active(), "status");
    const std::string in_view =
        "(e => { const box = e.getBoundingClientRect(); return box.top >= "
        "document.querySelector('.controls').getBoundingClientRect().bottom && box.bottom <= "
        "innerHeight; })(document.activeElement.closest('li'))";
    for (int place = 1; place <= count; ++place) {
        view.Press(GDK_KEY_Tab);
        ASSERT_EQ(active(), "LI " + std::to_string(place));
        EXPECT_EQ(view.Evaluate(in_view), "true") << place;
        EXPECT_EQ(view.Evaluate("document.activeElement.querySelector('h3').textContent"),
                  wanted[place - 1]);
        view.Press(GDK_KEY_Tab);
        ASSERT_EQ(active(), "A " + std::to_string(place));
    }
    EXPECT_LT(std::stoi(view.Evaluate("document.querySelectorAll('#cards > li').length")), count)
        << "the sheet makes only the cards near the view";
    // And back, each card in view below the controls, which stay at the top.
    for (int place = count; place > count - 30; --place) {
        view.Press(GDK_KEY_Tab, GDK_SHIFT_MASK);
        ASSERT_EQ(active(), "LI " + std::to_string(place));
        EXPECT_EQ(view.Evaluate(in_view), "true") << place;
        view.Press(GDK_KEY_Tab, GDK_SHIFT_MASK);
        ASSERT_EQ(active(), "A " + std::to_string(place - 1));
    }
    // The focus stays on its card while the sheet is scrolled far from it, and Tab goes on from
    // there.
    view.Evaluate("scrollTo(0, 0)");
    view.Press(GDK_KEY_Tab);
    EXPECT_EQ(active(), "LI " + std::to_string(count - 29));
    view.Press(GDK_KEY_Tab);
    EXPECT_EQ(active(), "A " + std::to_string(count - 29));
    view.Press(GDK_KEY_Tab, GDK_SHIFT_MASK);
    view.Press(GDK_KEY_Home);
    EXPECT_EQ(active(), "LI 1");
    EXPECT_EQ(view.Evaluate(in_view), "true");
    view.Press(GDK_KEY_Tab, GDK_SHIFT_MASK);
    EXPECT_EQ(active(), "status");
    view.Press(GDK_KEY_Tab);
    view.Press(GDK_KEY_End);
    EXPECT_EQ(active(), "LI 120");
    view.Press(GDK_KEY_Tab, GDK_SHIFT_MASK);
    EXPECT_EQ(active(), "A 119");
    view.Press(GDK_KEY_Tab, GDK_SHIFT_MASK);
    EXPECT_EQ(active(), "LI 119");
    // The arrows: the card beside, and the card below (the same column, further down).
    view.Press(GDK_KEY_Home);
    view.Press(GDK_KEY_Right);
    EXPECT_EQ(active(), "LI 2");
    const std::string box = "document.activeElement.getBoundingClientRect()";
    const double left = std::stod(view.Evaluate(box + ".left")),
                 top = std::stod(view.Evaluate(box + ".top"));
    view.Press(GDK_KEY_Down);
    EXPECT_EQ(std::stod(view.Evaluate(box + ".left")), left);
    EXPECT_GT(std::stod(view.Evaluate(box + ".top")), top);
    view.Press(GDK_KEY_Up);
    EXPECT_EQ(active(), "LI 2");
}

} // namespace
} // namespace snapvane::test
