"""The pages of the rest benchmark: 20 pages of the kinds that are not finished at their load
(charts that animate, reveal-on-scroll cards, late lists, lazy pictures, fades, skeletons, canvas
drawing) and of the kinds that are (math, diagrams, Bootstrap templates, plain articles), plus two
that never come to rest (a carousel) or look still while they poll.

Real libraries from npm where they exist (Chart.js, AOS, Bootstrap, MathJax, Mermaid), installed by
setup.sh into the build folder and copied next to the pages; the rest are hand-written.

A path /held/MS/NAME is served as NAME, MS milliseconds late (rest.py's server)."""

import os
import shutil

# What each page uses from node_modules, copied into lib/.
LIBRARIES = {
    "chart.umd.min.js": "chart.js/dist/chart.umd.min.js",
    "aos.js": "aos/dist/aos.js",
    "aos.css": "aos/dist/aos.css",
    "bootstrap.min.css": "bootstrap/dist/css/bootstrap.min.css",
    "bootstrap.bundle.min.js": "bootstrap/dist/js/bootstrap.bundle.min.js",
    "tex-svg.js": "mathjax/es5/tex-svg.js",
    "mermaid.min.js": "mermaid/dist/mermaid.min.js",
}

HEAD = """<!DOCTYPE html><html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1"><title>{title}</title>{extra}</head>"""

LOREM = ("Snapvane turns pages into small pictures. Each one tells what a page looks like at a "
         "glance: its colours, its blocks of text and the shape of its layout. ")


def page(title, body, extra=""):
    return HEAD.format(title=title, extra=extra) + "<body>" + body + "</body></html>"


def bootstrap(title, body, scripts=""):
    return page(title, body + scripts, '<link rel="stylesheet" href="lib/bootstrap.min.css">')


def chart_page(kind):
    data = "[12, 19, 7, 15, 22, 9]" if kind == "bar" else "[3, 9, 6, 14, 11, 18]"
    return bootstrap(
        f"Sales {kind}",
        f"""<div class="container py-3"><h3>Quarterly sales</h3>
<canvas id="c" width="600" height="330"></canvas></div>""",
        f"""<script src="lib/chart.umd.min.js"></script><script>
new Chart(document.getElementById('c'), {{type: '{kind}', data: {{labels: ['Jan','Feb','Mar','Apr','May','Jun'],
datasets: [{{label: 'Units', data: {data}, backgroundColor: '#3b7dd8', borderColor: '#1d4f91', fill: {str(kind == 'line').lower()}}}]}},
options: {{responsive: false}}}});</script>""")


def aos_page(effect):
    cards = "".join(
        f"""<div class="col-4"><div class="card text-bg-{colour} mb-3" data-aos="{effect}" data-aos-delay="{i * 100}">
<div class="card-body"><h5 class="card-title">Feature {i + 1}</h5><p class="card-text">{LOREM[:90]}</p></div></div></div>"""
        for i, colour in enumerate(["primary", "success", "danger", "warning", "info", "dark"]))
    return page(f"AOS {effect}",
                f"""<div class="container py-3"><h2>What we offer</h2><div class="row">{cards}</div></div>
<script src="lib/aos.js"></script><script>AOS.init({{duration: 800, once: true}});</script>""",
                '<link rel="stylesheet" href="lib/bootstrap.min.css"><link rel="stylesheet" href="lib/aos.css">')


def album():
    cards = "".join(f"""<div class="col-4"><div class="card shadow-sm mb-3"><svg width="100%" height="120">
<rect width="100%" height="100%" fill="{c}"/></svg><div class="card-body"><p class="card-text small">{LOREM[:70]}</p>
<button class="btn btn-sm btn-outline-secondary">View</button></div></div></div>"""
                    for c in ["#55595c", "#6f42c1", "#198754", "#fd7e14", "#0dcaf0", "#dc3545"])
    return bootstrap("Album", f"""<header class="bg-dark text-white p-2"><strong>Album</strong></header>
<section class="text-center py-3"><h1 class="fw-light">Album example</h1><p class="lead text-body-secondary">{LOREM}</p></section>
<div class="album py-3 bg-body-tertiary"><div class="container"><div class="row">{cards}</div></div></div>""")


