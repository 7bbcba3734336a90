"""Log receivers other than rsyslog read quillet's line as docs/receivers.md says.

Each receiver runs in the foreground on a loopback port of its own choosing,
in a zone hours away from UTC, and is stopped by its process id. A daemon
runs from its unpacked package as its service starts it, in a private root
(receivers.PrivateRoot): the package's own files as installed, the guide's
snippet placed where the guide places it, and nothing of the machine's
configuration or logs; whatever it writes is kept there, and the system's own
logging is never touched. The commands the guide gives to start a receiver
run as written, on the test's own port and files.
"""
import os
import re
import shlex
import shutil
import socket
import subprocess
import time
import unittest

from harness import host_name, needs, run, timestamps_between, utc_now
from receivers import (AFTER_TIMESTAMP, CASES, LARGEST_MESSAGE_WORD, LOOPBACK_NAME, MARK, PRIVATE_ROOT, PROBE,
                       RECEIVER_OFFSET, WAIT_BOUND, PrivateRoot, can_make_a_private_root, free_udp_port,
                       guide_snippet, start, stop, substitute, unpacked_program, wait_for_lines, wait_until_written,
                       work_folder)


def from_host_on(case, kept=None):
    """The line from its HOST field on; with `kept`, of the datagram's first `kept` bytes
    (all of the ASCII cases' header is `<PRI>Mmm dd hh:mm:ss `)."""
    pri = "<0>" if case == "slash" else "<158>"
    text = host_name() + " " + AFTER_TIMESTAMP[case]
    return text if kept is None else text[:kept - len(pri) - len("Mmm dd hh:mm:ss ")]


class Receiver:
    """Runs a receiver, sends the cases to it and hands back what it wrote. A daemon in a private root
    sets `root` and `daemon` (its name as the tag of its own lines)."""

    def setUp(self):
        self.work = work_folder()
        self.port = free_udp_port()
        self.output = os.path.join(self.work.name, "received.log")
        self.processes = []
        self.root = self.daemon = None

    def tearDown(self):
        for process in reversed(self.processes):
            stop(process)
        self.work.cleanup()

    def path(self, name):
        return os.path.join(self.work.name, name)

    def start(self, command, **popen):
        process = start(command, self.path("home"), **popen)
        self.processes.append(process)
        return process

    def send(self, *args):
        result = run(["-l", "127.0.0.1", "-u", str(self.port)] + list(args))
        self.assertEqual(result.status, 0, result.stderr)

    def send_cases(self, parse, output=None, cases=CASES):
        """{case name: parsed line} of what the receiver wrote to `output` (the test's own file unless
        given), and the timestamps quillet may have written."""
        output = output or self.output
        wait_until_written(self.processes[-1], lambda: self.send(*PROBE), output)
        begin = utc_now()
        for _, args in cases:
            self.send(*args)
        timestamps = {t.decode() for t in timestamps_between(begin, utc_now())}
        received = wait_for_lines(output, len(cases))
        self.assertEqual(len(received), len(cases), received)
        if self.root:
            self.assertEqual(self.root.foreign_lines(self.daemon), {})
        return {name: parse(line) for (name, _), line in zip(cases, received)}, timestamps

    def assert_fields(self, received, expected):
        for name, fields in expected.items():
            for field, value in fields.items():
                with self.subTest(case=name, field=field):
                    self.assertEqual(received[name][field], value)


def in_the_foreground(line):
    """A command line a guide starts in the background ("... &"), without its "&"."""
    line = line.strip()
    if not line.endswith("&"):
        raise AssertionError(f"expected a command started in the background: {line!r}")
    return line[:-1].rstrip()


needs_a_private_root = needs(can_make_a_private_root(), PRIVATE_ROOT)

SYSLOG_NG = unpacked_program("syslog-ng-core", "syslog-ng")
# The fields the tests read, written beside the file the guide names.
SYSLOG_NG_FIELDS = ('destination d_fields { file("/var/log/quillet.fields" '
                    'template("${PRI}|${ISODATE}|${HOST}|${PROGRAM}|${MESSAGE}\\n")); };\n')
# A network source with nothing set.
SYSLOG_NG_AS_INSTALLED = """\
source s_quillet { network(port(514) transport("udp")); };
destination d_quillet { file("/var/log/quillet.log"); };
log { source(s_quillet); destination(d_quillet); };
"""
# What syslog-ng's default file format writes after the time and the host.
SYSLOG_NG_FILE_TEXT = dict(AFTER_TIMESTAMP, untagged=f"job finished {MARK}")


