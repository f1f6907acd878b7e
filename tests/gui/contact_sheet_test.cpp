// The batch's contact sheet (--html), run as the built program on local pages and opened in the
// engine the program uses, as a person would open it in a browser.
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
    SheetView() {
        window_.set_default_size(1600, 1400);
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
    std::string Evaluate(const std::string& script) {
        struct Result {
            std::string text;
            bool done = false;
        } result;
        webkit_web_view_evaluate_javascript(
            view_, script.c_str(), -1, nullptr, nullptr, nullptr,
            [](GObject* view, GAsyncResult* async, gpointer data) {
                auto* out = static_cast<Result*>(data);
                GError* error = nullptr;
                if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(
                        WEBKIT_WEB_VIEW(view), async, &error)) {
                    char* text = jsc_value_to_string(value);
                    out->text = text;
                    g_free(text);
                    g_object_unref(value);
                } else {
                    out->text = std::string("error: ") + (error ? error->message : "");
                    g_clear_error(&error);
                }
                out->done = true;
            },
            &result);
        EXPECT_TRUE(PumpUntil([&] { return result.done; }, 30000));
        return result.text;
    }

    // The cards shown (not filtered out), in the order shown: address, status, then the JPEG's
    // state (natural width x height, drawn width x height) and the figures, or the error.
    std::vector<std::vector<std::string>> Cards() {
        const std::string text = Evaluate(R"js(
            Array.from(document.querySelectorAll("#cards > li")).filter(li => !li.hidden).map(li => {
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
            }).join("\x1e"))js");
        std::vector<std::vector<std::string>> cards;
        if (text.empty()) return cards;
        for (const std::string& card : Split(text, '\x1e'))
            cards.push_back(Split(card, '\x1f'));
        return cards;
    }

    // Waits until every JPEG shown has loaded (they are all in view).
    bool PicturesLoaded() {
        return PumpUntil(
            [&] {
                return Evaluate("Array.from(document.querySelectorAll('#cards > li:not([hidden]) "
                                "img.jpeg')).every(img => img.complete)") == "true";
            },
            30000);
    }

    // Sets a select of the sheet's (sort, status) or its filter box, as a person would.
    void Set(const std::string& id, const std::string& value) {
        Evaluate("(() => { const e = document.getElementById('" + id + "'); e.value = '" + value +
                 "'; e.dispatchEvent(new Event(e.tagName == 'INPUT' ? 'input' : 'change')); })()");
    }

private:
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
    ASSERT_TRUE(view.PicturesLoaded());
    // Every row in list order, every figure, the pictures (kept by the batch in out/, addressed
    // from sheets/) at their natural size drawn twice as large, the error of the failed one.
    std::vector<std::vector<std::string>> expected;
    for (const auto& row : rows)
        expected.push_back(CardOf(row));
    EXPECT_EQ(view.Cards(), expected);
    EXPECT_EQ(view.Cards()[1][0], addresses[1]);
    EXPECT_EQ(view.Cards()[2][0], addresses[2]);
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
    view.Evaluate("document.querySelector('#cards > li.ok').focus()");
    EXPECT_EQ(view.Evaluate("getComputedStyle(document.querySelector('img.bmp')).display"),
              "block");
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

// Pages that look alike, told apart by their query.
std::map<std::string, std::string> QueryPages(int count) {
    std::map<std::string, std::string> pages;
    for (int i = 0; i < count; ++i)
        pages["/p.html?n=" + std::to_string(i)] = ColourPage("#4060a0", "#e0e0e0");
    return pages;
}

std::size_t LineCount(const std::string& path) {
    const std::string text = ReadText(path);
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// A run stopped half-way leaves a sheet of every page its report holds, saying it was stopped;
// while it ran, the sheet followed it. --resume then makes the sheet of the whole list.
TEST(ContactSheetTest, AnInterruptedRunLeavesASheetOfWhatFinished) {
    const int count = 60;
    LocalServer server(QueryPages(count));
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

} // namespace
} // namespace snapvane::test
