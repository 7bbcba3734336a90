"""What the log receiver tests share: the configurations docs/receivers.md
gives, receivers run in the foreground on a loopback port of their own, and
the lines they write.

A receiver whose Debian package conflicts with rsyslog (both are system log
daemons) is used from the package's files unpacked by tools/test.sh into
UNPACKED (QUILLET_UNPACKED, or the user's cache folder), never installed.
"""
import os
import re
import shutil
import signal
import socket
import subprocess
import time

from harness import RUN_BOUND, UNDER_EMULATOR

GUIDE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "receivers.md")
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
# on a busy machine, so a receiver that never does fails in a minute.
WAIT_BOUND = RUN_BOUND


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


def guide_snippet(name):
    """The body of the fenced block that follows <!-- snippet: NAME --> in the guide."""
    with open(GUIDE, encoding="utf-8") as f:
        text = f.read()
    found = re.search(r"<!-- snippet: %s -->\n```[^\n]*\n(.*?)```" % re.escape(name), text, re.S)
    if not found:
        raise AssertionError(f"docs/receivers.md has no snippet {name!r}")
    return found.group(1)


def substitute(text, replacements):
    """The text with each key replaced by its value; each key must occur exactly once,
    so a changed snippet fails loudly instead of running something else."""
    for old, new in replacements.items():
        if text.count(old) != 1:
            raise AssertionError(f"expected {old!r} once in {text!r}")
        text = text.replace(old, new)
    return text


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
