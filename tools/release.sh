#!/usr/bin/env bash
# Builds every release artifact of this source tree into one folder, with their
# SHA256SUMS: the stripped native quillet, quillet.exe, the .deb, the ZIP and the
# MSI. Two runs on the same commit give the same checksums, wherever and
# whenever they run, so anyone can check a download against a build of their own.
#
#   QUILLET_PACKAGE_MAINTAINER="Name <address>" bash tools/release.sh [OUTPUT_DIR]
#                                          (default: build-release/dist)
#
# The maintainer is written into the .deb, so a rebuilder who checks a .deb
# names the maintainer that package names (dpkg-deb -f quillet_*.deb Maintainer).
#
# Needs: cmake ninja-build g++ dpkg-dev mingw-w64 wixl msitools faketime strip-nondeterminism
set -euo pipefail
cd "$(dirname "$0")/.."
# cpack writes the .deb's outer members with the process's umask.
umask 022
work=build-release
out=$(realpath -m "${1:-$work/dist}")

# Release builds only, without the tests: nothing in them reaches the artifacts.
maintainer=${QUILLET_PACKAGE_MAINTAINER:?set QUILLET_PACKAGE_MAINTAINER to \"Name <address>\" for the .deb}
cmake -S . -B "$work/native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLET_BUILD_TESTS=OFF \
      -DQUILLET_PACKAGE_MAINTAINER="$maintainer" >/dev/null
cmake --build "$work/native"
cmake -S . -B "$work/windows" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLET_BUILD_TESTS=OFF \
      -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake >/dev/null
cmake --build "$work/windows" --target all msi

rm -rf "$out" "$work/stage" "$work/packages"
mkdir -p "$out"
cmake --install "$work/native" --strip --prefix "$work/stage" >/dev/null
cpack --config "$work/native/CPackConfig.cmake" -B "$work/packages" >/dev/null
cpack --config "$work/windows/CPackConfig.cmake" -B "$work/packages" >/dev/null
cp "$work/stage/bin/quillet" "$work/windows/quillet.exe" "$work"/packages/*.deb "$work"/packages/*.zip \
   "$work"/windows/quillet-*-x64.msi "$out/"
(cd "$out" && LC_ALL=C ls | grep -v '^SHA256SUMS$' | xargs sha256sum -- > SHA256SUMS)
cat "$out/SHA256SUMS"