def pricing():
    plans = "".join(f"""<div class="col"><div class="card mb-4 rounded-3 shadow-sm {border}"><div class="card-header py-3 {head}">
<h4 class="my-0 fw-normal">{name}</h4></div><div class="card-body"><h1 class="card-title">${price}<small class="text-body-secondary fw-light">/mo</small></h1>
<ul class="list-unstyled mt-3 mb-4"><li>{users} users included</li><li>{gb} GB of storage</li><li>Email support</li></ul>
<button type="button" class="w-100 btn btn-lg {btn}">Sign up</button></div></div></div>"""
                    for name, price, users, gb, border, head, btn in [
                        ("Free", 0, 10, 2, "", "", "btn-outline-primary"),
                        ("Pro", 15, 20, 10, "", "", "btn-primary"),
                        ("Enterprise", 29, 30, 15, "border-primary", "text-bg-primary border-primary", "btn-primary")])
    return bootstrap("Pricing", f"""<div class="container py-3"><header class="pb-3 mb-3 border-bottom"><span class="fs-4">Pricing example</span></header>
<div class="pricing-header p-3 pb-md-4 mx-auto text-center"><h1 class="display-5 fw-normal">Pricing</h1></div>
<div class="row row-cols-3 mb-3 text-center">{plans}</div></div>""")


def dashboard():
    rows = "".join(f"<tr><td>{1000 + i}</td><td>random</td><td>data</td><td>{i * 7 % 13}</td></tr>" for i in range(12))
    return bootstrap("Dashboard", f"""<header class="navbar bg-dark p-2"><span class="navbar-brand text-white">Company name</span></header>
<div class="container-fluid"><div class="row"><nav class="col-3 bg-body-tertiary p-3"><ul class="nav flex-column">
<li class="nav-item">Dashboard</li><li>Orders</li><li>Products</li><li>Customers</li></ul></nav>
<main class="col-9 px-3"><h2 class="h4 pt-2">Dashboard</h2><canvas id="c" width="440" height="180"></canvas>
<table class="table table-striped table-sm"><thead><tr><th>#</th><th>Header</th><th>Header</th><th>Header</th></tr></thead>
<tbody>{rows}</tbody></table></main></div></div>""",
                     """<script src="lib/chart.umd.min.js"></script><script>
new Chart(document.getElementById('c'), {type: 'line', data: {labels: ['Su','Mo','Tu','We','Th','Fr','Sa'],
datasets: [{data: [15339, 21345, 18483, 24003, 23489, 24092, 12034], borderColor: '#007bff', backgroundColor: 'transparent', pointBackgroundColor: '#007bff'}]},
options: {responsive: false, plugins: {legend: {display: false}}}});</script>""")


def mathjax():
    return page("Math", f"""<div style="font:16px serif;padding:16px"><h2>Fourier series</h2><p>{LOREM}</p>
<p>$$f(x) = a_0 + \\sum_{{n=1}}^\\infty \\left(a_n \\cos\\frac{{n\\pi x}}{{L}} + b_n \\sin\\frac{{n\\pi x}}{{L}}\\right)$$</p>
<p>$$\\int_{{-\\infty}}^{{\\infty}} e^{{-x^2}}\\,dx = \\sqrt{{\\pi}}$$</p><p>{LOREM}</p></div>""",
                '<script>window.MathJax = {tex: {inlineMath: [["$", "$"]]}};</script><script src="lib/tex-svg.js" defer></script>')


def mermaid():
    return page("Diagram", """<div style="font:16px sans-serif;padding:16px"><h2>How a page is taken</h2>
<pre class="mermaid">flowchart LR
  A[Address] --> B(Load) --> C{At rest?}
  C -->|yes| D[Picture]
  C -->|no| E[Wait] --> C
  D --> F[(Files)]</pre></div>""",
                '<script src="lib/mermaid.min.js"></script><script>mermaid.initialize({startOnLoad: true});</script>')


