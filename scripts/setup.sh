# Shared by ./run and ./test: installs the Debian packages that are missing, then configures and
# builds in build/. Sourced, not run.
set -euo pipefail

SNAPVANE_PACKAGES=(
    build-essential cmake pkg-config
    libgtkmm-3.0-dev libwebkit2gtk-4.1-dev libx11-dev libjpeg62-turbo-dev nlohmann-json3-dev fonts-dejavu-extra
    libwebp-dev libavif-dev # WebP and AVIF thumbnails
    libsoup-3.0-dev prometheus-cpp-dev # the service: its HTTP server and its metrics
    fonts-noto-cjk fonts-noto-color-emoji # pages in Chinese, Japanese and Korean, and emoji in colour
    gstreamer1.0-libav # videos in H.264, the web's most common kind, draw their frames
    libkainjow-mustache-dev # the contact sheet's templates
    googletest libgtest-dev
    xvfb # snapvane --batch starts its own X server when there is no display
)
SNAPVANE_TEST_PACKAGES=(
    xvfb xauth dbus dbus-x11 at-spi2-core libatk-adaptor python3 python3-gi python3-pyatspi
    xdotool x11-utils desktop-file-utils
    dpkg-dev file appstream groff-base # the Debian package, its manual page and catalogue entry
    clang-format # the layout of the sources
    tidy # the contact sheet is valid HTML
    libjpeg-turbo-progs webp libavif-bin # cjpeg, djpeg, dwebp, avifdec: the encoders' oracles
    libgumbo-dev # an HTML parser of its own for the contact sheet's unit tests
    poppler-utils # pdftotext: what a printed contact sheet holds
    python3-yaml # the cluster recipes parse
    slurmctld slurmd slurm-client munge # the batch as a Slurm job array, on a cluster of one
    gstreamer1.0-tools gstreamer1.0-plugins-ugly # videos (VP8, H.264) for the pages of the tests
    nginx-light # the service's instances behind a load balancer
    nodejs # the rest watcher's script run without the engine, over fake parts
)

snapvane_install() {
    local missing=() pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages. Install them with:" >&2
        echo "  sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing: ${missing[*]}"
    # Another install under way (a second ./test, the system's own updates) is waited for.
    apt-get -o DPkg::Lock::Timeout=600 update -qq
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
        --no-install-recommends "${missing[@]}"
}

# Configures build/ and builds the targets named (the program alone: snapvane), or everything.
snapvane_build() {
    local top targets=()
    top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
    if [ $# -gt 0 ]; then targets=(--target "$@"); fi
    cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$top/build" -j "$(nproc)" "${targets[@]}"
}
