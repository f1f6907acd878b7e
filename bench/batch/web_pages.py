"""More pages of the rest benchmark, of the kinds that frames, late bodies, schedulers and what only
the engine sees loading make hard: apps rendered by React, Vue and a zone.js app after requests and
timers, a Leaflet map on local tiles, GSAP and D3 animations, a lottie animation, a Swiper gallery,
a consent banner, embeds in frames (inserted, lazy, given their address late, a widget fetching
late) from a second server, a web font through a style sheet's onload and @import, a poster from a
playlist, an SVG animation, a canvas drawn by a timer, a picture set by a class, a body that comes
late and two steps to one path.

Real libraries from npm (installed by setup.sh into the build folder, copied next to the pages);
the embeds come from the second server (another origin). A path /held/MS/NAME is served as NAME, MS
milliseconds late; /slowbody/MS/NAME sends NAME's headers at once and its body MS later."""

import json
import os
import shutil
import struct
import zlib

LIBRARIES = {
    "react.production.min.js": "react/umd/react.production.min.js",
    "react-dom.production.min.js": "react-dom/umd/react-dom.production.min.js",
    "vue.global.prod.js": "vue/dist/vue.global.prod.js",
    "zone.min.js": "zone.js/bundles/zone.umd.min.js",
    "leaflet.js": "leaflet/dist/leaflet.js",
    "leaflet.css": "leaflet/dist/leaflet.css",
    "gsap.min.js": "gsap/dist/gsap.min.js",
    "d3.min.js": "d3/dist/d3.min.js",
    "lottie.min.js": "lottie-web/build/player/lottie.min.js",
    "swiper-bundle.min.js": "swiper/swiper-bundle.min.js",
    "swiper-bundle.min.css": "swiper/swiper-bundle.min.css",
    "cookieconsent.umd.js": "vanilla-cookieconsent/dist/cookieconsent.umd.js",
    "cookieconsent.css": "vanilla-cookieconsent/dist/cookieconsent.css",
}

HEAD = """<!DOCTYPE html><html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1"><title>{title}</title>{extra}</head>"""
TEXT = ("Snapvane turns pages into small pictures. Each one tells what a page looks like at a "
        "glance: its colours, its blocks of text and the shape of its layout. ")
STYLE = "<style>body{margin:0;font:16px sans-serif}main{padding:16px}</style>"


def page(title, body, extra=""):
    return HEAD.format(title=title, extra=STYLE + extra) + "<body>" + body + "</body></html>"


def script(name):
    return f'<script src="lib/{name}"></script>'


def sheet(name):
    return f'<link rel="stylesheet" href="lib/{name}">'


def react_app():
    return page("Orders (React)", "<main id=root></main>" + script("react.production.min.js") +
                script("react-dom.production.min.js") + """<script>
const e = React.createElement;
function App() {
  const [orders, setOrders] = React.useState(null);
  React.useEffect(() => { fetch('held/400/orders.json').then(r => r.json()).then(d =>
    setTimeout(() => setOrders(d), 200)); }, []);
  if (!orders) return e('div', {style: {height: 300, background: '#eee'}}, 'Loading…');
  return e('div', null, e('h2', null, 'Orders'), e('table', {border: 1, cellPadding: 6},
    e('tbody', null, orders.map(o => e('tr', {key: o.id, style: {background: o.id % 2 ? '#dbe8fb' : '#fff'}},
      e('td', null, '#' + o.id), e('td', null, o.customer), e('td', null, o.total))))));
}
ReactDOM.createRoot(document.getElementById('root')).render(e(App));
</script>""")


def vue_app():
    return page("Team (Vue)", """<main id=app><h2>Team</h2><div v-if="!people.length" style="height:300px;background:#eee"></div>
<div v-for="p in people" :key="p.id" :style="{display:'inline-block',width:'140px',height:'120px',margin:'6px',background:p.colour,color:'#fff',padding:'8px'}">{{ p.name }}</div></main>""" +
                script("vue.global.prod.js") + """<script>
Vue.createApp({data: () => ({people: []}), mounted() {
  fetch('held/300/people.json').then(r => r.json()).then(d => { setTimeout(() => { this.people = d; }, 150); }); }
}).mount('#app');</script>""")


