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

// A window with a web view of the engine's, nothing else; with scripts off, the page runs none of
// its own (the test's still run).
class SheetView {
public:
    explicit SheetView(int width = 1600, int height = 1400, bool scripts = true)
        : scripts_(scripts) {
        window_.set_default_size(width, height);
        view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
        webkit_settings_set_enable_javascript_markup(webkit_web_view_get_settings(view_), scripts);
        gtk_container_add(GTK_CONTAINER(window_.gobj()), GTK_WIDGET(view_));
        window_.show_all();
    }

    // Opens the sheet at path and waits until it is parsed and its script has run.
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
            [&] {
                return Evaluate(scripts_ ? "document.documentElement.dataset.ready"
                                         : "document.readyState") == (scripts_ ? "1" : "complete");
            },
            30000));
    }

    // Starts loading the sheet at address, and waits for nothing.
    void Start(const std::string& address) { webkit_web_view_load_uri(view_, address.c_str()); }

    // The value of a script expression in the sheet, as text.
    std::string Evaluate(const std::string& script) { return Run(script, false); }
    // The value of the body of an async function (which may await) run in the sheet, as text.
    std::string Await(const std::string& body) { return Run(body, true); }

    // The cards shown (not filtered out), in the order of the document, as a person sees them
    // scrolling down the sheet: address, status, then the JPEG's state (natural width x height,
    // drawn width x height, once it has loaded) and the figures as drawn, then the error.
    std::vector<std::vector<std::string>> Cards() {
        const std::string text = Await(R"js(
            const frames = () => new Promise(
                done => requestAnimationFrame(() => requestAnimationFrame(done)));
            const wait = ms => new Promise(done => setTimeout(done, ms));
            const described = [];
            for (const card of document.querySelectorAll("#cards > .chunk:not([hidden]) > .card")) {
              const img = card.querySelector("img.jpeg");
              const fields = [card.querySelector("h3").textContent,
                              card.classList.contains("ok") ? "ok" : "failed"];
              if (img) {
                if (!img.complete) {
                  card.scrollIntoView();
                  await frames();
                }
                for (let i = 0; i < 600 && !img.complete; ++i) await wait(50);
                const box = img.getBoundingClientRect();
                fields.push(img.naturalWidth + "x" + img.naturalHeight,
                            box.width + "x" + box.height,
                            card.querySelector(".figures").innerText);
              }
              const error = card.querySelector(".error");
              if (error) fields.push(error.textContent);
              described.push(fields.join("\x1f"));
            }
            return described.join("\x1e");)js");
        EXPECT_EQ(text.rfind("error: ", 0), std::string::npos) << text;
        std::vector<std::vector<std::string>> cards;
        if (text.empty()) return cards;
        for (const std::string& card : Split(text, '\x1e'))
            cards.push_back(Split(card, '\x1f'));
        return cards;
    }

    // How many times the engine's find (what Ctrl+F uses) finds text in the sheet, in any case.
    unsigned Find(const std::string& text) {
        WebKitFindController* finder = webkit_web_view_get_find_controller(view_);
        struct Found {
            bool done = false;
            unsigned count = 0;
        } found;
        const gulong counted =
            g_signal_connect(finder, "counted-matches",
                             G_CALLBACK(+[](WebKitFindController*, guint count, Found* out) {
                                 out->count = count;
                                 out->done = true;
                             }),
                             &found);
        webkit_find_controller_count_matches(finder, text.c_str(),
                                             WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE, 100000);
        EXPECT_TRUE(PumpUntil([&] { return found.done; }, 60000)) << text;
        g_signal_handler_disconnect(finder, counted);
        return found.count;
    }

    // Prints the sheet as the engine prints it into a PDF file at path.
    void Print(const std::string& path) {
        WebKitPrintOperation* operation = webkit_print_operation_new(view_);
        GtkPrintSettings* settings = gtk_print_settings_new();
        gtk_print_settings_set_printer(settings, "Print to File");
        gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
        gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, FileUrl(path).c_str());
        webkit_print_operation_set_print_settings(operation, settings);
        bool done = false;
        const auto finished = +[](WebKitPrintOperation*, bool* out) { *out = true; };
        g_signal_connect(operation, "finished", G_CALLBACK(finished), &done);
        webkit_print_operation_print(operation);
        EXPECT_TRUE(PumpUntil([&] { return done; }, 60000));
        g_object_unref(settings);
        g_object_unref(operation);
    }

    // The pixels of the view as the engine draws it now, in the box at (x, y), width x height, of
    // the page's viewport, row by row.
    std::vector<std::uint32_t> Pixels(int x, int y, int width, int height) {
        struct Shot {
            cairo_surface_t* surface = nullptr;
            bool done = false;
        } shot;
        webkit_web_view_get_snapshot(
            view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
            [](GObject* view, GAsyncResult* result, gpointer data) {
                auto* out = static_cast<Shot*>(data);
                out->surface =
                    webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
                out->done = true;
            },
            &shot);
        EXPECT_TRUE(PumpUntil([&] { return shot.done; }, 60000));
        std::vector<std::uint32_t> pixels;
        if (!shot.surface) return pixels;
        EXPECT_EQ(cairo_surface_get_type(shot.surface), CAIRO_SURFACE_TYPE_IMAGE);
        cairo_surface_flush(shot.surface);
        const unsigned char* data = cairo_image_surface_get_data(shot.surface);
        const int stride = cairo_image_surface_get_stride(shot.surface);
        EXPECT_LE(x + width, cairo_image_surface_get_width(shot.surface));
        EXPECT_LE(y + height, cairo_image_surface_get_height(shot.surface));
        for (int row = y; row < y + height && row < cairo_image_surface_get_height(shot.surface);
             ++row)
            for (int col = x; col < x + width && col < cairo_image_surface_get_width(shot.surface);
                 ++col)
                pixels.push_back(reinterpret_cast<const std::uint32_t*>(data + row * stride)[col]);
        cairo_surface_destroy(shot.surface);
        return pixels;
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

    bool scripts_;
    Gtk::Window window_;
    WebKitWebView* view_ = nullptr;
};

