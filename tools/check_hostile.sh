#!/usr/bin/env bash
# Runs the native suite twice at once, in this checkout's build/ and in a clone
# of the checked-out commit at a path with a blank in it, on a machine that is
# not the clean one the tests were written on. nsswitch.conf's hosts line asks
# the mdns module (unpacked by tools/test.sh, laid where installing puts it)
# before DNS; /etc/hosts names 127.0.0.1 loghost first; /var/log/quillet.log and
# /var/log/syslog are full of lines like the tests' own; rsyslog is set up as
# docs/receivers.md says, its main file edited; the kernel writes to its log all
# the while; something already listens on 127.0.0.1:514; seven of every eight
# ephemeral ports are taken; the host name has dots. Each suite runs on a Tokyo
# clock, with LANG=C, umask 027 and POSIXLY_CORRECT; one with NO_COLOR, TERM=dumb
# and no HOME, the other with CLICOLOR_FORCE, a read-only HOME and a temporary
# folder whose path holds blanks. All of it is made in namespaces of the stage's
# own (mounts, network, host name, processes): the machine is left as it was,
# and every process started here ends with them.
#
#   bash tools/test.sh hostile         (as root: it mounts in a namespace of its own)
set -euo pipefail
cd "$(dirname "$0")/.."
source=$(pwd)
commit=$(git rev-parse HEAD)
unpacked=${QUILLET_UNPACKED:?"is set by tools/test.sh, which unpacks libnss-mdns there: run bash tools/test.sh hostile"}
mdns_modules=$unpacked/libnss-mdns/lib/x86_64-linux-gnu
if [ ! -e "$mdns_modules/libnss_mdns4_minimal.so.2" ]; then
    echo "tools/check_hostile.sh: no mdns module in $mdns_modules: tools/test.sh unpacks libnss-mdns there" >&2
    exit 1
fi

host_name=build-7.ci.quillet.test
hosts_line='hosts:          files mdns4_minimal [NOTFOUND=return] dns'
# The namespace's ephemeral ports: this range, seven of every eight held.
first_port=40000
ports=1024

# --- In the namespaces ----------------------------------------------------------------------------

# Lines as a machine's logs hold them: the kernel's, and ones shaped like what the tests send and look for.
log_lines() {
    local i
    for ((i = 0; i < 2000; i++)); do
        printf 'Dec 17 21:%02d:%02d web01 kernel: [ %d.%06d] vmunix: lo: entered promiscuous mode\n' \
            $((i / 60 % 60)) $((i % 60)) "$i" "$i"
        printf '2026-12-17T12:02:13+00:00 web01 backup: job finished\n'
        printf '2026-12-17T12:02:14+00:00 web01  job finished\n'
        printf '2026-12-17T12:02:15+00:00 web01 app/worker: hi\n'
        printf '2026-12-17T12:02:16+00:00 web01 probe: ready\n'
    done
}

# docs/receivers.md's rsyslog snippet, read as the tests read it.
rsyslog_snippet() {
    PYTHONPATH=$source/tests/e2e python3 -B -c 'import guides; print(guides.snippet("receivers.md", "rsyslog"), end="")'
}

# /etc as a Debian desktop running rsyslog has it: a copy on the tmpfs, bound over the machine's. Not an
# overlay: the tests lay overlays of their own on /etc, two deep, and the kernel stacks no more than two.
hostile_etc() { # the tmpfs
    local copy=$1/etc
    cp -a /etc "$copy"
    sed -i "s/^hosts:.*/$hosts_line/" "$copy/nsswitch.conf"
    printf '127.0.0.1\tloghost.quillet.test loghost localhost\n::1\tlocalhost ip6-localhost ip6-loopback\n' \
        >"$copy/hosts"
    mkdir -p "$copy/rsyslog.d"
    rsyslog_snippet >"$copy/rsyslog.d/quillet.conf"
    printf '\n# Added by the administrator.\n*.* /var/log/everything.log\n' >>"$copy/rsyslog.conf"
    mount --bind "$copy" /etc
}

# /var with full logs: an overlay whose writes land on the tmpfs, never on the machine's disk. All of /var,
# not /var/log alone, so that an overlay a test lays on /var shows these logs too.
hostile_var() { # the tmpfs
    local layer=$1/var
    mkdir -p "$layer/upper/log" "$layer/work"
    log_lines >"$layer/upper/log/quillet.log"
    log_lines >"$layer/upper/log/syslog"
    mount -t overlay -o "lowerdir=/var,upperdir=$layer/upper,workdir=$layer/work" overlay /var
}