def zone_app():
    return page("Inbox (zone.js)", "<main id=app style='min-height:400px;background:#eee'>Loading…</main>" +
                script("zone.min.js") + """<script>
// An app that runs in a zone, as Angular's do: its work is known to the zone when it is done.
Zone.current.fork({name: 'app'}).run(() => {
  setTimeout(() => {
    const x = new XMLHttpRequest(); x.open('GET', 'held/300/orders.json');
    x.onload = () => Promise.resolve(JSON.parse(x.responseText)).then(d => requestAnimationFrame(() => {
      const app = document.getElementById('app'); app.style.background = '#fff';
      app.innerHTML = '<h2>Inbox</h2>' + d.map(o => `<p style="background:#fde2c8;padding:10px">${o.customer}: ${o.total}</p>`).join('');
    }));
    x.send();
  }, 100);
});</script>""")


def png(width, height, colour):
    raw = b"".join(b"\x00" + bytes(colour) * width for _ in range(height))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def leaflet_map():
    return page("Map (Leaflet)", "<div id=map style='width:640px;height:480px'></div>" + script("leaflet.js") + """<script>
const map = L.map('map').setView([20, 0], 2);
L.tileLayer('held/300/tiles/{z}/{x}/{y}.png', {maxZoom: 3}).addTo(map);
L.marker([48.8, 2.3]).addTo(map); L.circle([40, -30], {radius: 900000, color: '#c03020'}).addTo(map);
</script>""", sheet("leaflet.css"))


def gsap_page():
    boxes = "".join(f"<div class=b style='background:hsl({i * 60},60%,50%)'></div>" for i in range(6))
    return page("Features (GSAP)", f"<main><h2>Features</h2><div id=row>{boxes}</div><p>{TEXT * 2}</p></main>" +
                script("gsap.min.js") + """<style>.b{display:inline-block;width:90px;height:160px;margin:4px}</style><script>
addEventListener('load', () => gsap.from('.b', {y: 200, opacity: 0, duration: 0.8, stagger: 0.1}));</script>""")


def d3_chart():
    return page("Revenue (D3)", "<main><h2>Revenue</h2><svg id=c width=600 height=360></svg></main>" + script("d3.min.js") + """<script>
d3.json('held/300/revenue.json').then(data => {
  const svg = d3.select('#c'), x = d3.scaleBand().domain(data.map(d => d.m)).range([40, 590]).padding(0.2),
        y = d3.scaleLinear().domain([0, 100]).range([330, 10]);
  svg.append('g').attr('transform', 'translate(0,330)').call(d3.axisBottom(x));
  svg.append('g').attr('transform', 'translate(40,0)').call(d3.axisLeft(y));
  svg.selectAll('rect').data(data).join('rect').attr('x', d => x(d.m)).attr('width', x.bandwidth())
     .attr('y', 330).attr('height', 0).attr('fill', '#3b7dd8')
     .transition().duration(800).attr('y', d => y(d.v)).attr('height', d => 330 - y(d.v));
});</script>""")


