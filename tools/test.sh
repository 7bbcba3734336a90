#!/usr/bin/env bash
# Installs the Debian packages the test suites need, when missing, then runs
# the stages named, or every stage in order. Run as root (or with sudo
# available) on Debian.
#
#   bash tools/test.sh [STAGE...]      bash tools/test.sh --help lists the stages
set -euo pipefail
cd "$(dirname "$0")/.."

# What every stage needs (the native suites), then what a stage needs beside it.
packages=(cmake ninja-build g++ git libgtest-dev googletest python3 strace valgrind util-linux hostname dpkg-dev
          groff-base man-db lintian devscripts libclang1-19 python3-clang-19 unicode-data strip-nondeterminism
          busybox socat socklog tshark libglib2.0-0 libivykis0 libjson-c5 libnet1 libpcre3 libwrap0
          libestr0 libfastjson4 liblognorm5
          mandoc bash-completion zsh fish)
windows_packages="mingw-w64 pandoc wine wine64 wixl msitools faketime osslsigncode openssl softhsm2 libengine-pkcs11-openssl"
declare -A stage_packages=(
    [pristine]="mmdebstrap"
    [hostile]="iproute2"
    [fuzz]="clang-19 libclang-rt-19-dev"
    # The browser the package test reads the packages' pages in.
    [windows]="$windows_packages chromium"
    [reproducible]="$windows_packages"
)
# Packages whose files the tests use but which would change the machine if
# installed, unpacked where tests/e2e/harness.py looks, never installed: the log
# receivers the tests run, each a system log daemon, so no test starts or
# configures this machine's logging; and the mdns resolver modules, whose
# installing rewrites /etc/nsswitch.conf. The libraries the receivers need (beyond
# a base system's) are in the list above: from libglib2.0-0 to libwrap0 for
# syslog-ng-core, from libestr0 on for rsyslog.
unpacked=(syslog-ng-core inetutils-syslogd rsyslog libnss-mdns)
# Where they are unpacked, for every stage and the tests it runs.
export QUILLET_UNPACKED=${QUILLET_UNPACKED:-${XDG_CACHE_HOME:-~/.cache}/quillet/unpacked}

# The stages in the order a full run takes them, and what each runs.
stages=(native pristine hostile sanitize fuzz windows reproducible)
declare -A about=(
    [native]="the native build's unit and black-box suites"
    [pristine]="README.md's first command, then the native stage, in a new minimal Debian 12 root (tools/check_pristine.sh)"
    [hostile]="the native suite twice at once, on a machine set up against it, in namespaces of its own (tools/check_hostile.sh)"
    [sanitize]="both native suites again under AddressSanitizer and UndefinedBehaviorSanitizer (g++)"
    [fuzz]="the fuzz targets for a bounded time, and both suites under clang's sanitizers"
    [windows]="the Windows build's suites under Wine, the MSI installed, upgraded and removed, a release signed"
    [reproducible]="two builds of this commit, byte for byte the same (tools/check_reproducible.sh)"
)

usage() {
    echo "Usage: bash tools/test.sh [STAGE...]"
    echo "Installs what the tests need, then runs the stages named, or all of them in this order:"
    local stage
    for stage in "${stages[@]}"; do
        printf '  %-14s%s\n' "$stage" "${about[$stage]}"
    done
    echo "QUILLET_TIMEOUT_SCALE=N in the environment multiplies every test's time-out, for a slow machine."
}

# Runs a command as root: itself when this is root, through sudo otherwise.
as_root() {
    if [ "$(id -u)" -ne 0 ]; then
        sudo "$@"
    else
        "$@"
    fi
}

# Installs what the stages named need: the packages of every stage, and their own.
install_packages() {
    local missing=() package stage stage_own wanted=("${packages[@]}")
    for stage in "$@"; do
        read -ra stage_own <<<"${stage_packages[$stage]:-}"
        wanted+=("${stage_own[@]}")
    done
    for package in "${wanted[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$package")
        fi
    done
    if ((${#missing[@]})); then
        echo "Installing: ${missing[*]}"
        as_root apt-get update -qq
        DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

unpack_packages() {
    # ~, not $HOME: without HOME, the user's home from the password database, as the tests find it.
    local root=$QUILLET_UNPACKED package version scratch
    for package in "${unpacked[@]}"; do
        version=$(apt-cache policy "$package" | awk '/Candidate:/ {print $2}')
        if [ -z "$version" ] || [ "$version" = "(none)" ]; then
            as_root apt-get update -qq
            version=$(apt-cache policy "$package" | awk '/Candidate:/ {print $2}')
        fi
        if [ "$(cat "$root/$package/.version" 2>/dev/null)" = "$version" ]; then continue; fi
        echo "Unpacking: $package $version"
        scratch=$(mktemp -d)
        (cd "$scratch" && apt-get download -qq "$package=$version")
        rm -rf "${root:?}/$package"
        mkdir -p "$root/$package"
        dpkg-deb -x "$scratch"/*.deb "$root/$package"
        echo "$version" >"$root/$package/.version"
        rm -rf "$scratch"
    done
}

# Configures, builds and tests one preset.
suite() {
    cmake --preset "$1"
    cmake --build --preset "$1"
    ctest --preset "$1"
}

stage_native() { suite native; }
stage_sanitize() { suite sanitize; }
stage_fuzz() { suite fuzz; }

stage_windows() {
    cmake --preset windows
    cmake --build --preset windows
    # A private Wine prefix, and one wineserver kept running so each run starts quickly.
    wine_home=$(mktemp -d)
    export WINEPREFIX="$wine_home/prefix" WINEDEBUG=-all
    mkdir -p "$WINEPREFIX"
    trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$wine_home"' EXIT
    wineserver -p # before anything else starts a short-lived one
    # The prefix's services start here: without address randomisation where the kernel allows it,
    # as the build runs Wine (cmake/mingw-w64-x86_64.cmake says why).
    local fixed_layout=()
    if setarch --addr-no-randomize true 2>/dev/null; then fixed_layout=(setarch --addr-no-randomize); fi
    "${fixed_layout[@]}" wineboot --init >/dev/null 2>&1
    ctest --preset windows
}

stage_reproducible() { bash tools/check_reproducible.sh; }
stage_pristine() { bash tools/check_pristine.sh; }
stage_hostile() { bash tools/check_hostile.sh; }

is_stage() {
    local stage
    for stage in "${stages[@]}"; do
        if [ "$stage" = "$1" ]; then return 0; fi
    done
    return 1
}

for argument in "$@"; do
    case "$argument" in
        -h | --help)
            usage
            exit 0
            ;;
    esac
    if ! is_stage "$argument"; then
        echo "tools/test.sh: no stage \"$argument\"" >&2
        usage >&2
        exit 2
    fi
done
chosen=("$@")
if ((${#chosen[@]} == 0)); then chosen=("${stages[@]}"); fi

install_packages "${chosen[@]}"
unpack_packages
# A black-box case skipped for a missing tool fails here instead of passing quietly.
export QUILLET_STRICT=1
for stage in "${chosen[@]}"; do
    echo "== $stage: ${about[$stage]} =="
    started=$SECONDS
    # A subshell each, so that a stage's environment and clean-up end with it.
    (stage_"$stage")
    echo "== $stage passed in $(((SECONDS - started) / 60)) min $(((SECONDS - started) % 60)) s =="
done