// The report's rows, each by its columns' names.
using ReportLine = std::map<std::string, std::string>;
std::vector<ReportLine> ReportRows(const std::string& path) {
    const auto lines = CsvRows(ReadText(path));
    EXPECT_FALSE(lines.empty());
    std::vector<ReportLine> rows;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        ReportLine row;
        for (std::size_t k = 0; k < lines[0].size() && k < lines[i].size(); ++k)
            row[lines[0][k]] = lines[i][k];
        rows.push_back(row);
    }
    return rows;
}

// The look of each row of a report (its place among the looks, from 1, and how many rows have it;
// 0 without a hash), found as the batch's own rule has it: a row joins the first look whose first
// row's hash is at most 10 bits from its own.
std::vector<std::pair<int, int>> LooksOf(const std::vector<ReportLine>& rows) {
    std::vector<std::uint64_t> firsts;
    std::vector<int> sizes;
    std::vector<int> looks;
    for (const ReportLine& row : rows) {
        if (row.at("phash").empty()) {
            looks.push_back(0);
            continue;
        }
        const std::uint64_t hash = std::stoull(row.at("phash"), nullptr, 16);
        std::size_t look = 0;
        while (look < firsts.size() && __builtin_popcountll(firsts[look] ^ hash) > 10)
            ++look;
        if (look == firsts.size()) {
            firsts.push_back(hash);
            sizes.push_back(0);
        }
        ++sizes[look];
        looks.push_back(static_cast<int>(look) + 1);
    }
    std::vector<std::pair<int, int>> out;
    for (const int look : looks)
        out.emplace_back(look, look ? sizes[look - 1] : 0);
    return out;
}