def lottie_animation():
    # A square that moves across and grows, 40 frames at 30 per second, played once.
    shape = {"ty": "gr", "it": [
        {"ty": "rc", "p": {"a": 0, "k": [0, 0]}, "s": {"a": 1, "k": [
            {"t": 0, "s": [40, 40], "i": {"x": [0.5], "y": [0.5]}, "o": {"x": [0.5], "y": [0.5]}}, {"t": 40, "s": [220, 220]}]},
         "r": {"a": 0, "k": 0}},
        {"ty": "fl", "c": {"a": 0, "k": [0.12, 0.38, 0.75, 1]}, "o": {"a": 0, "k": 100}},
        {"ty": "tr", "p": {"a": 1, "k": [
            {"t": 0, "s": [60, 240], "i": {"x": [0.5], "y": [0.5]}, "o": {"x": [0.5], "y": [0.5]}}, {"t": 40, "s": [400, 240]}]},
         "a": {"a": 0, "k": [0, 0]}, "s": {"a": 0, "k": [100, 100]}, "r": {"a": 0, "k": 0}, "o": {"a": 0, "k": 100}}]}
    return {"v": "5.7.4", "fr": 30, "ip": 0, "op": 40, "w": 640, "h": 480, "layers": [
        {"ty": 4, "ind": 1, "ip": 0, "op": 40, "st": 0, "ks": {
            "o": {"a": 0, "k": 100}, "r": {"a": 0, "k": 0}, "p": {"a": 0, "k": [0, 0]},
            "a": {"a": 0, "k": [0, 0]}, "s": {"a": 0, "k": [100, 100]}}, "shapes": [shape]}]}


def lottie_page():
    return page("Welcome (lottie)", "<div id=a style='width:640px;height:480px'></div>" + script("lottie.min.js") + """<script>
lottie.loadAnimation({container: document.getElementById('a'), renderer: 'svg', loop: false, autoplay: true,
                      path: 'held/200/animation.json'});</script>""")


def swiper_page():
    slides = "".join(f"<div class=swiper-slide><img src='held/400/photo{i}.svg' loading=lazy width=600 height=360></div>"
                     for i in range(4))
    return page("Gallery (Swiper)", f"<main><h2>Gallery</h2><div class=swiper style='width:600px'><div class=swiper-wrapper>{slides}</div>"
                "<div class=swiper-pagination></div></div></main>" + script("swiper-bundle.min.js") + """<script>
new Swiper('.swiper', {pagination: {el: '.swiper-pagination'}, effect: 'fade'});</script>""", sheet("swiper-bundle.min.css"))


def consent_page():
    return page("Shop (consent banner)", f"<main><h1>Shop</h1><p>{TEXT * 4}</p></main>" + script("cookieconsent.umd.js") + """<script>
CookieConsent.run({guiOptions: {consentModal: {layout: 'box', position: 'bottom right'}},
  categories: {necessary: {readOnly: true}, analytics: {}},
  language: {default: 'en', translations: {en: {consentModal: {title: 'We use cookies', description: 'To make the shop work.',
    acceptAllBtn: 'Accept all', acceptNecessaryBtn: 'Reject all'}, preferencesModal: {title: 'Preferences', sections: []}}}}});
</script>""", sheet("cookieconsent.css"))


def frame_style():
    return "<style>iframe{border:0;display:block;width:600px;height:340px}</style>"


def embed_inserted(other):
    return page("Video (embed inserted)", f"<main><h2>Our film</h2><div id=v></div><p>{TEXT}</p></main>" + frame_style() +
                f"""<script>addEventListener('load', () => setTimeout(() => {{
const f = document.createElement('iframe'); f.src = '{other}/embed-video.html'; document.getElementById('v').append(f); }}, 300));</script>""")


def embed_lazy(other):
    return page("Where we are (lazy embed)", f"<main><h2>Where we are</h2><iframe loading=lazy src='{other}/held/500/embed-map.html'></iframe></main>" + frame_style())


def embed_late_src(other):
    return page("Post (embed, address set late)", f"<main><h2>What they say</h2><iframe id=p></iframe></main>" + frame_style() +
                f"""<script>addEventListener('load', () => setTimeout(() => {{ document.getElementById('p').src = '{other}/embed-post.html'; }}, 200));</script>""")


def embed_widget(other):
    return page("Weather (widget)", f"<main><h2>Weather</h2><iframe src='{other}/embed-widget.html'></iframe></main>" + frame_style())


