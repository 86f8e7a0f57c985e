# Shared by the play and test scripts: the packages the project needs, installed only
# when missing, and an incremental CMake build.

# Root runs apt-get itself; anyone else through sudo.
as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs the named Debian packages that are not installed yet.
ensure_packages() {
    local missing=()
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}" >&2
    as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
}

# libvpx-dev, libopus-dev, nasm and dpkg-dev (for dpkg-source): the video module's own
# FFmpeg, built from Debian's source package (scripts/video_libs.sh).
BUILD_PACKAGES=(g++ cmake make pkg-config libsdl2-dev libpng-dev libx11-dev
                libavcodec-dev libavformat-dev libavutil-dev zlib1g-dev
                libvpx-dev libopus-dev nasm dpkg-dev
                libcpp-httplib-dev nlohmann-json3-dev libsqlite3-dev libpq-dev)
# scripts/package.sh: the Debian package and its checks.
PACKAGE_PACKAGES=(dpkg-dev file lintian)
# The Windows build (tests/builds, scripts/package.sh --windows): Debian's mingw-w64, wine
# to run it, NSIS for its installer and zip for its zip, dpkg-source for the libraries'
# Debian sources and nasm for libvpx's SIMD (scripts/mingw_libs.sh).
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix wine wine64 nsis libz-mingw-w64-dev dpkg-dev zip nasm)
# clang, the AArch64 cross compiler and qemu-user: the comparisons of builds (tests/builds).
# The window tests run under Xvfb with a window manager; the install tests validate the
# menu entry, the metainfo, the manual page and the recordings' file type, and build and
# check the package. The score server's tests start a PostgreSQL 15 of their own.
TEST_PACKAGES=(libgtest-dev libbenchmark-dev xvfb xdotool x11-apps clang g++-aarch64-linux-gnu
               qemu-user x11-xserver-utils x11-utils libxfixes-dev openbox desktop-file-utils appstream man-db
               clang-format shared-mime-info libglib2.0-bin postgresql-15
               "${PACKAGE_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}")
FUZZ_PACKAGES=(clang libclang-rt-14-dev)
# The web build, and what its tests drive it with: the browser, and npm for Playwright;
# TypeScript checks the page's scripts. terser minifies the scripts the page serves.
WEB_PACKAGES=(emscripten nodejs node-terser)
WEB_TEST_PACKAGES=(chromium node-typescript)
PLAYWRIGHT_VERSION=1.65.1

# build_preset NAME [cmake options...]: configures the preset of CMakePresets.json (each
# time, so that changed options reach an existing build; CMake redoes only what they
# touch), then rebuilds only what changed, in build/NAME.
build_preset() {
    local preset=$1
    shift
    (cd "$ROOT" && cmake --preset "$preset" "$@" >/dev/null && cmake --build --preset "$preset" -j "$(nproc)")
}

# build_web: the static web folder build/web/ (the page, its script and module, and the
# program for node, rovenda-headless.js), built by Debian's emscripten in build/emscripten.
build_web() {
    ensure_packages "${WEB_PACKAGES[@]}"
    # Debian's emscripten finds its node modules only there.
    export NODE_PATH=/usr/share/nodejs
    emcmake cmake -S "$ROOT" -B "$ROOT/build/emscripten" -DCMAKE_BUILD_TYPE=Release \
        -DROVENDA_WINDOW=OFF -DROVENDA_TESTS=OFF -DROVENDA_PNG=OFF -DROVENDA_WERROR=ON \
        -DROVENDA_WEB_DIR="$ROOT/build/web" >/dev/null
    cmake --build "$ROOT/build/emscripten" -j "$(nproc)"
}

# ensure_playwright: playwright-core from npm into build/node/ (never committed), for the
# page's tests; they drive Debian's chromium with it.
ensure_playwright() {
    local dir="$ROOT/build/node"
    [ -f "$dir/node_modules/playwright-core/package.json" ] &&
        grep -q "\"version\": \"$PLAYWRIGHT_VERSION\"" "$dir/node_modules/playwright-core/package.json" &&
        return 0
    command -v npm >/dev/null || ensure_packages npm
    mkdir -p "$dir"
    npm install --prefix "$dir" --no-audit --no-fund --no-save "playwright-core@$PLAYWRIGHT_VERSION" >&2
}
