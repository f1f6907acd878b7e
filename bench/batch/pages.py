"""The benchmark's pages: 20 made-up but ordinary pages of 5 to 50 KB each, with a style sheet,
headings and text, a table, an inline SVG chart and, on most of them, an inline PNG picture. The
same seed always gives the same bytes, so every run and every side loads the same pages."""

import base64
import http.server
import random
import struct
import threading
import zlib

WORDS = (
    "the of and to in is that for it as with was on be at by this had not are but from or have an they "
    "which one you were her all she there would their we him been has when who will more no if out so said "
    "what up its about into than them can only other new some could time these two may then do first any "
    "my now such like our over man me even most made after also did many before must through back years "
    "where much your way well down should because each just those people how too little state good very "
    "make world still own see men work long get here between both life being under never day same another "
    "know while last might us great old year off come since against go came right used take three market "
    "report weather river station harbour ledger engine garden quarter council railway measure thumbnail"
).split()


def _png(width, height, rng):
    """A small RGB PNG: a gradient with noise, so it does not compress to nothing."""
    rows = bytearray()
    base = (rng.randrange(256), rng.randrange(256), rng.randrange(256))
    for y in range(height):
        rows.append(0)
        for x in range(width):
            for c in range(3):
                v = (base[c] + x * (c + 1) * 3 + y * (3 - c) * 2 + rng.randrange(6)) & 0xFF
                rows.append(v)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    ihdr = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(bytes(rows), 9))
            + chunk(b"IEND", b""))


def _sentence(rng):
    words = [rng.choice(WORDS) for _ in range(rng.randint(6, 18))]
    return " ".join(words).capitalize() + "."


def _paragraph(rng):
    return "<p>" + " ".join(_sentence(rng) for _ in range(rng.randint(3, 7))) + "</p>\n"


def _svg_chart(rng):
    bars = []
    for i in range(12):
        h = rng.randint(10, 110)
        bars.append(f'<rect x="{10 + i * 24}" y="{120 - h}" width="18" height="{h}" fill="hsl({i * 30},60%,50%)"/>')
    points = " ".join(f"{10 + i * 24 + 9},{rng.randint(15, 110)}" for i in range(12))
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="300" height="130" viewBox="0 0 300 130">'
            '<rect width="300" height="130" fill="#f7f7f2"/>' + "".join(bars)
            + f'<polyline points="{points}" fill="none" stroke="#222" stroke-width="2"/></svg>\n')


def _table_rows(rng, count):
    rows = []
    for i in range(count):
        rows.append(f"<tr><td>{rng.choice(WORDS).title()} {rng.choice(WORDS)}</td><td>{rng.randint(1, 9999)}</td>"
                    f"<td>{rng.uniform(0, 100):.2f}%</td><td>{rng.choice(['open', 'closed', 'pending'])}</td></tr>")
    return "\n".join(rows)


STYLE = """
body { font-family: "DejaVu Sans", sans-serif; margin: 0; color: #222; background: #fff; line-height: 1.45; }
header { background: linear-gradient(90deg, #234 0%, #468 100%); color: #fff; padding: 12px 20px; }
header h1 { margin: 0; font-size: 26px; letter-spacing: 0.5px; }
nav { display: flex; gap: 14px; padding: 6px 20px; background: #eef1f4; border-bottom: 1px solid #ccd; }
nav a { color: #246; text-decoration: none; font-weight: bold; }
main { display: grid; grid-template-columns: 2fr 1fr; gap: 18px; padding: 14px 20px; }
aside { background: #fafaf0; border: 1px solid #e0e0c8; border-radius: 6px; padding: 10px; font-size: 13px; }
h2 { color: #345; border-bottom: 2px solid #9ab; padding-bottom: 2px; }
table { border-collapse: collapse; width: 100%; font-size: 13px; }
th, td { border: 1px solid #bbc; padding: 3px 6px; text-align: left; }
th { background: #dde4ea; }
tr:nth-child(even) td { background: #f4f6f8; }
.pic { float: right; margin: 0 0 8px 12px; border: 3px solid #fff; box-shadow: 0 1px 4px rgba(0,0,0,0.4); }
footer { padding: 10px 20px; color: #777; font-size: 12px; border-top: 1px solid #ddd; }
"""


def make_page(index, target_bytes, cap_bytes, seed=1234):
    rng = random.Random(seed * 1000 + index)
    title = f"{rng.choice(WORDS).title()} {rng.choice(WORDS).title()} {index:02d}"
    head = (f"<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>{title}</title>"
            f"<style>{STYLE}</style></head>\n<body>\n<header><h1>{title}</h1></header>\n<nav>"
            + "".join(f'<a href="#s{i}">{rng.choice(WORDS).title()}</a>' for i in range(6)) + "</nav>\n<main><div>\n")
    body = [f'<h2 id="s0">{_sentence(rng)[:-1]}</h2>\n']
    if index % 4 != 3:
        png = _png(rng.choice([32, 40, 48]), rng.choice([24, 30, 36]), rng)
        body.append(f'<img class="pic" alt="" width="160" height="120" '
                    f'src="data:image/png;base64,{base64.b64encode(png).decode()}">\n')
    body.append(_paragraph(rng))
    body.append(_svg_chart(rng))
    body.append("<table><tr><th>Name</th><th>Count</th><th>Share</th><th>State</th></tr>\n"
                + _table_rows(rng, rng.randint(4, 10)) + "</table>\n")
    tail = ("</div>\n<aside><h3>Notes</h3>" + _paragraph(rng) + "</aside></main>\n<footer>"
            + _sentence(rng) + "</footer>\n</body></html>\n")
    section = 1
    size = len(head) + sum(map(len, body)) + len(tail)
    while size < target_bytes:
        piece = ""
        if rng.random() < 0.3:
            piece += f'<h2 id="s{section}">{_sentence(rng)[:-1]}</h2>\n'
            section += 1
        if rng.random() < 0.15:
            piece += ("<table><tr><th>Name</th><th>Count</th><th>Share</th><th>State</th></tr>\n"
                      + _table_rows(rng, rng.randint(5, 25)) + "</table>\n")
        elif rng.random() < 0.1:
            piece += _svg_chart(rng)
        else:
            piece += _paragraph(rng)
        if size + len(piece) > cap_bytes:
            break
        body.append(piece)
        size += len(piece)
    return (head + "".join(body) + tail).encode()


def make_pages(count=20, smallest=5 * 1024, largest=50 * 1024):
    """(name, bytes) for each page, sizes spread evenly from smallest to largest."""
    pages = []
    for i in range(count):
        target = smallest + (largest - smallest) * i // max(1, count - 1)
        pages.append((f"page-{i:02d}.html", make_page(i, target, largest)))
    return pages


def serve_page(page):
    """A server on 127.0.0.1 (a port of its own, on a thread of its own) that answers every path
    with the HTML page, not to be kept by any cache. Its address: server.server_port."""
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(page)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            self.wfile.write(page)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server