def embedded_pages():
    return {
        "embed-video.html": page("Video", "<div style='height:340px;background:#111;color:#fff;font-size:40px;padding:20px'>▶ Our film</div>"),
        "embed-map.html": page("Map", "<div style='height:340px;background:#cfe8c8'><div style='position:relative;left:280px;top:140px;width:30px;height:30px;background:#c03020;border-radius:50%'></div></div>"),
        "embed-post.html": page("Post", f"<div style='padding:16px;background:#e8f0fe;height:300px'><b>@someone</b><p>{TEXT}</p></div>"),
        "embed-widget.html": page("Widget", """<div id=w style='height:340px;background:#eee'></div><script>
addEventListener('load', () => setTimeout(() => fetch('held/500/weather.json').then(r => r.json()).then(d => {
  const w = document.getElementById('w'); w.style.background = '#4a90d9';
  w.innerHTML = d.map(x => `<p style="color:#fff;font-size:28px;margin:8px">${x}</p>`).join(''); }), 100));</script>"""),
    }


def font_import():
    return page("Type (font through @import)", f"<main style=\"font-family:Served,serif;font-size:26px\"><h1>Typography</h1><p>{TEXT * 2}</p></main>",
                "<link rel=stylesheet href='held/300/fonts.css' media=print onload=\"this.media='all'\">")


def poster_page():
    return page("Trailer (poster)", "<main><h2>Trailer</h2><video id=v width=600 height=338 controls></video></main>" + """<script>
fetch('held/300/playlist.json').then(r => r.json()).then(d => { document.getElementById('v').poster = d.poster; });</script>""")


def smil_page():
    return page("Logo (SVG animation)", f"""<main><svg width=600 height=300><rect width=600 height=300 fill='#f4f0e0'/>
<circle cx=300 cy=150 r=20 fill='#3b7dd8'><animate attributeName=r from=20 to=140 dur=1s begin=0.2s fill=freeze /></circle>
<rect x=20 y=20 width=60 height=60 fill='#c03020'><animate attributeName=x from=20 to=520 dur=1.2s fill=freeze /></rect></svg><p>{TEXT}</p></main>""")


def canvas_interval():
    return page("Meter (canvas, timer)", """<canvas id=c width=640 height=480></canvas><script>
const g = document.getElementById('c').getContext('2d'); let k = 0;
addEventListener('load', () => { const id = setInterval(() => { k += 1; g.fillStyle = '#fff'; g.fillRect(0, 0, 640, 480);
  for (let i = 0; i < 6; i++) { g.fillStyle = `hsl(${i * 60},60%,50%)`; g.fillRect(30 + i * 100, 440 - k * (10 + i * 5), 80, k * (10 + i * 5)); }
  if (k >= 25) clearInterval(id); }, 30); });</script>""")


def class_background():
    return page("Hero (background by class)", f"""<style>.hero{{height:360px;background:#ddd}}.ready .hero{{background:url(held/600/hero.svg) center/cover}}</style>
<div class=hero></div><main><p>{TEXT}</p></main><script>addEventListener('load', () => setTimeout(() => document.body.classList.add('ready'), 100));</script>""")


def late_body():
    return page("Prices (body late)", "<main id=m style='min-height:400px;background:#eee'></main>" + """<script>
addEventListener('load', () => fetch('slowbody/800/orders.json').then(r => r.json()).then(d => {
  const m = document.getElementById('m'); m.style.background = '#fff';
  m.innerHTML = '<h2>Prices</h2>' + d.map(o => `<p style="background:#d8f0d8;padding:8px">${o.customer}: ${o.total}</p>`).join(''); }));</script>""")


def steps_page():
    return page("Account (two steps, one path)", "<main id=m style='min-height:400px;background:#eee'></main>" + """<script>
const m = document.getElementById('m');
addEventListener('load', () => fetch('held/300/api.json?q=user').then(r => r.json()).then(u => {
  m.innerHTML = '<h2>' + u.name + '</h2>'; return fetch('held/300/api.json?q=orders'); }).then(r => r.json()).then(d => {
  m.style.background = '#fff'; m.innerHTML += d.orders.map(o => `<p style="background:#fde2c8;padding:8px">${o}</p>`).join(''); }));</script>""")


