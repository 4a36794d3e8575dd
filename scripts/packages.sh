# Debian packages the build and the tests need, and an idempotent installer for them.
build_packages=(
    cmake ninja-build g++ pkg-config
    libicu-dev nlohmann-json3-dev libfmt-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libsqlite3-dev libsecret-1-dev libpulse-dev
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev qcoro-qt6-dev libgl-dev
    tzdata
)
# What `scripts/run --screenshot` and the start-up benchmark use: a virtual display and a grab.
run_packages=(
    xvfb xauth imagemagick xdotool
)
test_packages=(
    clang libclang-rt-14-dev
    gnome-keyring dbus-daemon
)
# Only scripts/make-fonts needs these, to turn the npm font packages into the bundled fonts.
font_packages=(
    python3-fonttools python3-brotli
)

install_packages() {
    local missing=()
    local package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then
        sudo="sudo"
    fi
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
}