// What a card shows of a report row (with its look): a page done has its pictures, at their
// natural size drawn twice as large, and its figures, with what the page answered; a failed one
// its error.
std::vector<std::string> CardOf(const ReportLine& row, std::pair<int, int> look) {
    if (row.at("status") != "ok") return {row.at("url"), "failed", "Failed: " + row.at("error")};
    std::string figures = "JPEG " + row.at("jpeg_bytes") + " bytes, " + row.at("jpeg_percent") +
                          "% of the BMP\nPSNR " + row.at("psnr_db") + " dB \xC2\xB7 SSIM " +
                          row.at("ssim") + "\nquality " + row.at("quality") + " \xC2\xB7 waited " +
                          row.at("waited_ms") + " ms\nHTTP " + row.at("http_status") +
                          " \xC2\xB7 look #" + std::to_string(look.first) + " (" +
                          std::to_string(look.second) + (look.second == 1 ? " page)" : " pages)");
    return {row.at("url"), "ok", "120x90", "240x180", figures};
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
    std::vector<ReportLine> rows;
    std::vector<std::string> done, failed;
    std::string errors;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) run = RunSnapvane(args, folder.Path());
        rows = ReportRows(folder / "out/report.csv");
        ASSERT_EQ(rows.size(), addresses.size()) << run.err;
        done.clear();
        failed.clear();
        for (const auto& row : rows) {
            (row.at("status") == "ok" ? done : failed).push_back(row.at("url"));
            errors += row.at("error") + "\n";
        }
        if (failed.size() == 1) break;
    }
    EXPECT_EQ(rows[2].at("status"), "failed");
    ASSERT_GE(done.size(), 3u) << errors;
    EXPECT_EQ(run.status, 1) << run.err;

    SheetView view;
    view.Open(folder / "sheets/sheet.html");
    // Every row in list order, every figure, the pictures (kept by the batch in out/, addressed
    // from sheets/) at their natural size drawn twice as large, the error of the failed one.
    std::vector<std::vector<std::string>> expected;
    const auto looks = LooksOf(rows);
    for (std::size_t i = 0; i < rows.size(); ++i)
        expected.push_back(CardOf(rows[i], looks[i]));
    const auto cards = view.Cards();
    EXPECT_EQ(cards, expected);
    ASSERT_EQ(cards.size(), addresses.size());
    EXPECT_EQ(cards[1][0], addresses[1]);
    EXPECT_EQ(cards[2][0], addresses[2]);
    // The addresses are in the page as text: nothing of theirs ran.
    EXPECT_EQ(view.Evaluate("String(window.planted)"), "undefined");
    EXPECT_EQ(view.Evaluate("document.title"),
              "Contact sheet: 5 pages, " + std::to_string(failed.size()) + " failed");
    EXPECT_EQ(view.Evaluate("document.querySelectorAll('script').length"), "1");
    // The summary: pages, done, failed, JPEG bytes in all.
    long long bytes = 0;
    for (const auto& row : rows)
        if (row.at("status") == "ok") bytes += std::stoll(row.at("jpeg_bytes"));
    EXPECT_EQ(view.Evaluate("Array.from(document.querySelectorAll('.summary dd'), dd => "
                            "dd.textContent).slice(0, 4).join()"),
              "5," + std::to_string(done.size()) + "," + std::to_string(failed.size()) + "," +
                  std::to_string(bytes));

    // The BMP comes beside the JPEG when a card has the focus.
    EXPECT_EQ(view.Evaluate("getComputedStyle(document.querySelector('img.bmp')).display"), "none");
    EXPECT_TRUE(PumpUntil([&] {
        view.MakeActive();
        view.Evaluate("document.querySelector('#cards .card.ok').focus()");
        return view.Evaluate("getComputedStyle(document.querySelector('img.bmp')).display") ==
               "block";
    }));
    EXPECT_TRUE(PumpUntil(
        [&] {
            return view.Evaluate("(i => i.complete && i.naturalWidth + 'x' + i.naturalHeight)"
                                 "(document.querySelector('img.bmp'))") == "120x90";
        },
        30000));
    // Beside it: level with its top, half a rem (8 px) to its right.
    EXPECT_EQ(view.Evaluate("(jpeg => { const a = jpeg.getBoundingClientRect(), b = "
                            "jpeg.nextElementSibling.getBoundingClientRect(); return [b.left - "
                            "a.right, b.top - a.top].join(); })(document.querySelector('#cards "
                            ".card.ok img.jpeg'))"),
              "8,0");

    // Sorted by bytes, most first (equal sizes in list order), the failed page last.
    std::vector<ReportLine> by_bytes = rows;
    std::stable_sort(by_bytes.begin(), by_bytes.end(), [](const auto& a, const auto& b) {
        const bool a_ok = a.at("status") == "ok", b_ok = b.at("status") == "ok";
        if (a_ok != b_ok) return a_ok;
        return a_ok && std::stoll(a.at("jpeg_bytes")) > std::stoll(b.at("jpeg_bytes"));
    });
    ASSERT_NE(by_bytes[0].at("jpeg_bytes"), by_bytes[done.size() - 1].at("jpeg_bytes"))
        << "pages of different sizes";
    std::vector<std::string> wanted;
    for (const auto& row : by_bytes)
        wanted.push_back(row.at("url"));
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
        if (row.at("status") == "ok") done.push_back(row.at("url"));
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
        every.push_back(row.at("url"));
        if (row.at("status") == "ok") all_done.push_back(row.at("url"));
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

