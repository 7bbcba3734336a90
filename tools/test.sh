#!/usr/bin/env bash
# Installs the Debian packages the test suites need, when missing, then builds
# and runs every suite. Run as root (or with sudo available) on Debian.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ libgtest-dev googletest python3 strace valgrind rsyslog util-linux hostname dpkg-dev groff-base
          man-db lintian devscripts clang-19 libclang-rt-19-dev mingw-w64 wine wine64
          wixl msitools faketime strip-nondeterminism osslsigncode openssl softhsm2 libengine-pkcs11-openssl)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo=()
    if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# A black-box case skipped for a missing tool fails here instead of passing quietly.
export QUILLET_STRICT=1

# Configures, builds and tests one preset.
suite() {
    echo "== $2 =="
    cmake --preset "$1"
    cmake --build --preset "$1"
    if [ "${3:-}" != "build-only" ]; then ctest --preset "$1"; fi
}

suite native "native build"
suite sanitize "native build under AddressSanitizer and UndefinedBehaviorSanitizer"
suite fuzz "fuzz targets, and the tests again under clang's sanitizers"
suite windows "Windows build, tests under Wine" build-only
# A private Wine prefix, and one wineserver kept running so each run starts quickly.
wine_home=$(mktemp -d)
export WINEPREFIX="$wine_home/prefix" WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$wine_home"' EXIT
wineserver -p # before anything else starts a short-lived one
wineboot --init >/dev/null 2>&1
ctest --preset windows

echo "== two builds of this commit, byte for byte the same =="
bash tools/check_reproducible.sh