def picture(colour, label):
    return (f"<svg xmlns='http://www.w3.org/2000/svg' width='600' height='360'><rect width='600' height='360' fill='{colour}'/>"
            f"<text x='300' y='190' font-size='40' text-anchor='middle' fill='#fff'>{label}</text></svg>")


def pages(other):
    """name -> page, for the pages compared; other is the second server's address."""
    return {
        "react-app.html": react_app(),
        "vue-app.html": vue_app(),
        "zone-app.html": zone_app(),
        "leaflet-map.html": leaflet_map(),
        "gsap.html": gsap_page(),
        "d3-chart.html": d3_chart(),
        "lottie.html": lottie_page(),
        "swiper.html": swiper_page(),
        "consent.html": consent_page(),
        "embed-inserted.html": embed_inserted(other),
        "embed-lazy.html": embed_lazy(other),
        "embed-late-src.html": embed_late_src(other),
        "embed-widget-page.html": embed_widget(other),
        "font-import.html": font_import(),
        "poster.html": poster_page(),
        "smil.html": smil_page(),
        "canvas-interval.html": canvas_interval(),
        "class-background.html": class_background(),
        "late-body.html": late_body(),
        "steps.html": steps_page(),
    }


def make(folder, npm_dir, other):
    """Writes the pages, their data and libraries into folder; returns the names of the pages."""
    os.makedirs(os.path.join(folder, "lib"), exist_ok=True)
    for name, source in LIBRARIES.items():
        shutil.copyfile(os.path.join(npm_dir, "node_modules", source), os.path.join(folder, "lib", name))
    files = dict(pages(other))
    files.update(embedded_pages())
    orders = [{"id": i, "customer": f"Customer {i}", "total": f"{i * 17 % 90 + 10}.00"} for i in range(1, 9)]
    files.update({
        "orders.json": json.dumps(orders),
        "people.json": json.dumps([{"id": i, "name": f"Person {i}", "colour": f"hsl({i * 40},50%,45%)"} for i in range(8)]),
        "revenue.json": json.dumps([{"m": m, "v": v} for m, v in zip("JFMAMJJASOND", [30, 45, 60, 40, 80, 65, 90, 70, 55, 85, 60, 95])]),
        "animation.json": json.dumps(lottie_animation()),
        "weather.json": json.dumps(["Mon 18°", "Tue 21°", "Wed 17°", "Thu 23°"]),
        "api.json": json.dumps({"name": "Ada", "orders": ["Order 1", "Order 2", "Order 3"]}),
        "fonts.css": "@import url(held/200/face.css);",
        "face.css": "@font-face{font-family:Served;src:url(held/400/face.ttf)}",
        "playlist.json": json.dumps({"poster": "held/400/poster.svg"}),
        "poster.svg": picture("#1d4f91", "Trailer"),
        "hero.svg": picture("#198754", "Welcome"),
    })
    for i in range(4):
        files[f"photo{i}.svg"] = picture(["#1d4f91", "#198754", "#dc3545", "#6f42c1"][i], f"Photo {i + 1}")
    for name, text in files.items():
        with open(os.path.join(folder, name), "w") as f:
            f.write(text)
    shutil.copyfile("/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf", os.path.join(folder, "face.ttf"))
    for z in range(4):
        for x in range(2 ** z):
            os.makedirs(os.path.join(folder, "tiles", str(z), str(x)), exist_ok=True)
            for y in range(2 ** z):
                colour = (120 + (x * 37 + y * 11) % 100, 170 + (x * 13) % 60, 120 + (y * 29) % 100)
                with open(os.path.join(folder, "tiles", str(z), str(x), f"{y}.png"), "wb") as f:
                    f.write(png(256, 256, colour))
    return sorted(pages(other))
