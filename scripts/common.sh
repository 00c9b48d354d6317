# Shared by the entry points: installs what is missing and builds. Sourced, not run.
set -euo pipefail

ZENTROVA_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# What building and running need.
ZENTROVA_BUILD_PACKAGES=(
    g++ cmake ninja-build ccache pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev qcoro-qt6-dev
    qt6-declarative-dev qt6-svg-dev qml6-module-qtquick qml6-module-qtquick-controls
    qml6-module-qtquick-templates qml6-module-qtquick-window qml6-module-qtqml-workerscript
    qml6-module-qtquick-dialogs qml6-module-qtquick-layouts qml6-module-qt-labs-folderlistmodel
    dbus-daemon dbus-bin fonts-noto-color-emoji libsecret-1-dev
)
# What the tests and benchmarks need on top.
ZENTROVA_TEST_PACKAGES=(
    libbenchmark-dev clang-format locales xvfb xauth gnome-keyring libsecret-tools clang libclang-rt-dev
    desktop-file-utils appstream lintian dpkg-dev file python3 shellcheck curl
    xfce4-panel xfce4-indicator-plugin ayatana-indicator-application xfconf xdotool imagemagick
    openssh-server openssh-client qt6-declarative-dev-tools libxcb1-dev systemd dunst
    at-spi2-core python3-pyatspi xfce4-power-manager x11-utils prometheus-node-exporter
    prometheus
)
# The real desktops of the end-to-end tray tests (scripts/e2e-desktops.sh only: heavy).
ZENTROVA_DESKTOP_PACKAGES=(
    gnome-shell gnome-shell-extension-appindicator dconf-cli qt6-wayland xwayland
    plasma-workspace plasma-desktop kactivitymanagerd
)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs the named Debian packages that are not installed yet; quiet when all are there.
ensure_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The Polish UTF-8 locale, for the tests that check number formats under a comma locale.
ensure_polish_locale() {
    if locale -a 2>/dev/null | grep -qi '^pl_PL\.utf-\?8$'; then
        return 0
    fi
    as_root sed -i 's/^# *pl_PL.UTF-8 UTF-8/pl_PL.UTF-8 UTF-8/' /etc/locale.gen
    grep -q '^pl_PL.UTF-8 UTF-8' /etc/locale.gen || echo 'pl_PL.UTF-8 UTF-8' | as_root tee -a /etc/locale.gen >/dev/null
    as_root locale-gen >/dev/null
}

# Configures (once) and builds one CMake preset.
build_preset() {
    local preset="$1"
    shift
    cd "$ZENTROVA_ROOT"
    export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
    # Paths inside the checkout hash alike in every clone, so a new clone reuses the cache.
    export CCACHE_BASEDIR="$ZENTROVA_ROOT"
    cmake --preset "$preset" "$@" >/dev/null
    cmake --build --preset "$preset"
}
