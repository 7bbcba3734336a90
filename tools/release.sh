#!/usr/bin/env bash
# Builds every release artifact of this source tree into one folder, with their
# SHA256SUMS: the stripped native quillet, quillet.exe, the .deb, the ZIP, the
# MSI, the MSI's product code (quillet-VERSION-x64-productcode.txt, also printed:
# what `msiexec /x {ProductCode}` and inventory tools name it by) and LICENSE
# (the manifests' LicenseUrl). Two runs on the same commit give the same
# checksums, wherever and whenever they run, so anyone can check a download
# against a build of their own.
#
#   QUILLET_PACKAGE_MAINTAINER="Name <address>" QUILLET_HOMEPAGE=https://... \
#       bash tools/release.sh [OUTPUT_DIR]   (default: build-release/dist)
#
# It ends by saying whether quillet.exe and the MSI are signed and time-stamped,
# whether the manifests were written, and which files to publish: SHA256SUMS and
# the files it lists (not the manifests' folders, nor the folder's own list).
#
# Relative paths (OUTPUT_DIR, the key and password files, ...) are taken from
# the folder the script is run in.
#
# The maintainer is written into the .deb, so a rebuilder who checks a .deb
# names the maintainer that package names (dpkg-deb -f quillet_*.deb Maintainer).
# The homepage, which every package and manifest links to, is the release's
# too: the .deb's Homepage, the MSI's links in Installed apps, winget's
# PublisherUrl and PackageUrl, and Scoop's homepage. A release without one
# stops before anything is built.
#
# OUTPUT_DIR is made anew. An existing folder is only used when it is empty or
# holds exactly what an earlier run of this script wrote there (its list is in
# OUTPUT_DIR/.quillet-release); anything else is refused and left alone.
#
# Signing (Authenticode, with osslsigncode): quillet.exe is signed first, so the
# ZIP and the MSI carry the signed program, then the MSI.
#   QUILLET_SIGN_KEY            a PKCS#12 file, or a PKCS#11 URI (pkcs11:...) of a key on a token or HSM
#   QUILLET_SIGN_PASSWORD_FILE  a file holding the PKCS#12 password or the token's PIN (never on a command line)
#   QUILLET_SIGN_PKCS11_MODULE  with a pkcs11: key, the token's PKCS#11 module (.so)
#   QUILLET_SIGN_CERT           with a pkcs11: key, the certificate (and chain), PEM or DER
#   QUILLET_SIGN_PKCS11_ENGINE  optional: the OpenSSL engine to load the module with (default: "pkcs11")
#   QUILLET_TIMESTAMP_URL       an RFC 3161 time-stamp server; every signature is then time-stamped
# Without QUILLET_SIGN_KEY the release is unsigned. Whatever fails, OUTPUT_DIR is
# left as it was: everything is made in a staging folder and moved there at the end.
#
#   QUILLET_SIGNED_EXE          instead of signing: a signed quillet.exe (say, from a download) whose
#                               program, its signature removed, is this build's; the ZIP and MSI are
#                               made around it, as the signed release made them (the MSI unsigned)
#
# Package managers: with QUILLET_RELEASE_URL (the folder the files are published
# in), the winget manifests go into OUTPUT_DIR/winget/manifests/q/quillet/quillet/VERSION/
# and the Scoop manifest into OUTPUT_DIR/bucket/ (tools/release_manifests.py), as
# winget-pkgs and a Scoop bucket hold them. What they say of the package comes
# from the build's product facts (CMakeLists.txt).
#
#   QUILLET_RELEASE_WORK        where the builds go (default: build-release in the source tree)
#   QUILLET_OSSLSIGNCODE        the osslsigncode to run (default: the one on PATH)
#
# Needs: cmake ninja-build g++ dpkg-dev mingw-w64 wixl msitools faketime strip-nondeterminism
#        python3, and osslsigncode (2.5 or later) to sign
set -euo pipefail
# Paths the caller gives are the caller's: made absolute before moving to the source tree.
absolute() { if [ -n "$1" ]; then realpath -m -- "$1"; fi; }
given_out=$(absolute "${1:-}")
for name in QUILLET_SIGN_PASSWORD_FILE QUILLET_SIGN_PKCS11_MODULE QUILLET_SIGN_CERT QUILLET_SIGNED_EXE \
            QUILLET_RELEASE_WORK ; do
    if [ -n "${!name:-}" ]; then printf -v "$name" '%s' "$(absolute "${!name}")"; fi
done
if [ -n "${QUILLET_SIGN_KEY:-}" ] && [[ $QUILLET_SIGN_KEY != pkcs11:* ]]; then
    QUILLET_SIGN_KEY=$(absolute "$QUILLET_SIGN_KEY")
