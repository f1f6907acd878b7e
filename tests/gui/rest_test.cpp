// The batch takes each page once it has come to rest after its load: pages served by the test, some
// of their files held back, each thumbnail's colour against the colour the page ends with.
#include "tests/gui/batch_support.h"
#include "tests/gui/gui_support.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace snapvane::test {
namespace {

constexpr Colour kRed{0xc0, 0x30, 0x20}, kBlue{0x20, 0x60, 0xc0}, kGreen{0x30, 0xa0, 0x40},
    kGrey{0xcc, 0xcc, 0xcc}, kWhite{0xff, 0xff, 0xff};

// A page filling the pane with one colour once at rest; what shows before is up to each page.
struct RestCase {
    std::string name;
    std::string page;
    Colour at_rest;
    std::optional<Colour> at_load; // what --capture-at load shows, where it is sure
};

const std::string kHead = "<!DOCTYPE html><meta charset=utf-8><style>body{margin:0}"
                          "#m{width:640px;height:480px}</style>";

// A script that runs once the page has loaded: what it starts is sure to be under way at the
// load, however slowly the page loaded.
std::string OnLoad(const std::string& script) {
    return "<script>addEventListener('load', () => {" + script + "});</script>";
}

std::vector<RestCase> RestCases() {
    return {
        // A list that arrives by fetch() (its answer held back 800 ms).
        {"list",
         kHead + "<body><div id=m style='background:#cccccc'>Loading…</div>" +
             OnLoad("fetch('/list.json').then(r => r.json()).then(d => {const m ="
                    "document.getElementById('m'); m.style.background = d.colour;"
                    "m.innerHTML = d.items.map(i => '<li>' + i + '</li>').join('');});"),
         kRed, kGrey},
        // A shimmering skeleton that a timer replaces after 700 ms.
        {"skeleton",
         kHead +
             "<style>@keyframes s{from{opacity:.6}to{opacity:1}}</style><body><div id=m "
             "style='background:#dddddd;animation:s .8s infinite alternate'></div>" +
             OnLoad("setTimeout(() => {const m = document.getElementById('m');"
                    "m.style.animation = 'none'; m.style.background = '#30a040';}, 700);"),
         kGreen, std::nullopt},
        // An 800 ms fade-in.
        {"fade",
         kHead +
             "<style>@keyframes f{from{opacity:0}to{opacity:1}}</style><body>"
             "<div id=m style='background:#c03020;opacity:0'></div>" +
             OnLoad("document.getElementById('m').style.animation = 'f .8s linear forwards';"),
         kRed, std::nullopt},
        // A canvas drawn frame by frame over 500 ms, from the left.
        {"canvas",
         kHead + "<body><canvas id=m width=640 height=480></canvas>" +
             OnLoad("const c = document.getElementById('m').getContext('2d'); let start;"
                    "function draw(t) {if (start === undefined) start = t;"
                    "const k = Math.min(1, (t - start) / 500);"
                    "c.fillStyle = '#2060c0'; c.fillRect(0, 0, 640 * k, 480);"
                    "if (k < 1) requestAnimationFrame(draw);} requestAnimationFrame(draw);"),
         kBlue, kWhite},
        // A picture that a lazy-loading script puts in once it is in view, arriving 700 ms late.
        {"picture",
         kHead + "<body><img id=m data-src=/picture.svg>" +
             OnLoad("new IntersectionObserver(entries => entries.forEach(e => {"
                    "if (e.isIntersecting) e.target.src = e.target.dataset.src;}))"
                    ".observe(document.getElementById('m'));"),
         kBlue, kWhite},
        // A spinner that turns for ever: the page is at rest at once.
        {"spinner",
         kHead + "<style>@keyframes t{to{transform:rotate(360deg)}}</style>"
                 "<body style='background:#30a040'><div style='width:40px;height:40px;"
                 "border:6px solid #333;border-top-color:transparent;border-radius:50%;"
                 "animation:t 1s linear infinite'></div>",
         kGreen, kGreen},
        // A page that asks the server for news again 120 ms after each answer, and shows the
        // same.
        {"polling",
         kHead + "<body style='background:#c03020'><p id=p>All well</p><script>(async () => {"
                 "for (;;) {const d = await (await fetch('/status.json?' + Date.now())).json();"
                 "document.getElementById('p').textContent = d.text;"
                 "await new Promise(r => setTimeout(r, 120));}})();</script>",
         kRed, kRed},
    };
}

std::string Address(const LocalServer& server, const RestCase& c) {
    return server.Url("/" + c.name + ".html");
}

std::map<std::string, std::string> Files(const std::vector<RestCase>& cases) {
    std::map<std::string, std::string> files = {
        {"/list.json", R"({"colour": "#c03020", "items": ["one", "two", "three"]})"},
        {"/status.json", R"({"text": "All well"})"},
        {"/picture.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='640' height='480'>"
                         "<rect width='640' height='480' fill='#2060c0'/></svg>"},
    };
    for (const RestCase& c : cases)
        files["/" + c.name + ".html"] = c.page;
    return files;
}

TEST(RestTest, EachPageIsTakenOnceItHasComeToRestAndAtItsLoadWhenAsked) {
    const std::vector<RestCase> cases = RestCases();
    LocalServer server(Files(cases), {{"/list.json", 800}, {"/picture.svg", 700}});
    TempDir folder;
    for (const bool at_rest : {true, false}) {
        SCOPED_TRACE(at_rest ? "at rest" : "at load");
        std::vector<std::string> args = {"--batch", "-j", "2", "-o", "out"};
        args.insert(args.end(), kRestOrFail.begin(), kRestOrFail.end());
        if (!at_rest) args.insert(args.end(), {"--capture-at", "load"});
        for (const RestCase& c : cases)
            args.push_back(Address(server, c));
        const Outcome run = RunSnapvane(args, folder.Path());
        EXPECT_EQ(run.status, 0) << run.err;
        const auto rows = ReportRows(run.out);
        ASSERT_EQ(rows.size(), cases.size()) << run.out;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const RestCase& c = cases[i];
            SCOPED_TRACE(c.name);
            auto row = rows[i];
            // Not taken at the limit: one that never came to rest fails at the timeout. Each
            // page is told apart: the pages after a failed one are still checked.
            if (row["status"] != "ok") {
                ADD_FAILURE() << "status " << row["status"] << ": " << row["error"];
                continue;
            }
            const Colour seen = MiddleOf(ReadBytes(folder / row["bmp_file"]));
            if (at_rest) {
                EXPECT_TRUE(Near(seen, c.at_rest)) << Hex(seen);
            } else {
                // Taken before what comes later: the picture shows it, whatever the time says.
                if (c.at_load) {
                    EXPECT_TRUE(Near(seen, *c.at_load)) << Hex(seen);
                }
                EXPECT_FALSE(!c.at_load && Near(seen, c.at_rest)) << Hex(seen);
            }
        }
    }
}

// A carousel that changes every 50 ms never rests: it is taken at the limit, and its row is ok.
// Its background turns red once 400 ms have passed since its load (by its own clock, however late
// a busy processor lets its timer fire): taken at once, it would still be grey.
TEST(RestTest, APageThatNeverRestsIsTakenAtTheLimit) {
    const std::string carousel =
        kHead + "<body><div id=m style='background:#cccccc'><p id=p>One</p></div><script>"
                "const words = ['One', 'Two', 'Three']; let i = 0, loaded = Infinity;"
                "onload = () => {loaded = performance.now();}; setInterval(() => {"
                "document.getElementById('p').textContent = words[++i % 3];"
                "if (performance.now() - loaded >= 400)"
                " document.getElementById('m').style.background = '#c03020';}, 50);</script>";
    LocalServer server({{"/carousel.html", carousel}});
    TempDir folder;
    const Outcome run =
        RunSnapvane({"--batch", "-o", "out", "--rest-limit", "1000", server.Url("/carousel.html")},
                    folder.Path());
    EXPECT_EQ(run.status, 0) << run.err;
    auto rows = ReportRows(run.out);
    ASSERT_EQ(rows.size(), 1u) << run.out;
    EXPECT_EQ(rows[0]["status"], "ok") << rows[0]["error"];
    EXPECT_TRUE(Near(MiddleOf(ReadBytes(folder / rows[0]["bmp_file"])), kRed));
}

// A server on 127.0.0.1 that resets each connection once its request has come.
class ResettingServer {
public:
    ResettingServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("no resetting server");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            while (!stopping_) {
                pollfd wait{listener_, POLLIN, 0};
                if (::poll(&wait, 1, 100) <= 0) continue;
                const int connection = ::accept(listener_, nullptr, nullptr);
                if (connection < 0) continue;
                char buffer[4096];
                pollfd request{connection, POLLIN, 0};
                if (::poll(&request, 1, 2000) > 0) (void)!::read(connection, buffer, sizeof buffer);
                const linger abort{1, 0};
                ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
                ::close(connection);
            }
        });
    }
    ~ResettingServer() {
        stopping_ = true;
        thread_.join();
        ::close(listener_);
    }
    ResettingServer(const ResettingServer&) = delete;
    ResettingServer& operator=(const ResettingServer&) = delete;
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
};