// Rows of made-up pages, every tenth failed, each with a title of its own and pictures of sizes
// in no order.
std::vector<ReportRow> MadeUpRows(int count) {
    std::vector<ReportRow> rows;
    for (int i = 0; i < count; ++i) {
        char number[8];
        std::snprintf(number, sizeof number, "%04d", i);
        ReportRow row;
        row.url = "http://127.0.0.1:9/page-" + std::string(number) + ".html";
        row.title = "Title " + std::string(number);
        if (i % 10 == 9) {
            row.error = "Connection refused " + std::string(number);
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
    return rows;
}

// What the keyboard alone does in a sheet longer than the view: "/" goes to the filter box, and
// typing filters; the sort is chosen with the arrow keys; Tab goes from card to link to card
// through every card in the order shown, each scrolled into view below the controls, and
// Shift+Tab back; the arrows move through the grid, Home and End to either end. A link goes to the
// address itself, not to the escaped form shown.
TEST(ContactSheetTest, TheKeyboardFiltersSortsAndGoesThroughEveryCard) {
    TempDir folder;
    const int count = 120;
    std::vector<ReportRow> rows = MadeUpRows(count);
    rows[3].url = "http://127.0.0.1:9/a\\b?c=\\d\x01";
    WriteText(folder / "sheet.html",
              ContactSheetHtml(rows, {}, folder / "sheet.html", folder.Path()));
    SheetView view(1100, 700);
    view.Open(folder / "sheet.html");
    // What has the focus: a control by its id, or a card ("CARD 3") or its link ("A 3") by the
    // card's place among those shown.
    const auto active = [&] {
        return view.Evaluate(
            "(e => e.id || (card => (e === card ? 'CARD' : e.tagName) + ' ' + (1 + Array.from("
            "document.querySelectorAll('#cards > .chunk:not([hidden]) > .card')).indexOf(card)))"
            "(e.closest('.card')))(document.activeElement)");
    };

    // The address with backslashes and a control character in it, and its link, the control
    // character percent-encoded as it goes over the wire.
    const std::string fourth = "document.querySelectorAll('#cards .card')[3]";
    EXPECT_EQ(view.Evaluate(fourth + ".querySelector('h3').textContent"), EscapedText(rows[3].url));
    EXPECT_EQ(view.Evaluate(fourth + ".querySelector('a').getAttribute('href')"),
              "http://127.0.0.1:9/a\\b?c=\\d%01");

    view.Press(GDK_KEY_slash);
    EXPECT_EQ(active(), "filter");
    view.Type("page-01");
    std::vector<std::string> wanted;
    for (const ReportRow& row : rows)
        if (row.url.find("page-01") != std::string::npos) wanted.push_back(row.url);
    EXPECT_TRUE(PumpUntil([&] {
        return view.Evaluate("document.getElementById('shown').textContent") ==
               std::to_string(wanted.size()) + " of 120 pages shown";
    }));
    EXPECT_EQ(AddressesOf(view.Cards()), wanted);
    for (int i = 0; i < 7; ++i)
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
        "innerHeight; })(document.activeElement.closest('.card'))";
    for (int place = 1; place <= count; ++place) {
        view.Press(GDK_KEY_Tab);
        ASSERT_EQ(active(), "CARD " + std::to_string(place));
        EXPECT_EQ(view.Evaluate(in_view), "true") << place;
        EXPECT_EQ(view.Evaluate("document.activeElement.querySelector('h3').textContent"),
                  wanted[place - 1]);
        view.Press(GDK_KEY_Tab);
        ASSERT_EQ(active(), "A " + std::to_string(place));
    }
    // And back, each card in view below the controls, which stay at the top.
    for (int place = count; place > count - 30; --place) {
        view.Press(GDK_KEY_Tab, GDK_SHIFT_MASK);
        ASSERT_EQ(active(), "CARD " + std::to_string(place));
        EXPECT_EQ(view.Evaluate(in_view), "true") << place;
        view.Press(GDK_KEY_Tab, GDK_SHIFT_MASK);
        ASSERT_EQ(active(), "A " + std::to_string(place - 1));
    }
    // The focus stays on its card while the sheet is scrolled far from it, and Tab goes on from
    // there.
    view.Evaluate("scrollTo(0, 0)");
    view.Press(GDK_KEY_Tab);
    EXPECT_EQ(active(), "CARD " + std::to_string(count - 29));
    view.Press(GDK_KEY_Tab);
    EXPECT_EQ(active(), "A " + std::to_string(count - 29));
    view.Press(GDK_KEY_Tab, GDK_SHIFT_MASK);
    view.Press(GDK_KEY_Home);
    EXPECT_EQ(active(), "CARD 1");
    EXPECT_EQ(view.Evaluate(in_view), "true");
    view.Press(GDK_KEY_Tab, GDK_SHIFT_MASK);
    EXPECT_EQ(active(), "status");
    view.Press(GDK_KEY_Tab);
    view.Press(GDK_KEY_End);
    EXPECT_EQ(active(), "CARD 120");
    view.Press(GDK_KEY_Tab, GDK_SHIFT_MASK);
    EXPECT_EQ(active(), "A 119");
    view.Press(GDK_KEY_Tab, GDK_SHIFT_MASK);
    EXPECT_EQ(active(), "CARD 119");
    // The arrows: the card beside, and the card below (the same column, further down).
    view.Press(GDK_KEY_Home);
    view.Press(GDK_KEY_Right);
    EXPECT_EQ(active(), "CARD 2");
    const std::string box = "document.activeElement.getBoundingClientRect()";
    const double left = std::stod(view.Evaluate(box + ".left")),
                 top = std::stod(view.Evaluate(box + ".top"));
    view.Press(GDK_KEY_Down);
    EXPECT_EQ(std::stod(view.Evaluate(box + ".left")), left);
    EXPECT_GT(std::stod(view.Evaluate(box + ".top")), top);
    view.Press(GDK_KEY_Up);
    EXPECT_EQ(active(), "CARD 2");
}

// Every card is in the document as it is opened, however far down: the engine's find finds the
// last card's address and every error, printing prints every card, and with the page's scripts off
// the sheet still shows every card.
TEST(ContactSheetTest, EveryCardIsThereToFindToPrintAndWithoutScripts) {
    TempDir folder;
    const int count = 300;
    const std::vector<ReportRow> rows = MadeUpRows(count);
    WriteText(folder / "sheet.html",
              ContactSheetHtml(rows, {}, folder / "sheet.html", folder.Path()));
    const int failed = count / 10;

    SheetView view(1100, 700);
    view.Open(folder / "sheet.html");
    EXPECT_EQ(view.Find(rows.back().url), 1u);
    EXPECT_EQ(view.Find("Connection refused"), static_cast<unsigned>(failed));
    EXPECT_EQ(view.Find("Title 0"), static_cast<unsigned>(count));

    // Printed: the title of every card, in order.
    view.Print(folder / "sheet.pdf");
    const Outcome text = RunProgram("/usr/bin/pdftotext", {"sheet.pdf", "-"}, folder.Path());
    ASSERT_EQ(text.status, 0);
    std::size_t at = 0;
    for (const ReportRow& row : rows) {
        at = text.out.find(row.title, at);
        ASSERT_NE(at, std::string::npos) << row.title << " is not printed, or not in its place";
    }

    // Without scripts: every card laid out, in list order, the controls (which need the script)
    // not shown.
    SheetView still(1100, 700, false);
    still.Open(folder / "sheet.html");
    EXPECT_EQ(still.Evaluate("String(document.documentElement.dataset.ready)"), "undefined");
    EXPECT_EQ(still.Evaluate("document.querySelector('.controls').getBoundingClientRect().height"),
              "0");
    std::string titles;
    for (const ReportRow& row : rows)
        titles += row.title + "\n";
    EXPECT_EQ(still.Evaluate("Array.from(document.querySelectorAll('#cards .card'), card => "
                             "card.getBoundingClientRect().height > 0 ? "
                             "card.querySelector('.title').textContent + '\\n' : '').join('')"),
              titles);
    EXPECT_EQ(still.Find(rows.back().url), 1u);
}

// Far from the view the cards are laid out as near it, and the cards at the end of a long sheet,
// brought into view from its top, are drawn as the sheet without its script draws them (text
// longer than its lines cut at its last line, nothing drawn over the next), the oracle.
TEST(ContactSheetTest, CardsFarFromTheViewAreLaidOutAndDrawnAsWithoutTheScript) {
    TempDir folder;
    std::vector<ReportRow> rows = MadeUpRows(600);
    for (ReportRow& row : rows) { // every text longer than the lines its card has for it
        row.url += "?q=" + std::string(400, 'q');
        row.title += std::string(40, ' ') + std::string(300, 't');
        if (!row.ok) row.error += " " + std::string(400, 'e');
    }
    WriteText(folder / "sheet.html",
              ContactSheetHtml(rows, {}, folder / "sheet.html", folder.Path()));
    SheetView view(1100, 700), still(1100, 700, false);
    view.Open(folder / "sheet.html");
    still.Open(folder / "sheet.html");

    // Where each card's text is in its card, every card, the view at the top of the sheet.
    const std::string layout = R"js(
        await new Promise(done => requestAnimationFrame(() => requestAnimationFrame(done)));
        return Array.from(document.querySelectorAll("#cards .card"), card => {
          const at = card.getBoundingClientRect();
          return Array.from(card.querySelectorAll(".about, .about *"), part => {
            const box = part.getBoundingClientRect();
            return [box.left - at.left, box.top - at.top, box.width, box.height].join(" ");
          }).join(",") + " in " + at.width + "x" + at.height;
        }).join("\n");)js";
    const std::string expected = still.Await(layout);
    ASSERT_EQ(std::count(expected.begin(), expected.end(), '\n'), 599) << expected;
    EXPECT_EQ(view.Await(layout), expected);

    // The last two cards (a page done and a failed one), scrolled into view at once, as drawn.
    const std::string bring = R"js(
        const cards = document.querySelectorAll("#cards .card");
        cards[cards.length - 1].scrollIntoView({block: "center"});
        const frame = () => new Promise(done => requestAnimationFrame(done));
        const picture = cards[cards.length - 2].querySelector("img.jpeg");
        for (let i = 0; i < 600 && !picture.complete; ++i) await frame();
        for (let i = 0; i < 3; ++i) await frame();
        return Array.from([cards[cards.length - 2], cards[cards.length - 1]], card => {
          const box = card.getBoundingClientRect();
          return [box.left, box.top, box.width, box.height].map(Math.round).join(" ");
        }).join(",");)js";
    const auto drawn = [](SheetView& sheet, const std::string& boxes) {
        std::vector<std::vector<std::uint32_t>> cards;
        for (const std::string& box : Split(boxes, ',')) {
            const auto n = Split(box, ' ');
            EXPECT_EQ(n.size(), 4u) << boxes;
            if (n.size() != 4) return cards;
            cards.push_back(
                sheet.Pixels(std::stoi(n[0]), std::stoi(n[1]), std::stoi(n[2]), std::stoi(n[3])));
        }
        return cards;
    };
    const std::string boxes = view.Await(bring), still_boxes = still.Await(bring);
    const auto got = drawn(view, boxes), wanted = drawn(still, still_boxes);
    ASSERT_EQ(got.size(), 2u);
    ASSERT_EQ(wanted.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(got[i].size(), wanted[i].size()) << boxes << " against " << still_boxes;
        EXPECT_TRUE(got[i] == wanted[i]) << "card " << i << " is not drawn as without the script";
    }
}

