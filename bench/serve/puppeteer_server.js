// The kind of thumbnail service people run today, for the service benchmark: Puppeteer-core on
// Debian's Chromium, one browser, PAGES tabs taking pages at once, QUEUE more requests waiting
// (429 past them, as browserless does), and
//   GET /thumbnail?url=URL[&thumb=WxH][&quality=N]
// answered with a JPEG: a 640 x 480 screenshot after the load, reduced to the thumbnail (120 x 90
// by default) and encoded in the page itself (a canvas's drawImage and toDataURL); 504 past 30 s, the
// tab replaced by a new one.
//   node puppeteer_server.js NPM_DIR PORT PAGES QUEUE
// It says "listening on PORT" on standard output once it answers.
"use strict";
const http = require("http");
const path = require("path");
const { createRequire } = require("module");

async function main() {
  const [npmDir, portArg, pagesArg, queueArg] = process.argv.slice(2);
  const puppeteer = createRequire(path.join(path.resolve(npmDir), "package.json"))("puppeteer-core");
  const browser = await puppeteer.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync",
      // Several tabs draw at once: none is throttled for being in the background, as services of
      // this kind set.
      "--disable-background-timer-throttling", "--disable-renderer-backgrounding",
      "--disable-backgrounding-occluded-windows",
    ],
  });
  const idle = [];
  for (let i = 0; i < Number(pagesArg); i++) {
    const page = await browser.newPage();
    await page.setViewport({ width: 640, height: 480 });
    idle.push(page);
  }
  const waiting = [];
  const queueBound = Number(queueArg);

  async function take(page, url, width, height, quality) {
    await page.goto(url, { waitUntil: "load", timeout: 30000 });
    const png = await page.screenshot({ type: "png", encoding: "base64" });
    const data = await page.evaluate(async (png, width, height, quality) => {
      const picture = new Image();
      picture.src = "data:image/png;base64," + png;
      await picture.decode();
      const canvas = document.createElement("canvas");
      canvas.width = width;
      canvas.height = height;
      const context = canvas.getContext("2d");
      context.imageSmoothingQuality = "high";
      context.drawImage(picture, 0, 0, width, height);
      return canvas.toDataURL("image/jpeg", quality / 100);
    }, png, width, height, quality);
    return Buffer.from(data.slice(data.indexOf(",") + 1), "base64");
  }

  function release(page) {
    const next = waiting.shift();
    if (next) next(page);
    else idle.push(page);
  }

  const server = http.createServer(async (request, response) => {
    const asked = new URL(request.url, "http://localhost");
    if (asked.pathname !== "/thumbnail" || !asked.searchParams.get("url")) {
      response.writeHead(404).end("not found\n");
      return;
    }
    const [width, height] = (asked.searchParams.get("thumb") || "120x90").split("x").map(Number);
    const quality = Number(asked.searchParams.get("quality") || 80);
    let page = idle.pop();
    if (!page) {
      if (waiting.length >= queueBound) {
        response.writeHead(429, { "Retry-After": "1" }).end("too many requests\n");
        return;
      }
      page = await new Promise((resolve) => waiting.push(resolve));
    }
    let timer;
    const late = new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error("timeout")), 30000);
    });
    try {
      const jpeg = await Promise.race([take(page, asked.searchParams.get("url"), width, height, quality), late]);
      response.writeHead(200, { "Content-Type": "image/jpeg", "Content-Length": jpeg.length }).end(jpeg);
    } catch (e) {
      const timedOut = e.message === "timeout";
      response.writeHead(timedOut ? 504 : 502, { "Content-Type": "text/plain" }).end(e.message + "\n");
      // A tab stuck in a step of its own is replaced by a new one.
      if (timedOut) {
        page.close().catch(() => {});
        page = await browser.newPage();
        await page.setViewport({ width: 640, height: 480 });
      }
    } finally {
      clearTimeout(timer);
      release(page);
    }
  });
  server.keepAliveTimeout = 60000;
  server.listen(Number(portArg), "127.0.0.1", () => console.log(`listening on ${server.address().port}`));
  process.on("SIGTERM", async () => {
    server.close();
    await browser.close();
    process.exit(0);
  });
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
