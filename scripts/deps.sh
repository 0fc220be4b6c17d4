# shellcheck shell=bash
# Sourced by the scripts: makes sure the Debian packages the project needs are
# installed. As root it installs what is missing with apt-get; otherwise it
# prints the command to run and stops.

VELMORA_PACKAGES=(
    g++ cmake ninja-build pkg-config
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    qt6-base-dev qt6-base-dev-tools libgl-dev
    libcli11-dev nlohmann-json3-dev
    iproute2 nftables xvfb xauth xdotool time libxcb1-dev libxcb-xtest0-dev
    clang libclang-rt-14-dev
    libnftables-dev nftables
    libsystemd-dev prometheus-node-exporter prometheus
    dpkg-dev file lintian help2man man-db librsvg2-bin desktop-file-utils appstream bash-completion
    libcap2-bin
    chromium poppler-utils
    g++-mingw-w64-x86-64-posix wine wine64 nsis
    clang-format shellcheck clang-tidy
)

# What scripts/lint needs (it runs before the rest is installed): its checkers, and
# for clang-tidy's compile database a configured build folder (clang, CMake, Ninja
# and the libraries that configuring finds; no simulator or benchmarks).
VELMORA_LINT_PACKAGES=(
    clang-format shellcheck clang-tidy
    clang cmake ninja-build pkg-config
    libgtest-dev libgmock-dev qt6-base-dev libgl-dev
    libcli11-dev nlohmann-json3-dev libnftables-dev libsystemd-dev
)

velmora_deps() {
    velmora_need "${VELMORA_PACKAGES[@]}"
}

velmora_lint_deps() {
    velmora_need "${VELMORA_LINT_PACKAGES[@]}"
}

# Makes sure the packages named are installed.
velmora_need() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages: ${missing[*]}" >&2
        echo "Install them with:" >&2
        echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q || { echo "apt-get update failed" >&2; exit 1; }
    apt-get install -y -q --no-install-recommends "${missing[@]}" || { echo "apt-get install failed" >&2; exit 1; }
}

# Configures (the default preset of CMakePresets.json) and builds the main build
# directory.
velmora_build() {
    local top="$1"
    local werror=OFF
    [ -n "${CI:-}" ] && werror=ON
    cmake -S "$top" --preset default -DVELMORA_WERROR=$werror >/dev/null || exit 1
    cmake --build "$top/build" || exit 1
}