fi
cd "$(dirname "$0")/.."
# cpack writes the .deb's outer members with the process's umask.
umask 022
source=$PWD
work=$(realpath -m "${QUILLET_RELEASE_WORK:-build-release}")
default_out=$work/dist
out=${given_out:-$default_out}
marker=.quillet-release

fail() {
    echo "tools/release.sh: $*" >&2
    exit 1
}

# What an earlier release wrote into OUTPUT_DIR, or nothing: the check that no
# one else's file is ever removed.
check_output_dir() {
    if [ -e "$out" ] && [ ! -d "$out" ]; then
        fail "$out is not a folder; name a new or empty folder for the release"
    fi
    if [ ! -d "$out" ] || [ -z "$(ls -A -- "$out")" ] || [ "$out" = "$default_out" ]; then
        return 0
    fi
    if [ ! -f "$out/$marker" ]; then
        fail "$out is not empty and was not made by tools/release.sh: refusing to write into it, nothing was changed." \
             "Name a new or empty folder."
    fi
    local unknown
    unknown=$(cd "$out" && LC_ALL=C comm -23 <(find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort) \
                                             <(LC_ALL=C sort "$marker"))
    if [ -n "$unknown" ]; then
        fail "$out holds files that tools/release.sh did not write there: refusing to replace it, nothing was changed:" \
             $'\n'"$unknown"
    fi
}
check_output_dir

# The signing settings, checked before anything is built.
osslsigncode=${QUILLET_OSSLSIGNCODE:-osslsigncode}
sign_key=${QUILLET_SIGN_KEY:-}
password_file=${QUILLET_SIGN_PASSWORD_FILE:-}
timestamp_url=${QUILLET_TIMESTAMP_URL:-}
signed_exe=${QUILLET_SIGNED_EXE:-}
pkcs11=false
if [ -n "$sign_key" ]; then
    [ -z "$signed_exe" ] || fail "QUILLET_SIGN_KEY and QUILLET_SIGNED_EXE exclude each other"
    command -v "$osslsigncode" >/dev/null || fail "signing needs osslsigncode (Debian package osslsigncode): $osslsigncode not found"
    if [[ $sign_key == pkcs11:* ]]; then
        pkcs11=true
        [ -n "${QUILLET_SIGN_PKCS11_MODULE:-}" ] || fail "a pkcs11: QUILLET_SIGN_KEY needs QUILLET_SIGN_PKCS11_MODULE, the token's PKCS#11 module"
        [ -f "$QUILLET_SIGN_PKCS11_MODULE" ] || fail "QUILLET_SIGN_PKCS11_MODULE: no such file: $QUILLET_SIGN_PKCS11_MODULE"
        [ -n "${QUILLET_SIGN_CERT:-}" ] || fail "a pkcs11: QUILLET_SIGN_KEY needs QUILLET_SIGN_CERT, the certificate of the key"
        [ -r "$QUILLET_SIGN_CERT" ] || fail "QUILLET_SIGN_CERT: cannot read $QUILLET_SIGN_CERT"
    else
        [ -r "$sign_key" ] || fail "QUILLET_SIGN_KEY: cannot read the PKCS#12 file $sign_key"
        [ -z "${QUILLET_SIGN_PKCS11_MODULE:-}${QUILLET_SIGN_CERT:-}" ] ||
            fail "QUILLET_SIGN_PKCS11_MODULE and QUILLET_SIGN_CERT go with a pkcs11: key; a PKCS#12 file holds its certificate"
    fi
    if [ -n "$password_file" ] && [ ! -r "$password_file" ]; then
        fail "QUILLET_SIGN_PASSWORD_FILE: cannot read $password_file"
    fi
else
    for name in QUILLET_SIGN_PASSWORD_FILE QUILLET_SIGN_PKCS11_MODULE QUILLET_SIGN_CERT QUILLET_SIGN_PKCS11_ENGINE \
                QUILLET_TIMESTAMP_URL; do
        [ -z "${!name:-}" ] || fail "$name is set but QUILLET_SIGN_KEY is not: set both, or neither"
    done
    if [ -n "$signed_exe" ]; then
        [ -r "$signed_exe" ] || fail "QUILLET_SIGNED_EXE: cannot read $signed_exe"
        command -v "$osslsigncode" >/dev/null || fail "QUILLET_SIGNED_EXE needs osslsigncode (Debian package osslsigncode)"
        signed_exe=$(realpath "$signed_exe")
    fi
fi
release_url=${QUILLET_RELEASE_URL:-}

homepage=${QUILLET_HOMEPAGE:-}
[ -n "$homepage" ] || fail "set QUILLET_HOMEPAGE to quillet's homepage (https://...): the packages and manifests link to it"

