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

BUILD_PACKAGES=(g++ cmake make pkg-config libsdl2-dev libpng-dev)
# clang, the AArch64 cross compiler and qemu-user: the comparisons of builds (tests/builds).
TEST_PACKAGES=(libgtest-dev libbenchmark-dev xvfb xdotool x11-apps clang g++-aarch64-linux-gnu qemu-user)
FUZZ_PACKAGES=(clang libclang-rt-14-dev)

# build_preset NAME [cmake options...]: configures the preset of CMakePresets.json (each
# time, so that changed options reach an existing build; CMake redoes only what they
# touch), then rebuilds only what changed, in build/NAME.
build_preset() {
    local preset=$1
    shift
    (cd "$ROOT" && cmake --preset "$preset" "$@" >/dev/null && cmake --build --preset "$preset" -j "$(nproc)")
}
