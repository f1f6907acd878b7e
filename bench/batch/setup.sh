#!/usr/bin/env bash
# Installs what the batch benchmark needs and the test set-up does not: Debian's Chromium, Node.js
# with npm, puppeteer-core in a scratch folder, and the bare WebKitGTK loop.
#
#   bench/batch/setup.sh [BUILD_DIR]      (default: build)
#
# Puppeteer-core brings no browser of its own; it drives /usr/bin/chromium.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
top="$(cd "$here/../.." && pwd)"
build="$(realpath -m "${1:-$top/build}")"
npm_dir="$build/bench-npm"
bin_dir="$build/bench-batch"

need=()
command -v chromium >/dev/null || need+=(chromium)
command -v node >/dev/null || need+=(nodejs)
command -v npm >/dev/null || need+=(npm)
command -v xvfb-run >/dev/null || need+=(xvfb xauth)
python3 -c "import numpy" 2>/dev/null || need+=(python3-numpy)
python3 -c "import PIL" 2>/dev/null || need+=(python3-pil)
command -v pkg-config >/dev/null || need+=(pkg-config)
pkg-config --exists webkit2gtk-4.1 2>/dev/null || need+=(libwebkit2gtk-4.1-dev)
if [ ${#need[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages. Install them with:" >&2
        echo "  sudo apt-get install -y ${need[*]}" >&2
        exit 1
    fi
    echo "Installing: ${need[*]}"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

# puppeteer-core and the libraries of the rest benchmark's pages (rest_pages.py) in a folder of
# their own, outside the sources; nothing of it is committed.
mkdir -p "$npm_dir"
if [ ! -f "$npm_dir/node_modules/puppeteer-core/package.json" ] || [ ! -f "$npm_dir/node_modules/vanilla-cookieconsent/package.json" ]; then
    [ -f "$npm_dir/package.json" ] || echo '{"name":"snapvane-bench-npm","private":true}' >"$npm_dir/package.json"
    (cd "$npm_dir" && npm install --no-audit --no-fund --loglevel=error puppeteer-core@24 \
        chart.js@4 aos@2 bootstrap@5 mathjax@3 mermaid@11 \
        react@18 react-dom@18 vue@3 zone.js@0.14 leaflet@1 gsap@3 d3@7 lottie-web@5 swiper@11 \
        vanilla-cookieconsent@3)
fi

# The bare WebKitGTK loop, the floor of the comparison.
mkdir -p "$bin_dir"
if [ ! -x "$bin_dir/bare_loop" ] || [ "$here/bare_loop.c" -nt "$bin_dir/bare_loop" ]; then
    # shellcheck disable=SC2046
    cc -O2 -Wall -Wextra -o "$bin_dir/bare_loop" "$here/bare_loop.c" $(pkg-config --cflags --libs webkit2gtk-4.1)
fi

echo "chromium: $(chromium --version 2>/dev/null)"
echo "node: $(node --version), puppeteer-core: $(node -p "require('$npm_dir/node_modules/puppeteer-core/package.json').version")"
echo "bare loop: $bin_dir/bare_loop"