@needs(SYSLOG_NG, "needs syslog-ng (Debian package syslog-ng-core, unpacked by tools/test.sh)")
@needs_a_private_root
class SyslogNg(Receiver, unittest.TestCase):
    def run_syslog_ng(self, config):
        """syslog-ng -F, as Debian's service runs it, with `config` in /etc/syslog-ng/conf.d/quillet.conf."""
        self.root = PrivateRoot(self.path("root"), "syslog-ng-core")
        self.daemon = "syslog-ng"
        self.root.place("/etc/syslog-ng/conf.d/quillet.conf", SYSLOG_NG_FIELDS + substitute(config, {
            "port(514)": f'ip("127.0.0.1") port({self.port})',
            "destination(d_quillet);": "destination(d_quillet); destination(d_fields);",
        }))
        self.start(self.root.command(["/usr/sbin/syslog-ng", "-F"]))
        return self.send_cases(lambda line: dict(zip(("pri", "time", "host", "program", "message"),
                                                     line.split("|", 4))), self.root.path("/var/log/quillet.fields"))

    def check_common(self, received, timestamps, offset):
        self.assert_fields(received, {
            "tagged": {"pri": "158", "program": "backup", "message": f"job finished {MARK}"},
            "untagged": {"program": "job", "message": f"finished {MARK}"},
            "slash": {"pri": "0", "program": "app/worker", "message": f"hi {MARK}"},
            "largest": {"message": LARGEST_MESSAGE_WORD},
        })
        for name, fields in received.items():
            with self.subTest(case=name, field="time"):
                self.assertTrue(fields["time"].endswith(offset), fields["time"])
                self.assertIn(bsd_moment(fields["time"]), timestamps)

    def test_as_installed(self):
        received, timestamps = self.run_syslog_ng(SYSLOG_NG_AS_INSTALLED)
        self.check_common(received, timestamps, RECEIVER_OFFSET)
        # Debian's syslog-ng.conf sets use_dns(no): the sender's address, as is.
        self.assert_fields(received, {name: {"host": "127.0.0.1"} for name, _ in CASES})

    def test_as_the_guide_sets_it(self):
        received, timestamps = self.run_syslog_ng(guide_snippet("syslog-ng"))
        self.check_common(received, timestamps, "+00:00")
        self.assert_fields(received, {name: {"host": host_name()} for name, _ in CASES})
        written = wait_for_lines(self.root.path("/var/log/quillet.log"), len(CASES))
        for (name, _), line in zip(CASES, written):
            with self.subTest(case=name, file="/var/log/quillet.log"):
                moment = bsd_moment(received[name]["time"])
                self.assertEqual(line, f"{moment} {host_name()} {SYSLOG_NG_FILE_TEXT[name]}")


def bsd_moment(rfc3339):
    """The month, day and time of day of an RFC 3339 time, as quillet writes them."""
    months = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
    date, _, rest = rfc3339.partition("T")
    _, month, day = date.split("-")
    return f"{months[int(month) - 1]} {day} {rest[:8]}"


def can_unshare_mounts():
    unshare = shutil.which("unshare")
    return bool(unshare) and subprocess.run([unshare, "-m", "true"], stderr=subprocess.DEVNULL).returncode == 0


BUSYBOX = shutil.which("busybox")
SOCAT = shutil.which("socat")