// No script runs in a sheet but its own: were a row's text ever to reach the page as markup, its
// script would not run.
TEST(ContactSheetTest, OnlyTheSheetsOwnScriptRuns) {
    TempDir folder;
    std::string html = ContactSheetHtml(MadeUpRows(3), {}, folder / "sheet.html", folder.Path());
    const std::size_t body = html.rfind("</body>");
    ASSERT_NE(body, std::string::npos);
    html.insert(body, "<script>window.planted = 1</script>"
                      "<img src=\"none.png\" onerror=\"window.planted = 2\" alt=\"\">");
    WriteText(folder / "sheet.html", html);
    SheetView view;
    view.Open(folder / "sheet.html"); // waits for the sheet's own script
    EXPECT_EQ(view.Evaluate("document.getElementById('shown').textContent"), "3 of 3 pages shown");
    EXPECT_TRUE(PumpUntil([&] {
        return view.Evaluate("document.querySelector('img[onerror]').complete") == "true";
    }));
    EXPECT_EQ(view.Evaluate("String(window.planted)"), "undefined");
}

// Sorted by look, the largest group of look-alike pages comes first, groups of one size in the
// order they began, each in list order; shown one page a look, each look's first page alone.
TEST(ContactSheetTest, PagesSortAndFilterByLook) {
    // Looks by the list's order (hashes far apart, a look's pages a bit or two from its first):
    // 1 1 2 3 2 4 2 - 2 4, the page without a hash failed.
    const std::optional<std::uint64_t> hashes[] = {
        0x0,    0x1,          0xFFFF, 0xFFFF0000,    0xFFFE, 0xFFFF00000000,
        0xFFFC, std::nullopt, 0xFFFD, 0xFFFF00000001};
    std::vector<ReportRow> rows = MadeUpRows(static_cast<int>(std::size(hashes)));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!hashes[i]) {
            rows[i].ok = false;
            rows[i].error = "failed";
            rows[i].jpeg_file = rows[i].bmp_file = "";
        } else if (!rows[i].ok) {
            rows[i] = MadeUpRows(1)[0];
            rows[i].url += "?" + std::to_string(i);
        }
        rows[i].phash = hashes[i];
    }
    TempDir folder;
    WriteText(folder / "sheet.html",
              ContactSheetHtml(rows, {}, folder / "sheet.html", folder.Path()));
    SheetView view;
    view.Open(folder / "sheet.html");
    const auto addresses = [&](std::initializer_list<int> places) {
        std::vector<std::string> out;
        for (const int place : places)
            out.push_back(rows[place].url);
        return out;
    };
    view.Set("sort", "look");
    EXPECT_EQ(AddressesOf(view.Cards()), addresses({2, 4, 6, 8, 0, 1, 5, 9, 3, 7}));
    view.Set("status", "looks");
    EXPECT_EQ(AddressesOf(view.Cards()), addresses({2, 0, 5, 3}));
    EXPECT_EQ(view.Evaluate("document.getElementById('shown').textContent"), "4 of 10 pages shown");
    view.Set("sort", "list");
    EXPECT_EQ(AddressesOf(view.Cards()), addresses({0, 2, 3, 5}));
}