def late_list():
    return page("Orders", """<div style="font:16px sans-serif;padding:16px"><h2>Latest orders</h2>
<ul id="list" style="background:#eee;min-height:300px"><li>Loading…</li></ul></div><script>
fetch('held/500/orders.json').then(r => r.json()).then(orders => {
  document.getElementById('list').innerHTML = orders.map(o =>
    `<li style="padding:6px;margin:4px;background:${o.colour};color:#fff">${o.name}: ${o.total}</li>`).join('');
});</script>""")


ORDERS = ('[' + ','.join(f'{{"name":"Order {i}","total":"{i * 13} EUR","colour":"{c}"}}'
                         for i, c in enumerate(["#1d4f91", "#198754", "#dc3545", "#6f42c1", "#fd7e14", "#0d6efd"])) + ']')


def lazy_pictures():
    pictures = "".join(f'<img loading="lazy" src="held/400/picture{i}.svg" width="200" height="140" style="margin:4px">'
                       for i in range(6))
    return page("Gallery", f'<div style="font:16px sans-serif;padding:8px"><h2>Gallery</h2>{pictures}</div>')


def picture_svg(i):
    colours = ["#c03020", "#2060c0", "#30a040", "#e0a020", "#8040c0", "#20a0a0"]
    return (f"<svg xmlns='http://www.w3.org/2000/svg' width='200' height='140'><rect width='200' height='140' fill='{colours[i]}'/>"
            f"<circle cx='100' cy='70' r='40' fill='#ffffff'/></svg>")


def fade_in():
    return page("Welcome", f"""<style>@keyframes in{{from{{opacity:0;transform:translateY(20px)}}to{{opacity:1}}}}
.hero{{animation:in .8s ease-out both;background:#1d4f91;color:#fff;padding:40px;font:20px sans-serif}}</style>
<div class="hero"><h1>Welcome</h1><p>{LOREM * 2}</p></div>""")


def skeleton():
    return page("Profile", """<style>@keyframes shimmer{from{background-position:-400px 0}to{background-position:400px 0}}
.sk{height:40px;margin:12px;border-radius:6px;background:linear-gradient(90deg,#ddd,#f4f4f4,#ddd);background-size:800px 100%;animation:shimmer 1.2s infinite linear}
#real{display:none;font:18px sans-serif;padding:16px}</style>
<div id="sk"><div class="sk"></div><div class="sk"></div><div class="sk" style="height:200px"></div></div>
<div id="real"><h2>Ada Lovelace</h2><p>Analyst, metaphysician and founder of scientific computing.</p>
<div style="background:#30a040;height:200px"></div></div>
<script>setTimeout(() => {document.getElementById('sk').remove(); document.getElementById('real').style.display = 'block';}, 700);</script>""")


def canvas():
    return page("Drawing", """<canvas id="c" width="640" height="480"></canvas><script>
const g = document.getElementById('c').getContext('2d'); let start;
function frame(t) { if (start === undefined) start = t; const k = Math.min(1, (t - start) / 500);
  g.fillStyle = '#fff'; g.fillRect(0, 0, 640, 480);
  for (let i = 0; i < 8; i++) { g.fillStyle = `hsl(${i * 45},70%,50%)`; g.fillRect(20 + i * 76, 460 - 400 * k * (0.4 + 0.6 * ((i * 37) % 10) / 10), 60, 400); }
  if (k < 1) requestAnimationFrame(frame); }
requestAnimationFrame(frame);</script>""")


def web_font():
    return page("Type", f"""<style>@font-face{{font-family:Late;src:url(held/600/font.ttf)}}
body{{font-family:Late,serif;font-size:22px;padding:16px}}</style><h1>Typography</h1><p>{LOREM * 3}</p>""")


def spinner_page():
    return page("Status", f"""<style>@keyframes t{{to{{transform:rotate(360deg)}}}}
.spin{{width:32px;height:32px;border:5px solid #1d4f91;border-top-color:transparent;border-radius:50%;animation:t 1s linear infinite;float:right}}</style>
<div style="font:16px sans-serif;padding:16px"><div class="spin"></div><h2>Service status</h2><p>{LOREM * 3}</p></div>""")


