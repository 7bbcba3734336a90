"""Runs the built program as a user would and catches what it sends.

QUILLET names the program; QUILLET_RUNNER, when set, is the command that runs
it (for example "wine" for the Windows build); QUILLET_VERSION, QUILLET_COPYRIGHT
and QUILLET_ABOUT are the product facts the build was given, which the golden
texts leave open. Every run gets a clean
environment for the colour variables, so the results never depend on the shell
or CI that started the suite; QUILLET_COLOUR_VARIABLES names the list of them
the build wrote from the program's own table, and QUILLET_UNUSED_LETTER the file
with the letter of no option, which the tests give for an option that does not
exist. Traffic goes to loopback only.
"""
import datetime
import os
import re
import select
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import time
import unittest
from dataclasses import dataclass

PROGRAM = os.environ.get("QUILLET", "")
RUNNER = shlex.split(os.environ.get("QUILLET_RUNNER", ""))
UNDER_EMULATOR = bool(RUNNER)
PROGRAM_NAME = os.path.basename(PROGRAM) or "quillet"
VERSION = os.environ.get("QUILLET_VERSION", "")


def read_colour_variables():
    """The variables the colour decision reads, one a line in the file the build wrote; none when
    QUILLET_COLOUR_VARIABLES is not set, as for the package tests, which run nothing through environment()."""
    path = os.environ.get("QUILLET_COLOUR_VARIABLES", "")
    if not path:
        return ()
    with open(path, encoding="utf-8") as f:
        return tuple(f.read().split())


COLOUR_VARIABLES = read_colour_variables()


def read_unused_letter():
    """The letter the build wrote as the first that the command table leaves free; none when
    QUILLET_UNUSED_LETTER is not set, as for the package tests, which give no option that does not exist."""
    path = os.environ.get("QUILLET_UNUSED_LETTER", "")
    if not path:
        return ""
    with open(path, encoding="ascii") as f:
        return f.read().strip()


UNUSED_LETTER = read_unused_letter()
# An option the command does not have, for a test that needs the usage error it gets.
NOT_AN_OPTION = "-" + UNUSED_LETTER

# How long one run of a command may take before it counts as hung. A correct run
# takes well under a second natively. Under Wine it takes about a second too, but
# now and then a start on a 2-core machine at a load of 10 to 12 has taken over a
# minute, so a Wine build's runs get three. QUILLET_TIMEOUT_SCALE stretches both
# for a slow machine, as it stretches CTest's time-outs (tests/CMakeLists.txt).
TIMEOUT_SCALE = float(os.environ.get("QUILLET_TIMEOUT_SCALE") or 1)
NATIVE_RUN_BOUND = 60
WINE_RUN_BOUND = 180
RUN_BOUND = (WINE_RUN_BOUND if UNDER_EMULATOR else NATIVE_RUN_BOUND) * TIMEOUT_SCALE

# The golden texts; QUILLET_EXPECTED_DIR names a copy to read and write in their place, as the test of the
# goldens target gives one.
EXPECTED_DIR = os.environ.get("QUILLET_EXPECTED_DIR") or os.path.normpath(
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "expected"))
# Stand for facts of the build in the golden texts, each with the variable that gives it: the product facts and
# the letter of no option (tests/unit/golden.h fills them in the same way).
UNUSED_LETTER_PLACEHOLDER = b"@UNUSED_LETTER@"
PLACEHOLDERS = {b"@VERSION@": ("QUILLET_VERSION", os.environ.get("QUILLET_VERSION", "")),
                b"@COPYRIGHT@": ("QUILLET_COPYRIGHT", os.environ.get("QUILLET_COPYRIGHT", "")),
                b"@ABOUT@": ("QUILLET_ABOUT", os.environ.get("QUILLET_ABOUT", "")),
                UNUSED_LETTER_PLACEHOLDER: ("QUILLET_UNUSED_LETTER", UNUSED_LETTER)}
# The usage lines' program name, plain and styled, as the golden texts write it.
USAGE_NAMES = ((b"Usage: ", b" "), (b"Usage:\x1b[0m \x1b[1m", b"\x1b[0m "))


class Golden(bytes):
    """A golden text as the build under test writes it, and the file under tests/expected it came from."""

    def __new__(cls, text, relative):
        golden = super().__new__(cls, text)
        golden.relative = relative
        return golden


def read_expected(relative):
    with open(os.path.join(EXPECTED_DIR, relative), "rb") as f:
        return f.read()