// A sheet still arriving: the cards scrolled to before its end show their text, as they will once
// it has all come (the cards far from the view draw none).
TEST(ContactSheetTest, CardsScrolledToWhileTheSheetArrivesShowTheirText) {
    TempDir folder;
    const std::string html =
        ContactSheetHtml(MadeUpRows(1200), {}, folder / "sheet.html", folder.Path());
    LocalServer server({{"/sheet.html", html}});
    server.HoldBody("/sheet.html", 8000, html.size() / 2); // the second half 8 s late
    SheetView view(1100, 700);
    view.Start(server.Url("/sheet.html"));
    ASSERT_TRUE(PumpUntil(
        [&] {
            return view.Evaluate("(document.getElementById('cards') || {children: []})"
                                 ".children.length > 8") == "true";
        },
        30000));
    const std::string seen = view.Await(R"js(
        const chunk = document.getElementById("cards").children[6];
        chunk.scrollIntoView();
        const frame = () => new Promise(done => requestAnimationFrame(done));
        for (let i = 0; i < 10 && !chunk.classList.contains("near"); ++i) await frame();
        const text = chunk.querySelector(".card h3");
        return document.readyState + " " + chunk.classList.contains("near") + " " +
               getComputedStyle(text).color;)js");
    // The sheet's second half is still held back by the server: the check was made while it came.
    ASSERT_EQ(seen.substr(0, seen.find(' ')), "loading") << seen;
    EXPECT_EQ(seen.substr(seen.find(' ') + 1, 5), "true ") << seen;
    EXPECT_EQ(seen.find("rgba(0, 0, 0, 0)"), std::string::npos) << seen; // its text is drawn
}

} // namespace
} // namespace snapvane::test