def article():
    rows = "".join(f"<tr><td>Item {i}</td><td>{i * 3}</td><td>{i * i}</td></tr>" for i in range(10))
    return page("Article", f"""<div style="font:16px Georgia,serif;padding:16px;max-width:600px"><h1>On small pictures</h1>
<p>{LOREM * 3}</p><table border="1" cellpadding="4">{rows}</table></div>""")


def svg_page():
    bars = "".join(f'<rect x="{20 + i * 50}" y="{200 - h}" width="40" height="{h}" fill="#3b7dd8"/>'
                   for i, h in enumerate([50, 120, 80, 160, 100, 140, 60, 180]))
    return page("Report", f"""<div style="font:16px sans-serif;padding:16px"><h2>Monthly report</h2>
<svg width="440" height="210">{bars}</svg><p>{LOREM * 2}</p></div>""")


def polling():
    return page("Live", f"""<div style="font:16px sans-serif;padding:16px;background:#f4f0e0"><h2>Live status</h2>
<p id="s">All systems normal</p><p>{LOREM * 3}</p></div><script>
setInterval(() => fetch('status.json?t=' + Date.now()).then(r => r.json()).then(d => {{
  document.getElementById('s').textContent = d.text; }}), 300);</script>""")


def carousel():
    slides = "".join(f"""<div class="carousel-item{' active' if i == 0 else ''}"><svg width="100%" height="400">
<rect width="100%" height="100%" fill="{c}"/><text x="50%" y="50%" fill="#fff" font-size="40">Slide {i + 1}</text></svg></div>"""
                     for i, c in enumerate(["#1d4f91", "#198754", "#dc3545"]))
    return bootstrap("Carousel", f"""<div id="c" class="carousel slide" data-bs-ride="carousel" data-bs-interval="1000">
<div class="carousel-inner">{slides}</div></div>""", '<script src="lib/bootstrap.bundle.min.js"></script>')


# The set whose thumbnails are compared: name -> page.
def resting_pages():
    return {
        "chart-bar.html": chart_page("bar"),
        "chart-line.html": chart_page("line"),
        "aos-fade-up.html": aos_page("fade-up"),
        "aos-zoom-in.html": aos_page("zoom-in"),
        "mathjax.html": mathjax(),
        "mermaid.html": mermaid(),
        "bootstrap-album.html": album(),
        "bootstrap-pricing.html": pricing(),
        "bootstrap-dashboard.html": dashboard(),
        "late-list.html": late_list(),
        "lazy-pictures.html": lazy_pictures(),
        "fade-in.html": fade_in(),
        "skeleton.html": skeleton(),
        "canvas.html": canvas(),
        "web-font.html": web_font(),
        "spinner.html": spinner_page(),
        "article.html": article(),
        "svg-report.html": svg_page(),
        "polling.html": polling(),
        "static-text.html": page("Plain", f"<p style='font:16px sans-serif;padding:16px'>{LOREM * 4}</p>"),
    }


def make(folder, npm_dir):
    """Writes the pages, their data and their libraries into folder; returns (resting page names,
    the never-resting page, the polling page)."""
    os.makedirs(os.path.join(folder, "lib"), exist_ok=True)
    for name, source in LIBRARIES.items():
        shutil.copyfile(os.path.join(npm_dir, "node_modules", source), os.path.join(folder, "lib", name))
    pages = resting_pages()
    pages["carousel.html"] = carousel()
    for name, text in pages.items():
        with open(os.path.join(folder, name), "w") as f:
            f.write(text)
    with open(os.path.join(folder, "orders.json"), "w") as f:
        f.write(ORDERS)
    with open(os.path.join(folder, "status.json"), "w") as f:
        f.write('{"text": "All systems normal"}')
    for i in range(6):
        with open(os.path.join(folder, f"picture{i}.svg"), "w") as f:
            f.write(picture_svg(i))
    shutil.copyfile("/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf", os.path.join(folder, "font.ttf"))
    return sorted(resting_pages()), "carousel.html", "polling.html"