def golden(relative):
    """A golden text under tests/expected, written there for a program invoked
    as "quillet", with the build's facts in place of the placeholders and
    its usage lines naming the program under test."""
    text = read_expected(relative)
    for placeholder, (variable, value) in PLACEHOLDERS.items():
        if placeholder in text:
            if not value:
                raise RuntimeError(f"{relative} needs the build's {placeholder.decode()}: {variable} is not set")
            text = text.replace(placeholder, value.encode())
    name = PROGRAM_NAME.encode()
    for before, after in USAGE_NAMES:
        text = text.replace(before + b"quillet" + after, before + name + after)
    return Golden(text, relative)


def sample_arguments_file(relative):
    """NAME.args for a sample's NAME.args, NAME.txt or NAME.colour.txt; None for a golden text that is no
    sample's."""
    directory, name = os.path.split(relative)
    if directory != "sample_errors":
        return None
    return os.path.join(directory, name.split(".", 1)[0] + ".args")


def with_placeholders(relative, text):
    """What the golden file `relative` holds for a text the program wrote: golden() undone. The letter of no
    option goes back only into a sample whose arguments give it, and only where it stands as an option."""
    name = PROGRAM_NAME.encode()
    for before, after in USAGE_NAMES:
        text = text.replace(before + name + after, before + b"quillet" + after)
    facts = [(placeholder, value.encode()) for placeholder, (_, value) in PLACEHOLDERS.items()
             if value and placeholder != UNUSED_LETTER_PLACEHOLDER]
    for placeholder, value in sorted(facts, key=lambda fact: -len(fact[1])):
        text = text.replace(value, placeholder)
    arguments = sample_arguments_file(relative)
    if UNUSED_LETTER and arguments and UNUSED_LETTER_PLACEHOLDER in read_expected(arguments):
        option = re.compile(rb"(?<!-)-" + re.escape(UNUSED_LETTER.encode()) + rb"(?![0-9A-Za-z])")
        text = option.sub(b"-" + UNUSED_LETTER_PLACEHOLDER, text)
    return text


# What every run writes first on standard output, and what -V writes after it.
BANNER = golden("banner.txt")
VERSION_TEXT = golden("version.txt")


# The sample error whose argument is not UTF-8, which only a native run can pass on.
INVALID_TEXT_ARGUMENTS = (b"\xff",)


def sample_error_arguments():
    """{NAME: arguments} for each sample error: NAME.args holds the arguments one per line (as bytes)."""
    return {name.removesuffix(".args"): tuple(golden(os.path.join("sample_errors", name)).splitlines())
            for name in sorted(os.listdir(os.path.join(EXPECTED_DIR, "sample_errors"))) if name.endswith(".args")}


def golden_sample_errors(coloured=False):
    """{arguments: standard error} for each sample error: NAME.txt holds the text,
    and NAME.colour.txt the text as a terminal gets it."""
    return {arguments: golden(os.path.join("sample_errors", name + (".colour.txt" if coloured else ".txt")))
            for name, arguments in sample_error_arguments().items()}


def lines_and_rest(text, count):
    at = 0
    for _ in range(count):
        found = text.find(b"\n", at)
        if found < 0:
            return text, b""
        at = found + 1
    return text[:at], text[at:]


def assert_golden(case, got, *parts, msg=None):
    """case.assertEqual(got, the parts one after another), each part a golden text or plain bytes. When they
    differ, what was written in place of each golden part that differs (as many lines as it has, the last
    part all that is left) goes beside its file as NAME.got, with the placeholders put back so that it can
    be diffed with the file or copied over it, and the failure names it."""
    expected = b"".join(parts)
    if got == expected:
        return
    notes = [msg] if msg else []
    rest = got
    for index, part in enumerate(parts):
        piece, rest = (rest, b"") if index == len(parts) - 1 else lines_and_rest(rest, part.count(b"\n"))
        if piece != part and isinstance(part, Golden):
            path = os.path.join(EXPECTED_DIR, part.relative + ".got")
            try:
                with open(path, "wb") as f:
                    f.write(with_placeholders(part.relative, piece))
                notes.append(f"what was written for {part.relative} is in {path}")
            except OSError as error:
                notes.append(f"what was written for {part.relative} could not be kept: {error}")
    case.assertEqual(got, expected, "; ".join(notes) or None)


@dataclass
class Result:
    status: int
    stdout: bytes
    stderr: bytes


def environment(**colour):
    if not COLOUR_VARIABLES:
        raise RuntimeError("QUILLET_COLOUR_VARIABLES names the build's list of the colour variables: it is not set")
    if not UNUSED_LETTER:
        raise RuntimeError("QUILLET_UNUSED_LETTER names the build's letter of no option: it is not set")
    env = {k: v for k, v in os.environ.items() if k not in COLOUR_VARIABLES}
    env.update(colour)
    return env


class Hung(Exception):
    """A command that did not end within its bound. run_module.py stops the
    module at the first one: a program that hangs once may hang on every run."""


