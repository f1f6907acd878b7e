// Puppeteer-core driving Debian's Chromium: one browser, a few pages loading at once, a JPEG
// screenshot of 640 x 480 of each address.
//   node puppeteer_side.js NPM_DIR OUTDIR PAGES URL...   writes OUTDIR/NNN.jpg for the Nth address.
// PUPPETEER_WAIT_UNTIL (default load) is what goto waits for; PUPPETEER_DELAY_MS (default 0) is
// waited more before each screenshot.
"use strict";
const path = require("path");
const { createRequire } = require("module");

async function main() {
  const [npmDir, out, pagesArg, ...urls] = process.argv.slice(2);
  const puppeteer = createRequire(path.join(path.resolve(npmDir), "package.json"))("puppeteer-core");
  const browser = await puppeteer.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync",
    ],
  });
  const waitUntil = process.env.PUPPETEER_WAIT_UNTIL || "load";
  const delayMs = Number(process.env.PUPPETEER_DELAY_MS || 0);
  let next = 0;
  let failures = 0;
  async function worker() {
    const page = await browser.newPage();
    await page.setViewport({ width: 640, height: 480 });
    while (next < urls.length) {
      const n = next++;
      try {
        await page.goto(urls[n], { waitUntil, timeout: 30000 });
        if (delayMs > 0) await new Promise((resolve) => setTimeout(resolve, delayMs));
        await page.screenshot({ path: path.join(out, String(n).padStart(3, "0") + ".jpg"), type: "jpeg", quality: 80 });
      } catch (e) {
        failures++;
        console.error(`${urls[n]}: ${e.message}`);
      }
    }
    await page.close();
  }
  await Promise.all(Array.from({ length: Number(pagesArg) }, worker));
  await browser.close();
  process.exitCode = failures ? 1 : 0;
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