// A frame whose load fails brings nothing more, though the engine never tells its element that it
// loaded: the page is taken soon after its load, not at its limit, with its own colour; a frame
// sent on from a dead address to one that answers late is still waited for. Each page is green with
// a small frame in view; the frames that arrive cover the page in red.
TEST(RestTest, AFrameThatCannotLoadDoesNotHoldItsPage) {
    constexpr int kLimitMs = 20000;
    ResettingServer resetting;
    const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/frame";
    const std::string green = kHead + "<body style='background:#30a040'>";
    const std::string cover = "<style>iframe.c{position:fixed;left:0;top:0;width:100%;height:100%;"
                              "border:0}</style>";
    const std::vector<RestCase> cases = {
        {"closed", green + "<iframe src='" + closed + "'></iframe>", kGreen, {}},
        {"reset", green + "<iframe src='" + resetting.Url("/frame") + "'></iframe>", kGreen, {}},
        // A page from the web may not open a local file.
        {"file", green + "<iframe src='file:///etc/hostname'></iframe>", kGreen, {}},
        {"sent-to-file",
         green + "<iframe id=f src='/arriving.html'></iframe>" +
             OnLoad("document.getElementById('f').src = 'file:///etc/hostname';"),
         kGreen,
         {}},
        // An answer the engine cannot show, which the pane turns away.
        {"download", green + "<iframe src='/file.bin'></iframe>", kGreen, {}},
        {"inserted",
         green + OnLoad("const f = document.createElement('iframe'); f.src = '" + closed +
                        "'; document.body.append(f);"),
         kGreen,
         {}},
        {"lazy", green + "<iframe loading=lazy src='" + closed + "'></iframe>", kGreen, {}},
        // The frames that arrive, 700 ms late.
        {"sent-on",
         green + cover + "<iframe class=c id=f src='" + closed + "'></iframe>" +
             OnLoad(
                 "setTimeout(() => {document.getElementById('f').src = '/arriving.html';}, 200);"),
         kRed,
         {}},
        {"late", green + cover + "<iframe class=c src='/arriving.html'></iframe>", kRed, {}},
    };
    std::map<std::string, std::string> files = {
        {"/arriving.html", kHead + "<body style='background:#c03020'>"},
        {"/file.bin", std::string(4096, '\x7f')}};
    for (const RestCase& c : cases)
        files["/" + c.name + ".html"] = c.page;
    LocalServer server(files, {{"/arriving.html", 700}});
    TempDir folder;
    std::vector<std::string> args = {
        "--batch",   "-j", "4", "-o", "out", "--rest-limit", std::to_string(kLimitMs),
        "--timeout", "60"};
    for (const RestCase& c : cases)
        args.push_back(Address(server, c));
    const Outcome run = RunSnapvane(args, folder.Path());
    EXPECT_EQ(run.status, 0) << run.err;
    const auto rows = ReportRows(run.out);
    ASSERT_EQ(rows.size(), cases.size()) << run.out;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        auto row = rows[i];
        if (row["status"] != "ok") {
            ADD_FAILURE() << "status " << row["status"] << ": " << row["error"];
            continue;
        }
        // Well before the limit, however busy the machine.
        EXPECT_LT(std::stoi(row["waited_ms"]), kLimitMs / 2);
        const Colour seen = MiddleOf(ReadBytes(folder / row["bmp_file"]));
        EXPECT_TRUE(Near(seen, cases[i].at_rest))
            << Hex(seen) << " at " << row["waited_ms"] << " ms";
    }
}