def command_text(command):
    """The command line as a shell would take it, each very long word cut to its start, but for a file's
    path: the program stays named, however deep its build folder."""
    words = [os.fsdecode(word) for word in command]
    return shlex.join(word if len(word) <= 80 or os.path.exists(word) else f"{word[:40]}…({len(word)} characters)"
                      for word in words)


def hung(command, bound):
    return Hung(f"hung: {command_text(command)} had not ended after {bound:g} s and was killed")


def start_bounded(command, **popen):
    """Popen in a process group of its own, so that a hung command goes with all it started."""
    return subprocess.Popen(command, process_group=0, **popen)


def kill_group(process):
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.wait()


def bounded(command, bound=None, capture_output=False, **popen):
    """subprocess.run for a command under test: one that outlives `bound` seconds
    (RUN_BOUND unless given) is killed with all it started, and raises Hung
    naming its command line."""
    bound = RUN_BOUND if bound is None else bound
    if capture_output:
        popen.update(stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    with start_bounded(command, **popen) as process:
        try:
            stdout, stderr = process.communicate(timeout=bound)
        except subprocess.TimeoutExpired:
            kill_group(process)
            raise hung(command, bound) from None
    return subprocess.CompletedProcess(command, process.returncode, stdout, stderr)


def run(args, env=None, **popen):
    """Runs the program with `args` (str or bytes each) and no colour variables set."""
    popen.setdefault("stdin", subprocess.DEVNULL)
    popen.setdefault("stdout", subprocess.PIPE)
    popen.setdefault("stderr", subprocess.PIPE)
    command = RUNNER + [PROGRAM] + list(args)
    env = env if env is not None else environment()
    completed = bounded(command, env=env, **popen)
    if not_started_by_emulator(completed, UNDER_EMULATOR):
        # Where the kernel will not run Wine without address randomisation, a start now and then
        # never reaches the program (cmake/mingw-w64-x86_64.cmake says why). The program
        # never ran, so the same run again is the run the case asked for; a program that really
        # ends that way ends so again and fails its case.
        print(f"harness: {command_text(command)} ended with status 1 and no output under the emulator, "
              "as a start Wine could not make does: run once more", file=sys.stderr, flush=True)
        completed = bounded(command, env=env, **popen)
    return Result(completed.returncode, completed.stdout, completed.stderr)


def not_started_by_emulator(completed, emulated):
    """Whether a run under an emulator ended as Wine ends a start it could not make: status 1, and
    nothing on standard output (captured) or standard error. quillet writes its banner first."""
    return emulated and completed.returncode == 1 and completed.stdout == b"" and not completed.stderr


def read_terminal(controller, command=(), bound=None):
    """Everything written to a pseudo-terminal, read from its controlling side
    until the last writer has closed it. A writer that keeps it open past
    `bound` seconds (RUN_BOUND unless given) raises Hung naming `command`."""
    bound = RUN_BOUND if bound is None else bound
    end = time.monotonic() + bound
    chunks = []
    while True:
        left = end - time.monotonic()
        if left <= 0 or not select.select([controller], [], [], left)[0]:
            raise hung(command, bound)
        try:
            chunk = os.read(controller, 65536)
        except OSError:  # every writer has closed the terminal
            break
        if not chunk:
            break
        chunks.append(chunk)
    return b"".join(chunks)


def sent_report(datagram, port, address="127.0.0.1"):
    """The line on standard output after the datagram went out."""
    return b"Successfully sent %d bytes to %s:%d\n" % (len(datagram), address.encode(), port)


def echo(datagram, port, server="127.0.0.1"):
    """What -s writes to standard error: the line, and the server as typed with the port."""
    return datagram + b" (%s:%d)\n" % (server.encode(), port)


SOCKET_CALL = re.compile(r"socket\(AF_INET, SOCK_DGRAM\|SOCK_CLOEXEC, IPPROTO_IP\) = (\d+)")


def socket_calls(trace):
    """The descriptors of the UDP sockets opened in an strace log."""
    return SOCKET_CALL.findall(trace)


def closed_after_opening(trace, descriptor):
    """Whether the socket's descriptor is closed after the socket was opened
    (the loader opens and closes the same numbers for libraries before that)."""
    after = trace[SOCKET_CALL.search(trace).end():]
    return re.search(r"close\(%s\)\s+= 0" % descriptor, after) is not None


def windows_path(path):
    """The path as a program inside Wine sees it, on the drive that maps the root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def host_name():
    """What the program should put in the host field."""
    return socket.gethostname().split(".")[0]


def utc_now():
    return datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)


def timestamps_between(start, end):
    """Every timestamp text the program may write between two clock readings."""
    texts = set()
    moment = start
    while moment <= end:
        texts.add(moment.strftime("%b %d %H:%M:%S").encode())
        moment += datetime.timedelta(seconds=1)
    return texts


class Receiver:
    """A UDP socket on a loopback address that collects datagrams."""

    def __init__(self, address="127.0.0.1", buffer_size=None, port=0):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        if buffer_size:
            self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, buffer_size)
        self.socket.bind((address, port))
        self.address = address
        self.port = self.socket.getsockname()[1]

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.socket.close()

    def receive(self, timeout=10):
        self.socket.settimeout(timeout)
        data, _ = self.socket.recvfrom(1 << 17)
        return data

    def nothing_arrives(self, timeout=0.3):
        self.socket.settimeout(timeout)
        try:
            self.socket.recvfrom(1 << 17)
        except socket.timeout:
            return True
        return False


# How names are looked up while a module runs: run_module.py lays these files
# over /etc in a mount namespace of its own (as root), so that no verdict
# depends on how this machine resolves names. A name server on loopback, which
# none of the tests reaches, answers nothing and never the network.
RESOLVER_FILES = {
    "nsswitch.conf": "hosts: files dns\n",
    # localhost is IPv4 only, so a look-up of it gives one answer on every build; the machine's own
    # name is where Debian's installer puts it.
    "hosts": f"127.0.0.1 localhost\n127.0.1.1 {socket.gethostname()}\n::1 ip6-localhost ip6-loopback\n",
    "resolv.conf": "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n",
    "gai.conf": "",
}
# Set by run_module.py in the module's environment once the files above are in place.
OWN_RESOLVER = os.environ.get("QUILLET_OWN_RESOLVER") == "1"
# The hosts line of a desktop with libnss-mdns, whose module (from the package
# tools/test.sh unpacks) runs before DNS.
MDNS_HOSTS = "hosts: files mdns4_minimal [NOTFOUND=return] dns\n"
# Where tools/test.sh unpacks the packages the tests use but never install.
UNPACKED = os.environ.get("QUILLET_UNPACKED") or os.path.join(
    os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache"), "quillet", "unpacked")
MDNS_MODULES = os.path.join(UNPACKED, "libnss-mdns", "lib", "x86_64-linux-gnu")


def with_hosts_line(line, folder):
    """The command prefix that runs a command with `line` as nsswitch.conf's hosts line, written
    into `folder`, and the unpacked mdns modules where the C library looks for its modules."""
    if not OWN_RESOLVER:
        raise RuntimeError("needs the module's own resolver files (run_module.py, as root)")
    path = os.path.join(folder, "nsswitch.conf")
    with open(path, "w", encoding="ascii") as f:
        f.write(line)
    return ["unshare", "--mount", "sh", "-c", 'mount --bind "$0" /etc/nsswitch.conf && exec "$@"', path,
            "env", "LD_LIBRARY_PATH=" + MDNS_MODULES]


# Skips come in two kinds. One is called for by the build under test (a check
# that means nothing under an emulator or a sanitizer); its reason starts with
# this prefix. The other is a tool or capability the machine lacks; under
# QUILLET_STRICT (see run_module.py) that kind fails the module.
BUILD_SKIP_PREFIX = "not for this build: "


def is_build_skip(reason):
    return reason.startswith(BUILD_SKIP_PREFIX)


def not_on_this_build(condition, reason):
    """Skips a test or class the build under test gives no meaning to."""
    return unittest.skipIf(condition, BUILD_SKIP_PREFIX + reason)


def requires_native(test):
    return not_on_this_build(UNDER_EMULATOR, "needs the native build")(test)


def needs(available, reason):
    """Skips a test or class when the machine lacks what it needs: a skip that
    QUILLET_STRICT turns into a failure."""
    return unittest.skipUnless(available, reason)


# The Debian package of each program a test runs by its name, for the reason a skip gives.
DEBIAN_PACKAGE_OF = {
    "dpkg-shlibdeps": "dpkg-dev", "dpkg-parsechangelog": "dpkg-dev", "man": "man-db", "groff": "groff-base",
    "hardening-check": "devscripts", "ninja": "ninja-build", "objdump": "binutils", "msiinfo": "msitools",
    "msidump": "msitools", "msiextract": "msitools", "softhsm2-util": "softhsm2", "sha256sum": "coreutils",
    "diff": "diffutils", "wineserver": "wine", "wineboot": "wine",
}


def needs_programs(*names):
    """needs() for programs found on the PATH by their names: the skip names each one missing and its
    Debian package."""
    missing = [name for name in names if not shutil.which(name)]
    return needs(not missing, "needs " + ", ".join(f"{name} (Debian package {DEBIAN_PACKAGE_OF.get(name, name)})"
                                                   for name in missing))