@needs(BUSYBOX, "needs busybox (Debian package busybox)")
@needs(SOCAT, "needs socat (Debian package socat)")
@needs(can_unshare_mounts(), "needs a private mount namespace (unshare -m, as root) to give busybox its own /dev/log")
class BusyboxSyslogd(Receiver, unittest.TestCase):
    """The guide's two lines: busybox syslogd with a /dev of its own, and the relay to its socket."""

    def guide_lines(self, socket_path):
        syslogd, relay = guide_snippet("busybox").splitlines()
        syslogd = substitute(syslogd, {"/run/busybox-syslogd.sock": socket_path, "/var/log/quillet.log": self.output})
        relay = substitute(relay, {"UDP-RECV:514,": f"UDP-RECV:{self.port},",
                                   "/run/busybox-syslogd.sock": socket_path})
        return shlex.split(in_the_foreground(syslogd)), shlex.split(in_the_foreground(relay))

    def test_relayed_as_the_guide_sets_it(self):
        socket_path = self.path("busybox-syslogd.sock")
        syslogd, relay = self.guide_lines(socket_path)
        self.start(syslogd)
        self.wait_for_socket(socket_path)
        self.start(relay)

        def parse(line):
            own_host, priority, text = line[16:].split(" ", 2)
            return {"time": line[:15], "own host": own_host, "priority": priority, "text": text}

        received, timestamps = self.send_cases(parse)
        self.assert_fields(received, {
            "tagged": {"priority": "local3.info", "text": from_host_on("tagged")},
            "untagged": {"text": from_host_on("untagged")},
            "slash": {"priority": "kern.emerg", "text": from_host_on("slash")},
            "largest": {"text": from_host_on("largest", kept=1023)},
        })
        for name, fields in received.items():
            with self.subTest(case=name, field="time"):
                self.assertIn(fields["time"], timestamps)
            with self.subTest(case=name, field="own host"):
                self.assertEqual(fields["own host"], host_name())

    def test_the_relay_hands_on_each_datagram_whole(self):
        socket_path = self.path("relayed.sock")
        with socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM) as relayed:
            relayed.bind(socket_path)
            self.start(self.guide_lines(socket_path)[1])
            self.wait_until_relayed(relayed)
            begin = utc_now()
            for _, args in CASES:
                self.send(*args)
            timestamps = timestamps_between(begin, utc_now())
            relayed.settimeout(WAIT_BOUND)
            datagrams = [relayed.recv(1 << 17) for _ in CASES]
        for (name, _), datagram in zip(CASES, datagrams):
            with self.subTest(case=name):
                pri = b"<0>" if name == "slash" else b"<158>"
                self.assertEqual(datagram[:len(pri)], pri)
                self.assertIn(datagram[len(pri):len(pri) + 15], timestamps)
                self.assertEqual(datagram[len(pri) + 15:], b" " + from_host_on(name).encode())

    def wait_until_relayed(self, relayed):
        """Sends probes until the relay hands one on, then takes whatever probes follow."""
        end = time.monotonic() + WAIT_BOUND
        relayed.settimeout(0.3)
        while True:
            self.assertIsNone(self.processes[-1].poll(), "the relay exited")
            self.assertLess(time.monotonic(), end, "the relay never handed on a probe")
            self.send(*PROBE)
            try:
                relayed.recv(1 << 17)
                break
            except socket.timeout:
                continue
        try:
            while True:
                relayed.recv(1 << 17)
        except socket.timeout:
            pass

    def wait_for_socket(self, path):
        end = time.monotonic() + WAIT_BOUND
        while not os.path.exists(path):
            self.assertIsNone(self.processes[-1].poll(), "busybox syslogd exited")
            self.assertLess(time.monotonic(), end, "busybox syslogd never made its socket")
            time.sleep(0.05)


INETUTILS_SYSLOGD = unpacked_program("inetutils-syslogd", "syslogd")
INETUTILS_DEFAULTS = "/etc/default/inetutils-syslogd"


@needs(INETUTILS_SYSLOGD, "needs inetutils' syslogd (Debian package inetutils-syslogd, unpacked by tools/test.sh)")
@needs_a_private_root
class InetutilsSyslogd(Receiver, unittest.TestCase):
    def test_as_the_guide_sets_it(self):
        root = self.root = PrivateRoot(self.path("root"), "inetutils-syslogd")
        self.daemon = "syslogd"
        root.place(INETUTILS_DEFAULTS, substitute(root.shipped(INETUTILS_DEFAULTS), {
            'SYSLOGD_OPTS="--no-forward"\n': guide_snippet("inetutils-options")}))
        root.place("/etc/syslog.d/quillet.conf", guide_snippet("inetutils"))
        # As the package's init script starts it, with the options it reads from that file; here in the
        # foreground, on loopback and the test's port, and never reading the kernel's log.
        script = f'. {INETUTILS_DEFAULTS} && exec /usr/sbin/syslogd $SYSLOGD_OPTS -n --no-klog -b 127.0.0.1 -B "$0"'
        self.start(root.command(["sh", "-c", script, str(self.port)]))

        def parse(line):
            sender, text = line[16:].split(" ", 1)
            return {"time": line[:15], "host": sender, "text": text}

        received, timestamps = self.send_cases(parse, root.path("/var/log/quillet.log"))
        self.assert_fields(received, {
            "tagged": {"text": from_host_on("tagged")},
            "untagged": {"text": from_host_on("untagged")},
            "slash": {"text": from_host_on("slash")},
            "largest": {"text": from_host_on("largest", kept=1024)},
        })
        for name, fields in received.items():
            with self.subTest(case=name, field="time"):
                self.assertIn(fields["time"], timestamps)
            with self.subTest(case=name, field="host"):
                self.assertEqual(fields["host"], LOOPBACK_NAME)
        # Debian's syslog.conf files priority 0 under user, never under kern; the cases' other priorities
        # are local3's.
        filed = {name: [line[16:] for line in root.lines(f"/var/log/{name}.log") if MARK in line]
                 for name in ("kern", "user")}
        self.assertEqual(filed, {"kern": [], "user": [f"{LOOPBACK_NAME} {from_host_on('slash')}"]})


