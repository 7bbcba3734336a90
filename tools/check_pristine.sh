#!/usr/bin/env bash
# Proves the README's two commands on a machine that has nothing yet: makes a
# minimal Debian 12 root with mmdebstrap from this machine's apt sources, puts a
# clone of the checked-out commit in it, runs the README's first command there as
# the README writes it, and catches on loopback the message it sends; then runs
# the second command's native stage in the same root, so that the packages
# tools/test.sh installs are shown to be all the native suites need.
#
#   bash tools/check_pristine.sh       (as root: it makes a root and mounts in it)
set -euo pipefail
cd "$(dirname "$0")/.."
commit=$(git rev-parse HEAD)

# The body of the README's fenced block number $1 (1 or 2): the command as a newcomer pastes it.
readme_command() {
    awk -v wanted="$1" '/^ *```/ { fence = !fence; if (fence) count++; next } fence && count == wanted { sub(/^ +/, ""); print }' README.md
}
first=$(readme_command 1)
second=$(readme_command 2)
if [ -z "$first" ] || [ -z "$second" ]; then
    echo "tools/check_pristine.sh: README.md's first two fenced blocks hold no commands" >&2
    exit 1
fi

# This machine's apt sources, as a machine of its network has them.
sources=()
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    if [ -f "$file" ] && grep -q '^[^#[:space:]]' "$file"; then sources+=("$file"); fi
done

# The root lives in memory, in a mount namespace of this script's own: every
# mount, the root's few gigabytes with them, goes when the script ends.
if [ -z "${QUILLET_PRISTINE_NAMESPACE:-}" ]; then
    QUILLET_PRISTINE_NAMESPACE=1 exec unshare --mount --propagation private bash "$PWD/tools/check_pristine.sh" "$@"
fi
work=$(mktemp -d)
mount -t tmpfs -o size=12g pristine "$work"
receiver=
cleanup() {
    if [ -n "$receiver" ]; then kill "$receiver" 2>/dev/null || true; fi
    umount --lazy --recursive "$work" 2>/dev/null || true
    rmdir "$work"
}
trap cleanup EXIT
root=$work/root

echo "Making a minimal Debian 12 root (mmdebstrap --variant=minbase bookworm)"
mmdebstrap --quiet --variant=minbase bookworm "$root" "${sources[@]}"
# What apt needs to reach this network's registry, and the hosts file every real
# machine has (mmdebstrap writes none).
cp -a /etc/apt/apt.conf.d/. "$root/etc/apt/apt.conf.d/"
cat >"$root/etc/hosts" <<EOF
127.0.0.1	localhost
127.0.1.1	$(uname -n)
::1	localhost ip6-localhost ip6-loopback
EOF
# The clone goes where a newcomer who is root would put it: in root's home, as the root's passwd names it.
home=$(awk -F: '$1 == "root" { print $6 }' "$root/etc/passwd")
git clone --quiet --no-checkout . "$root$home/quillet"
git -C "$root$home/quillet" checkout --quiet --detach "$commit"

# The first command sends to localhost's syslog port: catch that datagram.
python3 - "$work/datagram" <<'EOF' &
import socket, sys
with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
    try:
        s.bind(("127.0.0.1", 514))
    except OSError as error:
        sys.exit(f"cannot listen on 127.0.0.1:514 for the README's message ({error}): stop what listens there")
    s.settimeout(3600)
    data, _ = s.recvfrom(1 << 17)
open(sys.argv[1], "wb").write(data)
EOF
receiver=$!

# The mounts a booted machine has, for every command run in the root.
mount --bind "$root" "$root" # a mount point, as unshare -m inside it needs
mount -t proc proc "$root/proc"
mount --rbind /sys "$root/sys"
mount --rbind /dev "$root/dev"
mount -t tmpfs run "$root/run"
mount -t tmpfs -o mode=1777 tmp "$root/tmp"

# Runs a command in the clone, as root in the root, with a login's environment and nothing of this one's.
in_root() {
    chroot "$root" env -i HOME="$home" PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        TERM="${TERM:-dumb}" QUILLET_TIMEOUT_SCALE="${QUILLET_TIMEOUT_SCALE:-}" bash -c "cd ~/quillet && $1"
}

started=$SECONDS
echo "In the root, README command 1: $first"
in_root "$first"
if ! wait "$receiver"; then
    receiver=
    echo "README command 1 ended with status 0, but no message reached 127.0.0.1:514" >&2
    exit 1
fi
receiver=
if ! grep -qaE '^<[0-9]{1,3}>[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [^ ]+ ' "$work/datagram"; then
    echo "README command 1 sent a datagram that is not a BSD syslog line:" >&2
    cat -v "$work/datagram" >&2
    exit 1
fi
echo "README command 1 sent, in $((SECONDS - started)) s: $(cat -v "$work/datagram")"

started=$SECONDS
echo "In the same root, README command 2's native stage: $second native"
in_root "$second native"
echo "README command 2's native stage passed in the root, in $((SECONDS - started)) s"
