// The batch takes a page once all of it has come to rest: its frames (of its own server and of
// another), requests whose bodies come late, sequences of requests to one path, scripts that
// schedule their work in ways a timer list does not show, resources that only the engine sees
// loading (pictures set by a class, fonts reached through @import, posters), canvases drawn by a
// timer, SVG animations, workers, web sockets and videos. Each page is served by the test, some of
// its files held back; each thumbnail's colour is checked against the colour the page ends with.
#include "tests/gui/batch_support.h"
#include "tests/gui/gui_support.h"

#include <glib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace snapvane::test {
namespace {

constexpr Colour kRed{0xc0, 0x30, 0x20}, kBlue{0x20, 0x60, 0xc0}, kGreen{0x30, 0xa0, 0x40};

const std::string kHead = "<!DOCTYPE html><meta charset=utf-8><style>body{margin:0}"
                          "#m,iframe{display:block;border:0;width:640px;height:480px}</style>";

std::string Filled(const std::string& colour) {
    return kHead + "<body style='background:" + colour + "'>";
}

std::string Svg(const std::string& colour) {
    return "<svg xmlns='http://www.w3.org/2000/svg' width='640' height='480'><rect width='640' "
           "height='480' fill='" +
           colour + "'/></svg>";
}

// A script that runs once the page has loaded.
std::string OnLoad(const std::string& script) {
    return "<script>addEventListener('load', () => {" + script + "});</script>";
}

// A script that, 300 ms after the load, works for 200 ms and then runs script, which has the page's
// style sheet #s's rules at hand.
std::string AfterWork(const std::string& script) {
    return OnLoad("setTimeout(() => {const end = performance.now() + 200;"
                  " while (performance.now() < end);"
                  " const rules = document.getElementById('s').sheet.cssRules; " +
                  script + "}, 300);");
}

// A host element named tag whose shadow root, declared in the page's text, holds a card of colour
// that fades in once the host is ready.
std::string DeclaredCard(const std::string& tag, const std::string& colour) {
    const std::string style = "@keyframes f{from{opacity:0}to{opacity:1}}"
                              "div{width:640px;height:480px;opacity:0;background:" +
                              colour + "}:host([ready]) div{animation:f .8s linear forwards}";
    return "<body><" + tag + " id=h style='display:block'><template shadowrootmode=open><style>" +
           style + "</style><div></div></template></" + tag + ">";
}

// A page of each kind that is not finished at its load, filling the pane with one colour once all
// of it is.
struct Kind {
    std::string name;
    std::string page;
    Colour at_rest;
};

std::string SentenceOf(const std::string& colour) {
    return "{\"colour\": \"" + colour + "\"}";
}

// The server's side of a web socket's opening (RFC 6455), then one message: text, unmasked.
std::string SocketOpened(const std::string& request, const std::string& message) {
    const std::string name = "Sec-WebSocket-Key: ";
    const std::size_t at = request.find(name) + name.size();
    const std::string key =
        request.substr(at, request.find("\r\n", at) - at) + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    GChecksum* sha1 = g_checksum_new(G_CHECKSUM_SHA1);
    g_checksum_update(sha1, reinterpret_cast<const guchar*>(key.data()), key.size());
    guint8 digest[20];
    gsize length = sizeof digest;
    g_checksum_get_digest(sha1, digest, &length);
    g_checksum_free(sha1);
    gchar* accept = g_base64_encode(digest, length);
    std::string response = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                           "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
                           std::string(accept) + "\r\n\r\n";
    g_free(accept);
    response += '\x81';
    response += static_cast<char>(message.size());
    return response + message;
}

// A font whose "i" is as wide as an "M", which no fallback font of the page's is.
std::string MonospaceFont() {
    std::ifstream file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A video of a few frames that fill its picture with the colour 0xRRGGBB, made by GStreamer's own
// encoders: VP8 in WebM, or H.264 in MP4 (the most common kind on the web).
std::string Video(const std::string& colour, bool mp4 = false) {
    TempDir folder;
    const std::string file = folder / "video";
    const std::string pipeline =
        "gst-launch-1.0 -q videotestsrc num-buffers=20 pattern=solid-color foreground-color=0xff" +
        colour + " ! video/x-raw,width=320,height=240,framerate=10/1 ! " +
        (mp4 ? "x264enc ! mp4mux" : "vp8enc ! webmmux") + " ! filesink location=" + file;
    if (std::system(pipeline.c_str()) != 0) return "";
    std::ifstream video(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(video), std::istreambuf_iterator<char>()};
}

std::vector<Kind> Kinds(const LocalServer& other) {
    return {
        {"frame-inserted",
         kHead + "<body>" +
             OnLoad("setTimeout(() => {const f = document.createElement('iframe');"
                    "f.src = '" +
                    other.Url("/blue.html") + "'; document.body.append(f);}, 300);"),
         kBlue},
        {"frame-lazy",
         kHead + "<body><iframe loading=lazy src='" + other.Url("/green.html") + "'></iframe>",
         kGreen},
        {"frame-src-late",
         kHead + "<body><iframe id=f></iframe>" +
             OnLoad("setTimeout(() => {document.getElementById('f').src = '" +
                    other.Url("/red.html") + "';}, 200);"),
         kRed},
        // The widget fetches its figures 100 ms after its load, held 500 ms.
        {"frame-widget", kHead + "<body><iframe src='" + other.Url("/widget.html") + "'></iframe>",
         kBlue},
        // The answer's headers come at once, its body 800 ms later.
        {"body-late",
         kHead + "<body><div id=m></div>" +
             OnLoad("fetch('/late-body.json').then(r => r.json()).then(d => {"
                    "document.getElementById('m').style.background = d.colour;});"),
         kRed},
        // Two steps to one path, the second asked once the first has answered.
        {"steps",
         kHead + "<body><div id=m></div>" +
             OnLoad("const m = document.getElementById('m');"
                    "fetch('/api.json?step=1').then(r => r.json()).then(d => {"
                    "m.style.background = d.colour; return fetch('/api.json?step=2');})"
                    ".then(r => r.json()).then(d => {m.style.background = d.colour;});"),
         kGreen},
        // A framework's scheduler (a message channel) mounts after the load, then an effect
        // fetches and a timer sets the state.
        {"framework",
         kHead + "<body><div id=m style='background:#cccccc'></div><script>"
                 "const channel = new MessageChannel(), queue = [];"
                 "channel.port1.onmessage = () => queue.shift()();"
                 "const schedule = job => {queue.push(job); channel.port2.postMessage(null);};"
                 "let state = {colour: '#cccccc'};"
                 "const render = () => {document.getElementById('m').style.background ="
                 " state.colour;};"
                 "const effect = () => fetch('/data.json').then(r => r.json()).then(d =>"
                 " setTimeout(() => {state = d; schedule(render);}, 150));"
                 "addEventListener('load', () => schedule(() => {render(); schedule(effect);}));"
                 "</script>",
         kBlue},
        // A page that trusts only the browser's own functions, then patches them all as zone.js
        // does, replaces Promise, and breaks what a script of its own would never use.
        {"zone",
         kHead +
             "<body><div id=m></div><script>"
             "const native = f => typeof f === 'function' && f.name.length > 0 &&"
             " /\\{\\s*\\[native code\\]\\s*\\}\\s*$/.test(Function.prototype.toString.call(f));"
             "const trusted = [window.fetch, window.setTimeout, window.setInterval,"
             " window.requestAnimationFrame, window.IntersectionObserver,"
             " XMLHttpRequest.prototype.open, XMLHttpRequest.prototype.send].every(native) &&"
             " window.fetch.name === 'fetch' && window.setTimeout.name === 'setTimeout';"
             "for (const [owner, name] of [[window, 'setTimeout'], [window, 'clearTimeout'],"
             " [window, 'setInterval'], [window, 'requestAnimationFrame'], [window, 'fetch'],"
             " [window, 'IntersectionObserver'], [window, 'MutationObserver'],"
             " [XMLHttpRequest.prototype, 'open'], [XMLHttpRequest.prototype, 'send']]) {"
             " const before = owner[name]; owner['__zone_symbol__' + name] = before;"
             " owner[name] = function(...args) {return new.target ?"
             " Reflect.construct(before, args, new.target) : Reflect.apply(before, this, args);};"
             "}"
             "window.Promise = class ZoneAwarePromise extends Promise {};"
             "Function.prototype.apply = Function.prototype.call = () => {throw new Error('no');};"
             "window.URL = window.Request = window.WeakMap = window.Set = undefined;"
             "</script>" +
             OnLoad("setTimeout(() => fetch({toString() {throw new Error('no');}}).catch(() =>"
                    " fetch('/data.json')).then(r => r.json()).then(d =>"
                    " requestAnimationFrame(() => {document.getElementById('m').style.background ="
                    " trusted ? d.colour : '#000000';})), 100);"),
         kBlue},
        // Drawn stripe by stripe, every 30 ms.
        {"canvas-interval",
         kHead + "<body><canvas id=m width=640 height=480></canvas>" +
             OnLoad("const c = document.getElementById('m').getContext('2d'); let x = 0;"
                    "const id = setInterval(() => {c.fillStyle = '#2060c0';"
                    "c.fillRect(x, 0, 40, 480); x += 40; if (x >= 640) clearInterval(id);}, 30);"),
         kBlue},
        // A class set after the load brings a background picture, held 700 ms.
        {"class-background",
         kHead + "<style>.ready #m{background:url(/background.svg)}</style><body><div id=m></div>" +
             OnLoad("setTimeout(() => {document.body.className = 'ready';}, 100);"),
         kRed},
        // An SVG animation of 800 ms that stays at its end.
        {"smil",
         kHead +
             "<body><svg id=m><rect width=640 height=480 fill='#ffffff'><animate id=a "
             "attributeName=fill to='#30a040' begin=indefinite dur=0.8s fill=freeze />"
             "</rect></svg>" +
             OnLoad("document.getElementById('a').beginElement();"),
         kGreen},
        // A style sheet switched on by its onload, whose @import brings a web font: the box of
        // the text, red, fills the middle only in that font.
        {"font-import",
         kHead + "<link rel=stylesheet href=/fonts.css media=print onload=\"this.media='all'\">"
                 "<body><div style='font:200px/480px Served, serif;white-space:nowrap'>"
                 "<span style='display:inline-block;height:480px;background:#c03020'>iiii</span>"
                 "</div>",
         kRed},
        // What a long task shows at its end through a rule the page changes (not its document):
        // the quiet after the task's start is over when it ends, and what it shows is asked for
        // by the layout of the frame's next check. A web font...
        {"font-after-work",
         kHead +
             "<style id=s>@font-face{font-family:Later;src:url(/later.ttf);font-display:block}"
             "#t{display:inline-block;height:480px;background:#c03020}</style>"
             "<body><div style='font:200px/480px serif;white-space:nowrap'><span id=t>iiii"
             "</span></div>" +
             AfterWork("rules[1].style.fontFamily = 'Later';"),
         kRed},
        // ... a lazy picture brought into view...
        {"picture-after-work",
         kHead +
             "<style id=s>#m{display:none}</style><body>"
             "<img id=m loading=lazy width=640 height=480 src=/lazy.svg>" +
             AfterWork("rules[0].style.display = 'block';"),
         kBlue},
        // ... a lazy frame brought into view...
        {"frame-after-work",
         kHead + "<style id=s>iframe{display:none}</style><body><iframe loading=lazy src='" +
             other.Url("/green.html") + "'></iframe>" +
             AfterWork("rules[0].style.display = 'block';"),
         kGreen},
        // ... the same inside a component's shadow root...
        {"shadow-picture-after-work",
         kHead +
             "<style id=s>x-picture{display:none}</style><script>"
             "customElements.define('x-picture', class extends HTMLElement {"
             " constructor() {super(); this.attachShadow({mode: 'open'}).innerHTML ="
             " '<img loading=lazy width=640 height=480 style=display:block"
             " src=/shadow-lazy.svg>';}});</script><body><x-picture></x-picture>" +
             AfterWork("rules[0].style.display = 'block';"),
         kRed},
        // ... and an observer's first report, on which a lazy loader gives its picture an address.
        {"observer-after-work",
         kHead + "<style id=s></style><body><img id=m width=640 height=480 data-src=/lazy.svg>" +
             AfterWork("new IntersectionObserver(es => es.forEach(e => {if (e.isIntersecting)"
                       " e.target.src = e.target.dataset.src;})).observe(document"
                       ".getElementById('m'));"),
         kBlue},
        // A video's poster, named by a playlist that a request brings.
        {"poster",
         kHead + "<body><video id=m></video>" +
             OnLoad("fetch('/playlist.json').then(r => r.json()).then(d => {"
                    "document.getElementById('m').poster = d.poster;});"),
         kBlue},
        // A muted video that plays by itself, in a loop, as pages show one in place of a picture,
        // given its address after the load (as lazy loaders do): the load did not wait for its
        // first frame (as it does for a video given its address before, or in the load's handler).
        {"video",
         kHead + "<body><video id=m data-src=/blue.webm muted autoplay loop playsinline></video>" +
             OnLoad("setTimeout(() => {const m = document.getElementById('m');"
                    "m.src = m.dataset.src;}, 100);"),
         kBlue},
        // The same in H.264, which the engine decodes only with GStreamer's libav plugin.
        {"video-mp4",
         kHead + "<body><video id=m data-src=/green.mp4 muted autoplay loop playsinline></video>" +
             OnLoad("setTimeout(() => {const m = document.getElementById('m');"
                    "m.src = m.dataset.src;}, 100);"),
         kGreen},
        // A worker asked for the colour answers from a timer of its own, 500 ms later.
        {"worker",
         kHead + "<body><div id=m></div>" +
             OnLoad("const w = new Worker('/worker.js'); w.onmessage = e => {"
                    "document.getElementById('m').style.background = e.data;};"
                    "w.postMessage('colour');"),
         kBlue},
        // A web socket whose server sends the colour 800 ms after the socket opens.
        {"socket",
         kHead + "<body><div id=m></div>" +
             OnLoad(
                 "const s = new WebSocket(location.origin.replace('http', 'ws') + '/socket');"
                 "s.onmessage = e => {document.getElementById('m').style.background = e.data;};"),
         kGreen},
        // Polling by a timer set anew each time, with a new function: the page looks still.
        {"polling-chain",
         Filled("#c03020") + "<p id=p>All well</p>" +
             OnLoad("const poll = () => fetch('/status.json?' + Date.now()).then(r => r.json())"
                    ".then(d => {document.getElementById('p').textContent = d.text;"
                    " setTimeout(() => poll(), 300);}); poll();"),
         kRed},
        // Sound fetched by script (as a waveform player does): the engine does not wait for sound,
        // the page waits for all of it.
        {"sound-fetched",
         kHead + "<body><div id=m></div>" +
             OnLoad("fetch('/clip.mp3').then(r => r.arrayBuffer()).then(() => {"
                    "document.getElementById('m').style.background = '#c03020';});"),
         kRed},
        // A bar filled in four steps by an interval slower than the quiet after each.
        {"progress-steps",
         kHead + "<body><div id=m style='width:0;background:#c03020'></div>" +
             OnLoad("const m = document.getElementById('m'); let w = 0;"
                    "const id = setInterval(() => {w += 160; m.style.width = w + 'px';"
                    " if (w >= 640) clearInterval(id);}, 230);"),
         kRed},
        // Work a scheduler does in slices through a message channel (as a framework's does), its
        // outcome set through a style sheet's rules (as styles made by script are).
        {"sliced-work",
         kHead +
             "<style id=s></style><body><div id=m></div><script>"
             "const channel = new MessageChannel(); let left = 40;"
             "channel.port1.onmessage = () => {const end = performance.now() + 5;"
             " while (performance.now() < end); if (--left > 0) channel.port2.postMessage(null);"
             " else document.getElementById('s').sheet.insertRule('#m{background:#2060c0}');};"
             "</script>" +
             OnLoad("channel.port2.postMessage(null);"),
         kBlue},
        // The same in slices longer than the quiet (a heavy list built piece by piece, or a slow
        // machine's): the next slice is queued, not yet begun, while the frame is checked.
        {"long-slices",
         kHead +
             "<style id=s></style><body><div id=m></div><script>"
             "const channel = new MessageChannel(); let left = 8;"
             "channel.port1.onmessage = () => {const end = performance.now() + 150;"
             " while (performance.now() < end); if (--left > 0) channel.port2.postMessage(null);"
             " else document.getElementById('s').sheet.insertRule('#m{background:#30a040}');};"
             "</script>" +
             OnLoad("channel.port2.postMessage(null);"),
         kGreen},
        // A fade that script draws frame by frame on a style sheet's rule (as animation libraries'
        // rule plugins do).
        {"rule-fade",
         kHead + "<style id=s>#m{background:#c03020;opacity:0}</style><body><div id=m></div>" +
             OnLoad("const rule = document.getElementById('s').sheet.cssRules[0]; let start;"
                    "const step = t => {if (start === undefined) start = t;"
                    " const k = Math.min(1, (t - start) / 600); rule.style.opacity = k;"
                    " if (k < 1) requestAnimationFrame(step);}; requestAnimationFrame(step);"),
         kRed},
        // Frames whose work takes longer than the quiet (a chart laid out step by step): the next
        // frame is asked for, not yet drawn, while the frame is checked.
        {"long-frames",
         kHead + "<style id=s>#m{background:#ffffff}</style><body><div id=m></div>" +
             OnLoad("const rule = document.getElementById('s').sheet.cssRules[0]; let n = 0;"
                    "const step = () => {const end = performance.now() + 150;"
                    " while (performance.now() < end); if (++n < 8) requestAnimationFrame(step);"
                    " else rule.style.background = '#2060c0';}; requestAnimationFrame(step);"),
         kBlue},
        // A canvas drawn stripe by stripe by a timer set again each time: a loop, judged by what
        // it draws.
        {"canvas-chain",
         kHead + "<body><canvas id=m width=640 height=480></canvas>" +
             OnLoad("const c = document.getElementById('m').getContext('2d'); let x = 0;"
                    "const stripe = () => {c.fillStyle = '#30a040'; c.fillRect(x, 0, 80, 480);"
                    " x += 80; if (x < 640) setTimeout(stripe, 60);}; setTimeout(stripe, 60);"),
         kGreen},
        // A list revealed item by item by a timer set again each time: a loop, judged by what it
        // changes in the document.
        {"list-chain",
         kHead + "<body><div id=m></div>" +
             OnLoad("const m = document.getElementById('m'); let n = 0; const item = () => {"
                    "const d = document.createElement('div');"
                    " d.style.cssText = 'height:60px;background:#2060c0'; m.append(d);"
                    " if (++n < 8) setTimeout(item, 60);}; setTimeout(item, 60);"),
         kBlue},
        // An embed from another origin that fades in after its own load: only the frame sees it.
        {"frame-fade", kHead + "<body><iframe src='" + other.Url("/fading.html") + "'></iframe>",
         kRed},
        // A frame out of view (a tracker's, placed outside the page) that never rests: it is not
        // waited for.
        {"frame-hidden",
         Filled("#30a040") + "<iframe src='" + other.Url("/clock.html") +
             "' style='position:absolute;left:-2000px'></iframe>",
         kGreen},
        // A style sheet added after the load brings a picture: the engine asks for the picture
        // only once the style sheet has arrived and been applied.
        {"sheet-late",
         kHead + "<body><div id=m></div>" +
             OnLoad("setTimeout(() => {const l = document.createElement('link');"
                    "l.rel = 'stylesheet'; l.href = '/late.css'; document.head.append(l);}, 100);"),
         kRed},
        // A component of the page's (as a web components library makes) whose card fades in
        // inside its closed shadow root once the page tells it to.
        {"shadow-fade",
         kHead +
             "<style>x-card{display:block}</style><script>"
             "customElements.define('x-card', class extends HTMLElement {"
             " static get observedAttributes() {return ['ready'];}"
             " constructor() {super(); this.root = this.attachShadow({mode: 'closed'});"
             "  this.root.innerHTML = '<style>@keyframes f{from{opacity:0}to{opacity:1}}"
             "div{width:640px;height:480px;background:#c03020;opacity:0}"
             ".in{animation:f .8s linear forwards}</style><div></div>';}"
             " attributeChangedCallback() {this.root.querySelector('div').className = 'in';}"
             "});</script><body><x-card></x-card>" +
             OnLoad("document.querySelector('x-card').setAttribute('ready', '');"),
         kRed},
        // A component's list revealed row by row inside its shadow root, by a quick interval.
        {"shadow-list",
         kHead +
             "<style>x-list{display:block}</style><script>"
             "customElements.define('x-list', class extends HTMLElement {"
             " constructor() {super();"
             "  this.attachShadow({mode: 'open'}).innerHTML = '<div></div>';}"
             "});</script><body><x-list></x-list>" +
             OnLoad("const list = document.querySelector('x-list').shadowRoot.firstChild;"
                    "let n = 0; const id = setInterval(() => {const d = document.createElement("
                    "'div'); d.style.cssText = 'height:60px;background:#2060c0'; list.append(d);"
                    " if (++n == 8) clearInterval(id);}, 120);"),
         kBlue},
        // A shadow root declared in the page's own text (as pages rendered on a server have),
        // whose card fades in once the page tells its host.
        {"shadow-declared",
         kHead +
             "<body><div id=h><template shadowrootmode=open><style>"
             "@keyframes f{from{opacity:0}to{opacity:1}}"
             "div{width:640px;height:480px;background:#30a040;opacity:0}"
             ":host([ready]) div{animation:f .8s linear forwards}</style><div></div>"
             "</template></div>" +
             OnLoad("document.getElementById('h').setAttribute('ready', '');"),
         kGreen},
        // The same declared in components' hosts, as their server renders them: one its script
        // defines once the parser has made it, one never defined (its script failed to come).
        {"shadow-declared-defined",
         kHead + DeclaredCard("x-panel", "#30a040") +
             "<script>customElements.define('x-panel', class extends HTMLElement {});</script>" +
             OnLoad("document.getElementById('h').setAttribute('ready', '');"),
         kGreen},
        {"shadow-declared-undefined",
         kHead + DeclaredCard("x-late", "#2060c0") +
             OnLoad("document.getElementById('h').setAttribute('ready', '');"),
         kBlue},
        // The page sends itself elsewhere after its load: it stays where it is.
        {"leaves",
         Filled("#2060c0") +
             OnLoad("setTimeout(() => {location.href = '" + other.Url("/red.html") + "';}, 100);"),
         kBlue},
    };
}

TEST(WholeWebTest, EachKindIsTakenOnceAllOfThePageHasComeToRest) {
    // The frames' pages come from another origin.
    LocalServer other(
        {{"/blue.html", Filled("#2060c0")},
         {"/green.html", Filled("#30a040")},
         {"/red.html", Filled("#c03020")},
         {"/widget.html",
          Filled("#ffffff") + OnLoad("setTimeout(() => fetch('/figures.json').then(r => r.json())"
                                     ".then(d => {document.body.style.background = d.colour;}),"
                                     " 100);")},
         {"/figures.json", SentenceOf("#2060c0")},
         {"/fading.html",
          kHead +
              "<style>@keyframes f{from{opacity:0}to{opacity:1}}</style><body>"
              "<div id=m style='background:#c03020;opacity:0'></div>" +
              OnLoad("document.getElementById('m').style.animation = 'f .8s linear forwards';")},
         {"/clock.html", "<p id=p>0</p><script>let t = 0; setInterval(() => {"
                         "document.getElementById('p').textContent = ++t;}, 50);</script>"}},
        {{"/green.html", 800}, {"/figures.json", 500}});
    const std::vector<Kind> kinds = Kinds(other);
    std::map<std::string, std::string> files = {
        {"/late-body.json", SentenceOf("#c03020")},
        {"/data.json", SentenceOf("#2060c0")},
        {"/status.json", R"({"text": "All well"})"},
        {"/background.svg", Svg("#c03020")},
        {"/fonts.css", "@import url(/face.css);"},
        {"/face.css", "@font-face{font-family:Served;src:url(/face.ttf);font-display:block}"},
        {"/face.ttf", MonospaceFont()},
        {"/later.ttf", MonospaceFont()},
        {"/lazy.svg", Svg("#2060c0")},
        {"/shadow-lazy.svg", Svg("#c03020")},
        {"/late.css", "#m{background:url(/late.svg)}"},
        {"/late.svg", Svg("#c03020")},
        {"/playlist.json", R"({"poster": "/poster.svg"})"},
        {"/poster.svg", Svg("#2060c0")},
        {"/worker.js", "onmessage = () => setTimeout(() => postMessage('#2060c0'), 500);"},
    };
    ASSERT_GT(files["/face.ttf"].size(), 1000u);
    const std::string video = Video("2060c0");
    ASSERT_GT(video.size(), 100u) << "gst-launch-1.0 (gstreamer1.0-tools) made no video";
    const std::string mp4 = Video("30a040", true);
    ASSERT_GT(mp4.size(), 100u) << "gst-launch-1.0 made no H.264 video (gstreamer1.0-plugins-ugly)";
    for (const Kind& kind : kinds)
        files["/" + kind.name + ".html"] = kind.page;
    LocalServer site(files, {{"/background.svg", 700},
                             {"/fonts.css", 300},
                             {"/face.css", 200},
                             {"/face.ttf", 600},
                             {"/later.ttf", 600},
                             {"/lazy.svg", 500},
                             {"/shadow-lazy.svg", 500},
                             {"/playlist.json", 300},
                             {"/poster.svg", 500},
                             {"/late.css", 500},
                             {"/late.svg", 300},
                             {"/data.json", 300},
                             {"/api.json?step=1", 200},
                             {"/api.json?step=2", 400}});
    site.HoldBody("/late-body.json", 800);
    site.Respond("/api.json", [](const std::string& request) {
        const std::string body =
            SentenceOf(request.find("step=2") != std::string::npos ? "#30a040" : "#cccccc");
        return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    });
    site.Respond("/blue.webm", [&video](const std::string&) {
        return "HTTP/1.1 200 OK\r\nContent-Type: video/webm\r\nContent-Length: " +
               std::to_string(video.size()) + "\r\nConnection: close\r\n\r\n" + video;
    });
    site.Respond("/green.mp4", [&mp4](const std::string&) {
        return "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: " +
               std::to_string(mp4.size()) + "\r\nConnection: close\r\n\r\n" + mp4;
    });
    site.Respond("/clip.mp3", [](const std::string&) {
        const std::string sound(4000, 'x');
        return "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: " +
               std::to_string(sound.size()) + "\r\nConnection: close\r\n\r\n" + sound;
    });
    site.HoldBody("/clip.mp3", 800);
    // Its headers come at once, its body later: the engine does not wait for a video.
    site.HoldBody("/blue.webm", 800);
    site.HoldBody("/green.mp4", 800);
    site.Respond("/socket",
                 [](const std::string& request) { return SocketOpened(request, "#30a040"); });
    // The socket opens at once; its message comes later.
    site.HoldBody("/socket", 800);
    TempDir folder;
    std::vector<std::string> args = {"--batch", "-j", "2", "-o", "out"};
    args.insert(args.end(), kRestOrFail.begin(), kRestOrFail.end());
    for (const Kind& kind : kinds)
        args.push_back(site.Url("/" + kind.name + ".html"));
    const Outcome run = RunSnapvane(args, folder.Path());
    EXPECT_EQ(run.status, 0) << run.err;
    auto rows = ReportRows(run.out);
    ASSERT_EQ(rows.size(), kinds.size()) << run.out;
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        const Kind& kind = kinds[i];
        SCOPED_TRACE(kind.name);
        auto& row = rows[i];
        // Not taken at the limit: one that never came to rest fails at the timeout. Each kind
        // is told apart: the kinds after a failed one are still checked.
        if (row["status"] != "ok") {
            ADD_FAILURE() << "status " << row["status"] << ": " << row["error"];
            continue;
        }
        const Colour seen = MiddleOf(ReadBytes(folder / row["bmp_file"]));
        EXPECT_TRUE(Near(seen, kind.at_rest)) << Hex(seen);
    }
}

} // namespace
} // namespace snapvane::test
