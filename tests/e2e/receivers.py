"""What the log receiver tests share: the configurations docs/receivers.md
gives, receivers run in the foreground on a loopback port of their own, and
the lines they write.

The daemons (rsyslog, syslog-ng, inetutils syslogd) are always run from their
Debian packages' files, unpacked by tools/test.sh into UNPACKED
(QUILLET_UNPACKED, or the user's cache folder) and never installed: each is a
system log daemon, and what a machine has installed or configured must not
decide what a test sees.
"""
import os
import re
import secrets
import shlex
import shutil
import signal
import socket
import subprocess
import tempfile
import time

import guides
from harness import RESOLVER_FILES, RUN_BOUND, UNDER_EMULATOR, UNPACKED

# A zone hours away from UTC with no daylight saving time, so that a receiver
# that reads quillet's timestamp as local time shows it at once.
RECEIVER_ZONE = "Asia/Tokyo"
RECEIVER_OFFSET = "+09:00"

# Words unique to this run. Every message a case sends carries MARK and every
# probe PROBE_MARK (neither holds the other), and the tests count only the lines
# that carry them: a line that anything else wrote to the same file never counts.
RUN_TOKEN = secrets.token_hex(8)
MARK = "case-" + RUN_TOKEN
PROBE_MARK = "probe-" + RUN_TOKEN
PROBE = ["-t", "probe", "ready", PROBE_MARK]

# A message that fills most of the largest datagram quillet can send (65,507
# bytes); a Windows command line holds at most 32,767 characters in all. It
# starts with the mark, so that a receiver that keeps only its first bytes
# still writes it.
LARGEST_MESSAGE_WORD = MARK + "x" * ((30000 if UNDER_EMULATOR else 65000) - len(MARK))


# How long a receiver may take to start or to write what it was sent: seconds
# on a busy machine, so a receiver that never does fails within one run's bound
# (the probes it waits for are runs of the program, under Wine for that build).
WAIT_BOUND = RUN_BOUND


# The cases the guide's table names, sent in this order, each with the run's mark as its last word.
CASES = [
    ("tagged", ["-t", "backup", "job", "finished", MARK]),
    ("untagged", ["job", "finished", MARK]),
    ("slash", ["-p", "kern.emerg", "-t", "app/worker", "hi", MARK]),
    ("largest", ["-t", "big", LARGEST_MESSAGE_WORD]),
]
# What follows the line's timestamp for each case.
AFTER_TIMESTAMP = {
    "tagged": f"backup: job finished {MARK}",
    "untagged": f" job finished {MARK}",
    "slash": f"app/worker: hi {MARK}",
    "largest": "big: " + LARGEST_MESSAGE_WORD,
}

# What a receiver that names the sender by its address calls 127.0.0.1: the first name the hosts
# file of its private root (PrivateRoot), the modules' own, gives it.
LOOPBACK_NAME = "localhost"


def unpacked_root(package):
    return os.path.join(UNPACKED, package)


def unpacked_program(package, name):
    """The path of the program NAME in the unpacked PACKAGE, or None when tools/test.sh has not unpacked it."""
    path = os.path.join(unpacked_root(package), "usr", "sbin", name)
    return path if os.path.exists(path) else None


substitute = guides.substitute


def guide_snippet(name):
    """The snippet NAME of docs/receivers.md."""
    return guides.snippet("receivers.md", name)


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def start(command, home, **popen):
    """Starts a receiver with an environment of its own: the zone RECEIVER_ZONE, the C locale with
    UTF-8, umask 022 and `home` (a folder of the test's) as its home, whatever the suite was started with."""
    env = {"PATH": os.environ.get("PATH", os.defpath), "HOME": home, "TZ": RECEIVER_ZONE, "LC_ALL": "C.UTF-8"}
    popen.setdefault("stdout", subprocess.DEVNULL)
    popen.setdefault("stderr", subprocess.DEVNULL)
    os.makedirs(home, exist_ok=True)
    return subprocess.Popen(command, stdin=subprocess.DEVNULL, env=env, umask=0o022, **popen)