# Release builds only, without the tests: nothing in them reaches the artifacts.
maintainer=${QUILLET_PACKAGE_MAINTAINER:?set QUILLET_PACKAGE_MAINTAINER to \"Name <address>\" for the .deb}
cmake -S . -B "$work/native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLET_BUILD_TESTS=OFF \
      -DQUILLET_PACKAGE_MAINTAINER="$maintainer" -DQUILLET_HOMEPAGE="$homepage" >/dev/null
# CMake reads a toolchain file on a build tree's first configuration only; named again, it
# warns that the variable went unused.
toolchain=(-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake)
if grep -qs '^CMAKE_TOOLCHAIN_FILE:' "$work/windows/CMakeCache.txt"; then toolchain=(); fi
cmake -S . -B "$work/windows" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLET_BUILD_TESTS=OFF "${toolchain[@]}" \
      -DQUILLET_HOMEPAGE="$homepage" >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$work/windows/CMakeCache.txt")
product=$work/windows/generated/product.json
if [ -n "$release_url" ]; then
    python3 tools/release_manifests.py --check-url --url "$release_url" --product "$product" \
            --exe - --zip - --msi - --out - || exit 1
fi
cmake --build "$work/native"
cmake --build "$work/windows" --target all msi

rm -rf "$work/stage" "$work/packages" "$work/signed-msi"
mkdir -p "$work"
staging=$(mktemp -d "$work/staging.XXXXXX")
trap 'rm -rf "$staging"' EXIT
mkdir "$staging/dist" "$staging/log"
dist=$staging/dist

# Signs $1 into $2 ($3 names it in messages). Secrets stay in files: the password
# goes by -readpass, and a pin-value in a PKCS#11 URI is never printed.
sign() {
    local args=(sign -h sha256 -n quillet)
    if $pkcs11; then
        args+=(-pkcs11module "$QUILLET_SIGN_PKCS11_MODULE" -certs "$QUILLET_SIGN_CERT" -key "$sign_key")
        if [ -n "${QUILLET_SIGN_PKCS11_ENGINE:-}" ]; then args+=(-pkcs11engine "$QUILLET_SIGN_PKCS11_ENGINE"); fi
    else
        args+=(-pkcs12 "$sign_key")
    fi
    if [ -n "$password_file" ]; then args+=(-readpass "$password_file"); fi
    if [ -n "$timestamp_url" ]; then args+=(-ts "$timestamp_url"); fi
    # An MSI's signature also covers its metadata (MsiDigitalSignatureEx), which
    # Windows Installer checks when the MSI is started.
    if [[ $1 == *.msi ]]; then args+=(-add-msi-dse); fi
    local log=$staging/log/sign.log
    if "$osslsigncode" "${args[@]}" -in "$1" -out "$2" </dev/null >"$log" 2>&1 && [ -s "$2" ]; then
        return 0
    fi
    local why="the key did not load or could not sign"
    if grep -qi 'wrong password\|mac verify failure' "$log"; then
        why="the password in QUILLET_SIGN_PASSWORD_FILE does not open $sign_key"
    elif grep -qi 'PIN incorrect\|PIN_INCORRECT\|Login failed' "$log"; then
        why="the token refused the PIN (from QUILLET_SIGN_PASSWORD_FILE, or the key's URI)"
    elif grep -qi 'timestamp\|CURL failure\|HTTP' "$log"; then
        why="the time-stamp server $timestamp_url gave no time stamp"
    elif grep -qi 'not found at\|Failed to load private key\|Failed to read key' "$log"; then
        why="the key did not load from QUILLET_SIGN_KEY"
    fi
    echo "tools/release.sh: signing $3 failed: $why. Nothing was written to $out. osslsigncode said:" >&2
    sed -E 's/(pin-value=)[^;?&]*/\1(hidden)/gI; s/^/    /' "$log" >&2
    exit 1
}

# Checks that $1 is this build's quillet.exe ($2) with a signature added and nothing else changed.
same_program() {
    local stripped=$staging/log/stripped.exe
    rm -f "$stripped"
    "$osslsigncode" remove-signature -in "$1" -out "$stripped" >/dev/null 2>"$staging/log/remove.log" ||
        fail "$1: osslsigncode cannot remove its signature: $(cat "$staging/log/remove.log")"
    cmp -s "$stripped" "$2"
}

built_exe=$work/windows/quillet.exe
program=$built_exe
if [ -n "$sign_key" ]; then
    sign "$built_exe" "$dist/quillet.exe" quillet.exe
    same_program "$dist/quillet.exe" "$built_exe" ||
        fail "signing changed more of quillet.exe than its signature: osslsigncode remove-signature does not give the build's program back"
    program=$dist/quillet.exe
elif [ -n "$signed_exe" ]; then
    same_program "$signed_exe" "$built_exe" ||
        fail "$signed_exe, its signature removed, is not this build's quillet.exe: it was not built from this commit"
    cp "$signed_exe" "$dist/quillet.exe"
    program=$dist/quillet.exe
else
    echo "QUILLET_SIGN_KEY is not set: quillet.exe and the MSI are not signed."
    cp "$built_exe" "$dist/quillet.exe"
fi

cmake --install "$work/native" --strip --prefix "$work/stage" >/dev/null
cpack --config "$work/native/CPackConfig.cmake" -B "$work/packages" >/dev/null
# The ZIP carries the program just chosen (the signed one when signing).
cpack --config "$work/windows/CPackConfig.cmake" -B "$work/packages" -D "CPACK_QUILLET_PROGRAM=$program" >/dev/null
cp "$work/stage/bin/quillet" "$work"/packages/*.deb "$work"/packages/*.zip "$dist/"
msi_name=quillet-$version-x64.msi
if [ "$program" = "$built_exe" ]; then
    cp "$work/windows/$msi_name" "$dist/"
else
    # The MSI made again around the chosen program, by the msi target's own script and settings.
    cmake "-DSETTINGS=$work/windows/msi_settings.cmake" "-DWORK_DIR=$work/signed-msi/work" \
          "-DPROGRAM=$program" \
          "-DOUTPUT=$work/signed-msi/$msi_name" -P cmake/build_msi.cmake >/dev/null
    if [ -n "$sign_key" ]; then
        sign "$work/signed-msi/$msi_name" "$dist/$msi_name" "$msi_name"
    else
        cp "$work/signed-msi/$msi_name" "$dist/"
    fi
fi

# The product code, which uninstalling by code and inventory tools name the MSI by.
product_code=$(msiinfo export "$dist/$msi_name" Property | sed -n 's/^ProductCode\t\({[0-9A-F-]*}\)\r\?$/\1/p')
[ -n "$product_code" ] || fail "$msi_name has no ProductCode in its Property table"
printf '%s\r\n' "$product_code" > "$dist/quillet-$version-x64-productcode.txt"
echo "$msi_name: ProductCode $product_code"
cp LICENSE "$dist/"

if [ -n "$release_url" ]; then
    python3 tools/release_manifests.py --url "$release_url" --product "$product" \
            --exe "$dist/quillet.exe" --zip "$dist/quillet-$version-windows-x86_64.zip" --msi "$dist/$msi_name" \
            --msiinfo "$(command -v msiinfo || echo msiinfo)" --out "$dist" || exit 1
else
    echo "QUILLET_RELEASE_URL is not set: no winget or Scoop manifests."
fi
(cd "$dist" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort | xargs sha256sum -- > SHA256SUMS)
# The list names itself once: the redirection has made it before find runs, so find leaves it out.
(cd "$dist" && { find . -mindepth 1 ! -path "./$marker" -printf '%P\n'; echo "$marker"; } | LC_ALL=C sort > "$marker")

# Everything is made: now, and only now, the output folder gets it.
check_output_dir
if [ -d "$out" ] && [ -f "$out/$marker" ]; then
    (cd "$out" && xargs -d '\n' rm -rf -- < "$marker")
elif [ "$out" = "$default_out" ]; then
    rm -rf "$out"
fi
mkdir -p "$out"
mv -- "$dist"/* "$dist/$marker" "$out/"

# What the release checklist has the release manager read before publishing.
echo
echo "quillet $version, in $out:"
if [ -n "$sign_key" ]; then
    echo "  signed:       yes: quillet.exe and $msi_name"
    if [ -n "$timestamp_url" ]; then
        echo "  time-stamped: yes: by $timestamp_url"
    else
        echo "  time-stamped: no: QUILLET_TIMESTAMP_URL is not set"
    fi
elif [ -n "$signed_exe" ]; then
    echo "  signed:       quillet.exe as QUILLET_SIGNED_EXE gave it; $msi_name not signed"
    echo "  time-stamped: quillet.exe as QUILLET_SIGNED_EXE gave it"
else
    echo "  signed:       no: QUILLET_SIGN_KEY is not set"
    echo "  time-stamped: no: not signed"
fi
if [ -n "$release_url" ]; then
    echo "  manifests:    winget/manifests/q/quillet/quillet/$version/ and bucket/quillet.json"
    echo "  publish at $release_url: SHA256SUMS and the files it lists"
else
    echo "  manifests:    none: QUILLET_RELEASE_URL is not set"
    echo "  publish: SHA256SUMS and the files it lists"
fi
sed 's/^[0-9a-f]*  /    /; 1i\    SHA256SUMS' "$out/SHA256SUMS"
