#!/usr/bin/env bash
# One headless Chromium process per page, each with a fresh profile, as a script would call it:
#   chromium_per_page.sh OUTDIR URL...   writes OUTDIR/NNN.png for the Nth address.
set -u
out="$1"
shift
n=0
status=0
for url in "$@"; do
    profile="$out/profile-$n"
    mkdir -p "$profile"
    chromium --headless --screenshot="$(printf '%s/%03d.png' "$out" "$n")" --window-size=640,480 \
        --no-sandbox --disable-gpu --disable-quic --no-first-run --disable-background-networking \
        --disable-component-update --disable-sync --user-data-dir="$profile" "$url" >/dev/null 2>&1 || status=1
    n=$((n + 1))
done
exit $status
