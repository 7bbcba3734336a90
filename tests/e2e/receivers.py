"""What the log receiver tests share: the configurations docs/receivers.md
gives, receivers run in the foreground on a loopback port of their own, and
the lines they write.

A receiver whose Debian package conflicts with rsyslog (both are system log
daemons) is used from the package's files unpacked by tools/test.sh into
UNPACKED (QUILLET_UNPACKED, or the user's cache folder), never installed.
"""
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

import guides
from harness import RUN_BOUND, UNDER_EMULATOR

UNPACKED = os.environ.get("QUILLET_UNPACKED") or os.path.join(
    os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache"), "quillet", "unpacked")

# A zone hours away from UTC with no daylight saving time, so that a receiver
# that reads quillet's timestamp as local time shows it at once.
RECEIVER_ZONE = "Asia/Tokyo"
RECEIVER_OFFSET = "+09:00"

# A message that fills most of the largest datagram quillet can send (65,507
# bytes); a Windows command line holds at most 32,767 characters in all.
LARGEST_MESSAGE_WORD = "x" * (30000 if UNDER_EMULATOR else 65000)


# How long a receiver may take to start or to write what it was sent: seconds
# on a busy machine, so a receiver that never does fails within one run's bound
# (the probes it waits for are runs of the program, under Wine for that build).
WAIT_BOUND = RUN_BOUND


# The cases the guide's table names, sent in this order.
CASES = [
    ("tagged", ["-t", "backup", "job", "finished"]),
    ("untagged", ["job", "finished"]),
    ("slash", ["-p", "kern.emerg", "-t", "app/worker", "hi"]),
    ("largest", ["-t", "big", LARGEST_MESSAGE_WORD]),
]
# What follows the line's timestamp for each case.
AFTER_TIMESTAMP = {
    "tagged": "backup: job finished",
    "untagged": " job finished",
    "slash": "app/worker: hi",
    "largest": "big: " + LARGEST_MESSAGE_WORD,
}

def program(name, package):
    """The receiver's program: installed, or else in its unpacked package."""
    found = shutil.which(name) or next(
        (path for path in (f"/usr/sbin/{name}", f"/sbin/{name}") if os.path.exists(path)), None)
    if found:
        return found
    unpacked = os.path.join(UNPACKED, package, "usr", "sbin", name)
    return unpacked if os.path.exists(unpacked) else None


def unpacked_root(package):
    return os.path.join(UNPACKED, package)


substitute = guides.substitute


def guide_snippet(name):
    """The snippet NAME of docs/receivers.md."""
    return guides.snippet("receivers.md", name)


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def loopback_name():
    """What a receiver that names the sender by its address calls 127.0.0.1."""
    try:
        return socket.gethostbyaddr("127.0.0.1")[0].split(".")[0]
    except OSError:
        return "127.0.0.1"


def start(command, env_extra=None, **popen):
    env = dict(os.environ, TZ=RECEIVER_ZONE)
    env.update(env_extra or {})
    popen.setdefault("stdout", subprocess.DEVNULL)
    popen.setdefault("stderr", subprocess.DEVNULL)
    return subprocess.Popen(command, stdin=subprocess.DEVNULL, env=env, **popen)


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
    """Leaves out the probes and the receiver's own lines about itself."""
    return "probe" not in line and "syslogd" not in line


def wait_for_lines(path, count, deadline=WAIT_BOUND):
    """The case lines the receiver wrote, once there are `count` of them."""
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        found = [line for line in lines(path) if sent_by_the_cases(line)]
        if len(found) >= count:
            return found
        time.sleep(0.05)
    raise AssertionError(f"{path} holds {lines(path)!r}, expected {count} more lines")


def wait_until_written(process, send_probe, path, deadline=WAIT_BOUND):
    """UDP gives no handshake: sends a probe until the receiver has written it."""
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        if process.poll() is not None:
            raise AssertionError(f"the receiver exited with status {process.returncode}")
        send_probe()
        time.sleep(0.3)
        if any("probe" in line for line in lines(path)):
            return
    raise AssertionError("the receiver never wrote the probe")


class PrivateRoot:
    """The machine as a receiver sees it in a mount namespace of its own.

    /etc, /usr, /dev, /run and /var are the machine's, with the files of a
    package unpacked by tools/test.sh (its etc/ and usr/) laid over them, and
    over those the files placed here, where a guide places them. Whatever the
    receiver writes there lands in this folder (`path`), never in the machine's.
    No one is logged in (an empty utmp), so a message for every user's terminal
    reaches none, and the receiver runs without the capabilities that read the
    kernel's log, which stays the machine's.
    """

    DIRECTORIES = ("/etc", "/usr", "/dev", "/run", "/var")

    def __init__(self, folder, package=None):
        self.folder = folder
        self.layers = {}
        for directory in self.DIRECTORIES:
            unpacked = os.path.join(unpacked_root(package), directory[1:]) if package else ""
            self.layers[directory] = ([unpacked] if os.path.isdir(unpacked) else []) + [directory]
            os.makedirs(self.path(directory))
            os.makedirs(os.path.join(folder, "work", directory[1:]))
        self.place("/run/utmp", "")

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
        """The text of NAME (absolute) as the package, or else the machine, has it."""
        top = "/" + name.split("/")[1]
        for layer in self.layers[top]:
            candidate = os.path.join(layer, name[len(top) + 1:])
            if os.path.exists(candidate):
                with open(candidate, encoding="utf-8") as f:
                    return f.read()
        raise AssertionError(f"neither the package nor this machine has {name}")

    def command(self, argv):
        """ARGV run as root in the private root."""
        mounts = [f"mount -t overlay overlay -o lowerdir={':'.join(lower)},upperdir={self.path(directory)},"
                  f"workdir={os.path.join(self.folder, 'work', directory[1:])} {directory}"
                  for directory, lower in self.layers.items()]
        script = " && ".join(mounts) + ' && exec setpriv --bounding-set=-syslog,-sys_admin "$@"'
        return ["unshare", "--mount", "sh", "-c", script, "sh"] + list(argv)


def can_make_a_private_root():
    """Whether this machine lets a test make a PrivateRoot: as root, with overlays and setpriv."""
    if not (shutil.which("unshare") and shutil.which("setpriv")):
        return False
    with tempfile.TemporaryDirectory() as folder:
        probe = subprocess.run(PrivateRoot(folder).command(["true"]), stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return probe.returncode == 0


PRIVATE_ROOT = "needs a private root (a mount namespace with overlays, as root: unshare, setpriv)"