// A page that only waits does not hold its job: with -j 1, the next page loads while the first
// rests. The first page's last answer is held back until the second page has been asked for (or
// beyond the first page's timeout), so the first comes to rest only if the second loads beside it;
// each keeps its own picture and its row its place in the list.
TEST(RestTest, APageAtRestLetsTheNextPageLoad) {
    const std::string first =
        kHead + "<body><div id=m style='background:#cccccc'></div>" +
        OnLoad("setTimeout(() => fetch('/first.json').then(r => r.json()).then(d => {"
               "document.getElementById('m').style.background = d.colour;}), 1000);");
    const std::string second =
        kHead + "<body><div id=m style='background:#cccccc'></div>" +
        OnLoad("setTimeout(() => {document.getElementById('m').style.background = '#2060c0';}, "
               "1000);");
    std::mutex lock;
    std::condition_variable asked;
    bool second_asked = false;
    LocalServer server({{"/first.html", first}, {"/second.html", second}});
    server.Respond("/second.html", [&](const std::string&) {
        {
            const std::lock_guard hold(lock);
            second_asked = true;
        }
        asked.notify_all();
        return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
               std::to_string(second.size()) + "\r\nConnection: close\r\n\r\n" + second;
    });
    server.Respond("/first.json", [&](const std::string&) {
        std::unique_lock hold(lock);
        // Not for ever: a run that never asks for the second page fails the first at its timeout.
        asked.wait_for(hold, std::chrono::seconds(70), [&] { return second_asked; });
        const std::string body = R"({"colour": "#c03020"})";
        return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    });
    TempDir folder;
    std::vector<std::string> args = {"--batch", "-j", "1", "-o", "out"};
    args.insert(args.end(), kRestOrFail.begin(), kRestOrFail.end());
    args.insert(args.end(), {server.Url("/first.html"), server.Url("/second.html")});
    const Outcome run = RunSnapvane(args, folder.Path());
    EXPECT_EQ(run.status, 0) << run.err;
    auto rows = ReportRows(run.out);
    ASSERT_EQ(rows.size(), 2u) << run.out;
    const std::vector<std::pair<std::string, Colour>> expected = {{"/first.html", kRed},
                                                                  {"/second.html", kBlue}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].first);
        auto& row = rows[i];
        EXPECT_EQ(row["url"], server.Url(expected[i].first));
        ASSERT_EQ(row["status"], "ok") << row["error"];
        const Colour seen = MiddleOf(ReadBytes(folder / row["bmp_file"]));
        EXPECT_TRUE(Near(seen, expected[i].second)) << Hex(seen);
    }
}