def stop(process):
    """Ends a receiver this test started, by its own process."""
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def lines(path):
    """The whole lines of a file a receiver may still be writing: a line counts
    once its end has been written, so a long one is never read cut short."""
    if not os.path.exists(path):
        return []
    with open(path, "rb") as f:
        written = f.read()
    return [line.decode("utf-8", "replace") for line in written.split(b"\n")[:-1]]


def sent_by_the_cases(line):
    """Whether the line is one a case of this run sent (never a probe: PROBE_MARK does not hold MARK)."""
    return MARK in line


def wait_for_lines(path, count, deadline=WAIT_BOUND):
    """The case lines the receiver wrote, once there are `count` of them."""
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        found = [line for line in lines(path) if sent_by_the_cases(line)]
        if len(found) >= count:
            return found
        time.sleep(0.05)
    raise AssertionError(f"{path} holds {lines(path)!r}, expected {count} lines carrying {MARK}")


def wait_until_written(process, send_probe, path, deadline=WAIT_BOUND):
    """UDP gives no handshake: sends a probe until the receiver has written it."""
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        if process.poll() is not None:
            raise AssertionError(f"the receiver exited with status {process.returncode}")
        send_probe()
        time.sleep(0.3)
        if any(PROBE_MARK in line for line in lines(path)):
            return
    raise AssertionError("the receiver never wrote the probe")


def own_line_pattern(daemon):
    """A line the daemon wrote about itself: its name as the tag, with or without a process id or a
    version in brackets, in a file's line or in a line of fields split by "|"."""
    return re.compile(r"(?:^|[ |])%s(?:\[\d+\]| \([^)]*\))?[:|]" % re.escape(daemon))


def udp_sockets(pid):
    """The local addresses ("127.0.0.1:514") of the IPv4 UDP sockets process PID holds, one per socket."""
    inodes = set()
    for descriptor in os.listdir(f"/proc/{pid}/fd"):
        try:
            target = os.readlink(f"/proc/{pid}/fd/{descriptor}")
        except FileNotFoundError:  # closed since the listing
            continue
        if target.startswith("socket:["):
            inodes.add(target[len("socket:["):-1])
    with open(f"/proc/{pid}/net/udp", encoding="ascii") as table:
        rows = [row.split() for row in table.read().splitlines()[1:]]
    return [socket_address(row[1]) for row in rows if row[9] in inodes]


def socket_address(hex_address):
    """"0100007F:0202", as /proc/net/udp writes an address, as "127.0.0.1:514"."""
    address, port = hex_address.split(":")
    return f"{socket.inet_ntoa(bytes.fromhex(address)[::-1])}:{int(port, 16)}"