# The mdns modules where the C library looks for them, as installing libnss-mdns puts them.
mdns_libraries() {
    mount -t overlay -o "lowerdir=$mdns_modules:/usr/lib/x86_64-linux-gnu" overlay /usr/lib/x86_64-linux-gnu
}

# The namespace's own loopback, ports and host name: port 514 and the ports held are nobody else's.
hostile_network() {
    ip link set lo up
    echo "$first_port $((first_port + ports - 1))" >/proc/sys/net/ipv4/ip_local_port_range
    hostname "$host_name"
}

# The processes that keep a state up, and what each keeps.
helpers=()
helper_names=()

# Kernel messages, as a busy machine writes them, while the suites run.
start_kernel_messages() {
    (while :; do
        echo '<6>vmunix: lo: entered promiscuous mode' >/dev/kmsg
        echo '<14>backup: job finished' >/dev/kmsg
        sleep 1
    done) &
    helpers+=($!) helper_names+=("the kernel's messages")
}

# A receiver already on the syslog port, as on a machine with a log daemon; a line for each datagram.
start_syslog_port_receiver() { # the file it writes
    python3 -B -c '
import socket, sys
receiver = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
receiver.bind(("127.0.0.1", 514))
with open(sys.argv[1], "a") as caught:
    while True:
        print(len(receiver.recv(1 << 17)), file=caught, flush=True)' "$1" &
    helpers+=($!) helper_names+=("the receiver on 127.0.0.1:514")
}

# Seven of every eight ephemeral ports held, spread as a busy machine's are: a block held whole would
# make the system hand out the one port after it nearly every time.
start_port_holder() { # the file it writes once it holds them
    python3 -B -c '
import socket, sys, time
first, count = int(sys.argv[1]), int(sys.argv[2])
held = []
for port in range(first, first + count):
    if port % 8:
        held.append(socket.socket(socket.AF_INET, socket.SOCK_DGRAM))
        held[-1].bind(("127.0.0.1", port))
open(sys.argv[3], "w").close()
time.sleep(1 << 30)' "$first_port" "$ports" "$1" &
    helpers+=($!) helper_names+=("the port holder")
}

# Until the receiver listens and the ports are held: a minute at most.
wait_until_ready() { # the file the port holder writes
    local tries
    for ((tries = 0; tries < 600; tries++)); do
        if [ -e "$1" ] && grep -q ':0202 ' /proc/net/udp; then return 0; fi
        sleep 0.1
    done
    echo "tools/check_hostile.sh: the receiver on 127.0.0.1:514 or the port holder never started" >&2
    return 1
}