// --wait-for holds the picture until the page's own expression is true, and --delay counts after
// that; a page where it never becomes true fails at the timeout.
TEST(RestTest, WaitForAndDelay) {
    // Ready, and blue, six ticks of 250 ms after the load; the rest alone would take it at the
    // first. Once ready, it turns green 250 ms later by the engine's clock of its animations (the
    // picture shows what that clock says when it is drawn): a picture taken less than the delay
    // after it became ready would be blue.
    const std::string ticking =
        kHead + "<style>@keyframes g{to{background:#30a040}}</style>"
                "<body><div id=m style='background:#ffffff'></div><script>let ticks = 0;"
                "onload = () => setInterval(() => {if (++ticks == 6) {window.ready = true;"
                "const m = document.getElementById('m'); m.style.background = '#2060c0';"
                "m.style.animation = 'g 1ms 250ms forwards';}}, 250);</script>";
    LocalServer server({{"/ticking.html", ticking}, {"/still.html", kHead + "<body>Still"}});
    TempDir folder;
    // The page that becomes ready, with time to spare for a busy machine.
    const Outcome run =
        RunSnapvane({"--batch", "-o", "out", "--timeout", "60", "--wait-for",
                     "window.ready === true", "--delay", "300", server.Url("/ticking.html")},
                    folder.Path());
    EXPECT_EQ(run.status, 0) << run.err;
    auto rows = ReportRows(run.out);
    ASSERT_EQ(rows.size(), 1u) << run.out;
    ASSERT_EQ(rows[0]["status"], "ok") << rows[0]["error"];
    const Colour seen = MiddleOf(ReadBytes(folder / rows[0]["bmp_file"]));
    EXPECT_TRUE(Near(seen, kGreen)) << Hex(seen);

    // The page that never does fails at the timeout (long enough for it to load on a busy machine),
    // and leaves no files.
    const Outcome never = RunSnapvane({"--batch", "-o", "out", "--timeout", "10", "--wait-for",
                                       "window.ready === true", server.Url("/still.html")},
                                      folder.Path());
    EXPECT_EQ(never.status, 1) << never.err;
    auto never_rows = ReportRows(never.out);
    ASSERT_EQ(never_rows.size(), 1u) << never.out;
    EXPECT_EQ(never_rows[0]["status"], "failed");
    EXPECT_EQ(never_rows[0]["error"], "The page's --wait-for expression was not true within 10 s");
    EXPECT_EQ(FileNames(folder / "out"), (std::vector<std::string>{"127.0.0.1_ticking.html.bmp",
                                                                   "127.0.0.1_ticking.html.jpg"}));
}

} // namespace
} // namespace snapvane::test