class PrivateRoot:
    """A machine of the receiver's own, as it sees it in a mount namespace of its own.

    /etc, /var and /run hold only the files of the receiver's package (unpacked by
    tools/test.sh), the few placed here that a daemon looks for (root's account and
    the adm group its files are given, `localhost` for 127.0.0.1, name look-ups in
    those files only, no one logged in, so a message for every user's terminal
    reaches none) and the files a test places where a guide places them; /var/log
    starts empty. /usr is the machine's, for its shared libraries, with the
    package's laid over it. /dev is new, with the null, zero, full and random
    devices only: the receiver makes a /dev/log of its own, and finds no kernel log
    there; /proc/kmsg is an empty file. It runs without the capabilities that read
    the kernel's log and without those that could undo its mounts. Whatever it
    writes lands in this folder (`path`), never in the machine's.
    """

    # Each directory, and whether the machine's own lies under the package's.
    DIRECTORIES = {"/usr": True, "/etc": False, "/var": False, "/run": False}
    FILES = {
        "/etc/passwd": "root:x:0:0:root:/root:/bin/sh\n",
        "/etc/group": "root:x:0:\nadm:x:4:\n",
        "/etc/hosts": RESOLVER_FILES["hosts"],
        "/etc/nsswitch.conf": "passwd: files\ngroup: files\nhosts: files\n",
        "/run/utmp": "",
    }
    # name: (major, minor) of the character devices of the private /dev.
    DEVICES = {"null": (1, 3), "zero": (1, 5), "full": (1, 7), "random": (1, 8), "urandom": (1, 9)}

    def __init__(self, folder, package=None):
        self.folder = folder
        self.package = package
        os.makedirs(os.path.join(folder, "empty"))
        open(self.no_kernel_log(), "w").close()
        os.chmod(self.no_kernel_log(), 0o444)
        self.layers = {}
        for directory, on_the_machine in self.DIRECTORIES.items():
            unpacked = os.path.join(unpacked_root(package), directory[1:]) if package else ""
            self.layers[directory] = (([unpacked] if os.path.isdir(unpacked) else [])
                                      + [directory if on_the_machine else os.path.join(folder, "empty")])
            os.makedirs(self.path(directory))
            os.makedirs(os.path.join(folder, "work", directory[1:]))
        os.makedirs(self.path("/var/log"), exist_ok=True)
        os.symlink("/run", self.path("/var/run"))  # as Debian has it
        for name, text in self.FILES.items():
            self.place(name, text)

    def no_kernel_log(self):
        """The empty file the receiver finds in place of /proc/kmsg."""
        return os.path.join(self.folder, "no-kernel-log")

    def path(self, name):
        """Where the file the receiver sees as NAME (absolute) is kept once written or placed."""
        return os.path.join(self.folder, "upper", name[1:])

    def place(self, name, text):
        os.makedirs(os.path.dirname(self.path(name)), exist_ok=True)
        with open(self.path(name), "w", encoding="utf-8") as f:
            f.write(text)

    def lines(self, name):
        return lines(self.path(name))

    def shipped(self, name):
        """The text of NAME (absolute) as the package has it."""
        candidate = os.path.join(unpacked_root(self.package), name[1:])
        if not os.path.exists(candidate):
            raise AssertionError(f"the package {self.package} has no {name}")
        with open(candidate, encoding="utf-8") as f:
            return f.read()

    def foreign_lines(self, daemon):
        """{file: lines} of the files under /var/log holding lines that neither this run's probes and
        cases nor the daemon itself wrote: none, while the private root keeps the machine out."""
        own = own_line_pattern(daemon)
        foreign = {}
        for folder, _, names in os.walk(self.path("/var/log")):
            for name in names:
                found = [line for line in lines(os.path.join(folder, name))
                         if MARK not in line and PROBE_MARK not in line and not own.search(line)]
                if found:
                    foreign[os.path.join(folder, name)] = found
        return foreign

    def command(self, argv):
        """ARGV run as root in the private root, in the process started: each step execs the next, so
        that process is ARGV's own."""
        # Options before operands, as a POSIXLY_CORRECT mount wants them.
        mounts = [f"mount -t overlay -o " + shlex.quote(
                  f"lowerdir={':'.join(lower)},upperdir={self.path(directory)},"
                  f"workdir={os.path.join(self.folder, 'work', directory[1:])}") + f" overlay {directory}"
                  for directory, lower in self.layers.items()]
        mounts.append("mount -t tmpfs -o mode=0755 private-dev /dev")
        mounts += [f"mknod -m 0666 /dev/{name} c {major} {minor}" for name, (major, minor) in self.DEVICES.items()]
        mounts.append(f"mount --bind {shlex.quote(self.no_kernel_log())} /proc/kmsg")
        script = " && ".join(mounts) + ' && exec setpriv --bounding-set=-syslog,-sys_admin "$@"'
        return ["unshare", "--mount", "sh", "-c", script, "sh"] + list(argv)


def work_folder():
    """A folder for one receiver's files, in /tmp whatever TMPDIR says: the guides' commands, run
    as written, take each path as one word, so it holds no blank."""
    return tempfile.TemporaryDirectory(prefix="quillet-receiver-", dir="/tmp")


def can_make_a_private_root():
    """Whether this machine lets a test make a PrivateRoot: as root, with overlays and setpriv."""
    if not (shutil.which("unshare") and shutil.which("setpriv")):
        return False
    with work_folder() as folder:
        probe = subprocess.run(PrivateRoot(folder).command(["true"]), stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return probe.returncode == 0


PRIVATE_ROOT = "needs a private root (a mount namespace with overlays, as root: unshare, setpriv)"