# Fails unless every state is in effect as the suites start.
check_states() { # the read-only home
    local missing=() loaded
    grep -qxF "$hosts_line" /etc/nsswitch.conf || missing+=("nsswitch.conf's hosts line")
    # The C library's own trace: the module loaded for a .local name (which nothing answers here).
    loaded=$(LD_DEBUG=files getent hosts quillet-probe.local 2>&1 || true)
    grep -q 'calling init: .*/libnss_mdns4_minimal\.so\.2' <<<"$loaded" || missing+=("the mdns module")
    [ "$(getent hosts 127.0.0.1 | awk '{print $2}')" = loghost.quillet.test ] || missing+=("/etc/hosts")
    grep -q 'backup: job finished' /var/log/quillet.log || missing+=("/var/log/quillet.log")
    grep -q 'vmunix: lo: entered promiscuous mode' /var/log/syslog || missing+=("/var/log/syslog")
    cmp -s /etc/rsyslog.d/quillet.conf <(rsyslog_snippet) || missing+=("/etc/rsyslog.d/quillet.conf")
    grep -q 'Added by the administrator' /etc/rsyslog.conf || missing+=("/etc/rsyslog.conf")
    grep -q 'vmunix: lo: entered promiscuous mode' <<<"$(dmesg)" || missing+=("the kernel's messages")
    [ "$(hostname)" = "$host_name" ] || missing+=("the host name")
    [ "$(awk 'NR > 1 && $2 ~ /^0100007F:/ { n++ } END { print n }' /proc/net/udp)" -gt $((ports * 7 / 8)) ] ||
        missing+=("the ports held")
    if touch "$1/probe" 2>/dev/null; then missing+=("the read-only home"); fi
    if ((${#missing[@]})); then
        echo "tools/check_hostile.sh: not in effect: ${missing[*]}" >&2
        return 1
    fi
}

# Fails if a helper ended while the suites ran: its state was not there all the time.
check_helpers_ran_throughout() {
    local i
    for i in "${!helpers[@]}"; do
        if ! kill -0 "${helpers[i]}" 2>/dev/null; then
            echo "tools/check_hostile.sh: ${helper_names[i]} ended during the run" >&2
            return 1
        fi
    done
}

stop_helpers() {
    local helper
    for helper in "${helpers[@]}"; do kill "$helper" 2>/dev/null || true; done
}

# The native suite as tools/test.sh runs it, in a shell such a machine gives: a Tokyo clock, LANG=C
# without LC_ALL, umask 027, POSIXLY_CORRECT, and what env(1) is given beside.
hostile_suite() { # checkout, then env(1)'s options and assignments
    local checkout=$1
    shift
    cd "$checkout"
    umask 027
    env -u LC_ALL "$@" TZ=Asia/Tokyo LANG=C POSIXLY_CORRECT=1 QUILLET_STRICT=1 QUILLET_UNPACKED="$unpacked" \
        bash -c 'cmake --preset native && cmake --build --preset native && ctest --preset native'
}

# Both suites at once; a line for each, and the whole log of one that failed.
run_both() { # work folder, clone, read-only home
    local work=$1 clone=$2 home=$3 first=0 second=0
    mkdir -p "$work/temporary files of the second copy"
    (hostile_suite "$source" -u HOME NO_COLOR=1 TERM=dumb) >"$work/first.log" 2>&1 &
    local first_suite=$!
    (hostile_suite "$clone" HOME="$home" TMPDIR="$work/temporary files of the second copy" \
        CLICOLOR_FORCE=1 TERM=xterm-256color) >"$work/second.log" 2>&1 &
    local second_suite=$!
    wait "$first_suite" || first=$?
    wait "$second_suite" || second=$?
    report "this checkout's build/ (NO_COLOR, TERM=dumb, no HOME)" "$first" "$work/first.log"
    report "the clone's build/ (CLICOLOR_FORCE, read-only HOME, TMPDIR with blanks)" "$second" "$work/second.log"
    ((first == 0 && second == 0))
}

report() { # which suite, its status, its log
    if [ "$2" -eq 0 ]; then
        echo "$1: $(grep -E 'tests passed' "$3" | sed 's/\x1b\[[0-9;]*m//g')"
    else
        cat "$3"
        echo "$1: failed (status $2); its log is above"
    fi
}

inside() { # work folder, clone
    local work=$1 layers=$1/layers status=0
    mkdir -p "$layers"
    mount -t tmpfs layers "$layers"
    mkdir "$layers/home"
    mount -t tmpfs -o ro,mode=755 home "$layers/home"
    hostile_etc "$layers"
    hostile_var "$layers"
    mdns_libraries
    hostile_network
    trap stop_helpers EXIT
    start_kernel_messages
    start_syslog_port_receiver "$work/caught-on-514"
    start_port_holder "$work/ports-held"
    wait_until_ready "$work/ports-held"
    check_states "$layers/home"
    run_both "$work" "$2" "$layers/home" || status=$?
    check_helpers_ran_throughout || status=1
    echo "The receiver already on 127.0.0.1:514 caught $(wc -l <"$work/caught-on-514") datagrams."
    return "$status"
}

if [ "${1:-}" = --inside ]; then
    inside "$2" "$3"
    exit
fi

# --- On the machine -------------------------------------------------------------------------------

work=$(mktemp -d)
# Every mount was made in the namespaces, gone by now: this removes files only.
trap 'rm -rf --one-file-system "$work"' EXIT
clone="$work/second copy/quillet"
git clone --quiet --no-checkout . "$clone"
git -C "$clone" checkout --quiet --detach "$commit"

started=$SECONDS
# A process namespace too: when its first process ends, every process left in it ends with it.
unshare --mount --propagation private --net --uts --pid --fork --kill-child --mount-proc \
    bash "$source/tools/check_hostile.sh" --inside "$work" "$clone"
echo "Both native suites passed on the hostile machine, in $((SECONDS - started)) s"