SOCKLOG = shutil.which("socklog") or ("/usr/sbin/socklog" if os.path.exists("/usr/sbin/socklog") else None)
SOCKLOG_LINE = re.compile(r"^(?P<sender>\S+): (?:(?P<names>[a-z0-9]+\.[a-z]+): )?(?P<pri><\d+>)?"
                          r"(?P<time>[A-Z][a-z]{2} [ \d]\d \d\d:\d\d:\d\d) (?P<text>.*)$")
# Facility 12, which socklog has no name for.
TWELVE = ("twelve", ["-p", "100", "-t", "app", "facility", "twelve", MARK])


@needs(SOCKLOG, "needs socklog (Debian package socklog)")
class Socklog(Receiver, unittest.TestCase):
    def test_as_the_guide_starts_it(self):
        command = substitute(guide_snippet("socklog"), {"127.0.0.1 514": f"127.0.0.1 {self.port}",
                                                         "/var/log/quillet.log": self.output})
        self.start(["sh", "-c", "exec " + in_the_foreground(command)])
        received, timestamps = self.send_cases(lambda line: SOCKLOG_LINE.match(line).groupdict(),
                                               cases=CASES + [TWELVE])
        self.assert_fields(received, {
            "tagged": {"names": "local3.info", "pri": None, "text": from_host_on("tagged")},
            "untagged": {"names": "local3.info", "pri": None, "text": from_host_on("untagged")},
            "slash": {"names": None, "pri": "<0>", "text": from_host_on("slash")},
            # A longer datagram: its first 1,024 bytes, and socklog's mark of the cut.
            "largest": {"names": "local3.info", "pri": None, "text": from_host_on("largest", kept=1024) + "..."},
            "twelve": {"names": "unknown.warn", "pri": "<100>", "text": f"{host_name()} app: facility twelve {MARK}"},
        })
        for name, fields in received.items():
            with self.subTest(case=name, field="time"):
                self.assertIn(fields["time"], timestamps)
            with self.subTest(case=name, field="sender"):
                self.assertEqual(fields["sender"], "127.0.0.1")


TSHARK = shutil.which("tshark")
TSHARK_FIELDS = ["syslog.facility", "syslog.level", "syslog.timestamp_rfc3164", "syslog.hostname", "syslog.procid",
                 "syslog.msgid"]


@needs(TSHARK, "needs tshark (Debian package tshark)")
@needs(os.geteuid() == 0, "needs root to capture on the loopback interface")
class Tshark(Receiver, unittest.TestCase):
    def test_as_the_guide_sets_it(self):
        command = substitute(guide_snippet("tshark"), {
            "udp port 5514": f"udp port {self.port}",
            "udp.port==5514": f"udp.port=={self.port}",
        })
        fields = [option for field in TSHARK_FIELDS for option in ("-e", field)]
        with open(self.output, "wb") as out:
            self.start(shlex.split(command) + ["-l", "-T", "fields", "-E", "separator=|"] + fields, stdout=out)

        def parse(line):
            return dict(zip(TSHARK_FIELDS, line.split("|", len(TSHARK_FIELDS) - 1)))

        received, timestamps = self.send_cases(parse)
        self.assert_fields(received, {
            "tagged": {"syslog.facility": "19", "syslog.level": "6", "syslog.hostname": host_name(),
                       "syslog.procid": "backup", "syslog.msgid": f": job finished {MARK}"},
            "untagged": {"syslog.procid": "", "syslog.msgid": f" job finished {MARK}"},
            "slash": {"syslog.facility": "0", "syslog.level": "0", "syslog.procid": "app",
                      "syslog.msgid": f"/worker: hi {MARK}"},
            "largest": {"syslog.procid": "big", "syslog.msgid": ": " + LARGEST_MESSAGE_WORD},
        })
        for name, fields in received.items():
            with self.subTest(case=name, field="time"):
                self.assertIn(fields["syslog.timestamp_rfc3164"], timestamps)


if __name__ == "__main__":
    unittest.main()
