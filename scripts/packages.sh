# Debian packages the build and the tests need, and an idempotent installer for them.
build_packages=(
    cmake ninja-build g++ pkg-config mold
    libicu-dev nlohmann-json3-dev libfmt-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libsqlite3-dev libsecret-1-dev libpulse-dev libsamplerate0-dev
    libpocketsphinx-dev libsphinxbase-dev pocketsphinx-en-us
    libwebrtc-audio-processing-dev
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev qcoro-qt6-dev libgl-dev
    libxcb1-dev
    tzdata
)
# What `scripts/run --screenshot` and the start-up benchmark use: a virtual display and a grab;
# the call benchmarks add a private sound server and, for bench/app/call_quality.sh, two
# synthetic voices and the lengths of what they say.
run_packages=(
    xvfb xauth imagemagick xdotool
    trayer x11-utils
    pulseaudio pulseaudio-utils flite sox
)
# llvm gives the sanitizers of the clang test build their symbolizer, so a report names functions
# and the leak suppressions can match them.
test_packages=(
    clang libclang-rt-14-dev llvm clang-format
    gnome-keyring dbus-daemon
    xvfb xauth x11-utils
    pocketsphinx-testdata
    pulseaudio pulseaudio-utils
    openssl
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

# The model-pack runtime: libvosk.so from the npm package vosk@0.3.39, its tarball taken from the
# npm registry by exact version and its integrity checked; nothing in it is run. Only the Linux
# library is kept, with its Apache-2.0 notice, in the given folder (outside the repository).
vosk_version="0.3.39"
vosk_integrity="sha512-/pWD6KLLxV/0Pu/ZfovNWadFC6q01hyvzY5DTEQY5r/6QlQMg60FaY1bjK0qcWN42roNOOnRrBxtAOqk7/OGkw=="

fetch_vosk_runtime() {
    local target="$1"
    if [ -f "$target/libvosk.so" ]; then
        return 0
    fi
    command -v curl >/dev/null || install_packages curl
    command -v openssl >/dev/null || install_packages openssl
    # The machine's own registry when it has npm set up for one (a mirror), else the public one.
    local registry="https://registry.npmjs.org/"
    if command -v npm >/dev/null; then
        registry=$(npm config get registry 2>/dev/null || echo "$registry")
    fi
    local work
    work=$(mktemp -d)
    # curl's own error (an unreachable registry, a certificate the machine does not trust) is the
    # reason the runtime could not be had, so it is shown.
    if ! curl --fail --silent --show-error --proto =https --max-time 300 \
        --output "$work/vosk-$vosk_version.tgz" "${registry%/}/vosk/-/vosk-$vosk_version.tgz"; then
        echo "could not fetch vosk@$vosk_version from ${registry%/}" >&2
        rm -rf "$work"
        return 1
    fi
    local integrity
    integrity="sha512-$(openssl dgst -sha512 -binary "$work/vosk-$vosk_version.tgz" | base64 -w0)"
    if [ "$integrity" != "$vosk_integrity" ]; then
        echo "vosk@$vosk_version does not match its integrity hash" >&2
        rm -rf "$work"
        return 1
    fi
    tar -xzf "$work/vosk-$vosk_version.tgz" -C "$work" package/lib/linux-x86_64/libvosk.so \
        package/package.json
    mkdir -p "$target"
    install -m 0755 "$work/package/lib/linux-x86_64/libvosk.so" "$target/libvosk.so"
    printf 'libvosk.so from vosk@%s, Apache License 2.0 (https://www.apache.org/licenses/LICENSE-2.0)\n' \
        "$vosk_version" >"$target/NOTICE"
    rm -rf "$work"
}
