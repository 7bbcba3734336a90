#!/usr/bin/env bash
# Builds the checked-out commit twice, as two rebuilders would: two clones at
# different paths, one after the other, with different time zones, umasks and
# locales. Every artifact must come out byte for byte the same (tools/release.sh
# lists them); the first build's packages and SHA256SUMS are left in
# build-release/dist.
set -euo pipefail
cd "$(dirname "$0")/.."
commit=$(git rev-parse HEAD)
# Test values unless the caller names the real maintainer and homepage: both builds use the same.
export QUILLET_PACKAGE_MAINTAINER=${QUILLET_PACKAGE_MAINTAINER:-"Reproducibility Check <check@quillet.invalid>"}
export QUILLET_HOMEPAGE=${QUILLET_HOMEPAGE:-"https://reproducibility-check.quillet.invalid/"}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

build() { # clone directory, umask, then the environment to build in
    local clone=$1 mask=$2
    shift 2
    git clone --quiet --no-checkout . "$clone"
    git -C "$clone" checkout --quiet --detach "$commit"
    if ! (cd "$clone" && umask "$mask" && env "$@" bash tools/release.sh) >"$clone.log" 2>&1; then
        cat "$clone.log"
        exit 1
    fi
}
build "$work/a/quillet" 022 TZ=UTC LC_ALL=C.UTF-8
build "$work/second/build/of/quillet" 077 TZ=XYZ-9 LC_ALL=C

first=$work/a/quillet/build-release/dist
second=$work/second/build/of/quillet/build-release/dist
if ! diff -u "$first/SHA256SUMS" "$second/SHA256SUMS"; then
    echo "Two builds of $commit differ (first, then second checksums above)."
    exit 1
fi
rm -rf build-release/dist
mkdir -p build-release
cp -r "$first" build-release/dist
echo "Two builds of $commit give the same bytes:"
cat build-release/dist/SHA256SUMS
