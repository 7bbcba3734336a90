"""Log receivers other than rsyslog read quillet's line as docs/receivers.md says.

Each receiver runs in the foreground on a loopback port of its own choosing,
in a zone hours away from UTC, with files under a private folder, and is
stopped by its process id; the system's own logging is never touched. Each
runs as installed and, where the guide gives one, with the guide's
configuration read out of the guide.
"""
import glob
import os
import shlex
import shutil
import subprocess
import tempfile
import time
import unittest

from harness import host_name, needs, run, timestamps_between, utc_now
from receivers import (LARGEST_MESSAGE_WORD, RECEIVER_OFFSET, free_udp_port, guide_snippet, lines, loopback_name,
                       program, start, stop, substitute, unpacked_root, wait_for_lines, wait_until_written)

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


def from_host_on(case, kept=None):
    """The line from its HOST field on; with `kept`, of the datagram's first `kept` bytes
    (all of the ASCII cases' header is `<PRI>Mmm dd hh:mm:ss `)."""
    pri = "<0>" if case == "slash" else "<158>"
    text = host_name() + " " + AFTER_TIMESTAMP[case]
    return text if kept is None else text[:kept - len(pri) - len("Mmm dd hh:mm:ss ")]


class Receiver:
    """Runs a receiver, sends the cases to it and hands back what it wrote."""

    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.port = free_udp_port()
        self.output = os.path.join(self.work.name, "received.log")
        self.processes = []

    def tearDown(self):
        for process in reversed(self.processes):
            stop(process)
        self.work.cleanup()

    def path(self, name):
        return os.path.join(self.work.name, name)

    def start(self, command, **popen):
        process = start(command, **popen)
        self.processes.append(process)
        return process

    def send(self, *args):
        result = run(["-l", "127.0.0.1", "-u", str(self.port)] + list(args))
        self.assertEqual(result.status, 0, result.stderr)

    def send_cases(self, parse):
        """{case name: parsed line}, and the timestamps quillet may have written."""
        wait_until_written(self.processes[-1], lambda: self.send("-t", "probe", "ready"), self.output)
        begin = utc_now()
        for _, args in CASES:
            self.send(*args)
        timestamps = {t.decode() for t in timestamps_between(begin, utc_now())}
        received = wait_for_lines(self.output, len(CASES))
        self.assertEqual(len(received), len(CASES), received)
        return {name: parse(line) for (name, _), line in zip(CASES, received)}, timestamps

    def assert_fields(self, received, expected):
        for name, fields in expected.items():
            for field, value in fields.items():
                with self.subTest(case=name, field=field):
                    self.assertEqual(received[name][field], value)


# syslog-ng: installed, or from the package tools/test.sh unpacks beside rsyslog.
SYSLOG_NG = program("syslog-ng", "syslog-ng-core")
SYSLOG_NG_FIELDS = r'template("${PRI}|${ISODATE}|${HOST}|${PROGRAM}|${MESSAGE}\n")'
SYSLOG_NG_AS_INSTALLED = """\
source s_quillet { network(ip("127.0.0.1") port(514) transport("udp")); };
destination d_quillet { file("/var/log/quillet.log"); };
log { source(s_quillet); destination(d_quillet); };
"""


@needs(SYSLOG_NG, "needs syslog-ng (Debian package syslog-ng-core, unpacked by tools/test.sh)")
class SyslogNg(Receiver, unittest.TestCase):
    def run_syslog_ng(self, config):
        config = substitute(config, {
            "port(514)": f'ip("127.0.0.1") port({self.port})',
            'file("/var/log/quillet.log")': f'file("{self.output}" {SYSLOG_NG_FIELDS})',
        })
        root = os.path.dirname(os.path.dirname(os.path.dirname(SYSLOG_NG)))
        modules = sorted(glob.glob(os.path.join(root, "usr", "lib", "syslog-ng", "3.*")))
        version = os.path.basename(modules[-1]) if modules else "3.38"
        with open(self.path("syslog-ng.conf"), "w") as f:
            f.write(f"@version: {version}\n" + config)
        command = [SYSLOG_NG, "-F", "-f", self.path("syslog-ng.conf"), "--persist-file", self.path("persist"),
                   "--pidfile", self.path("pid"), "--control", self.path("control")]
        env = {}
        if root == unpacked_root("syslog-ng-core"):
            command.append("--module-path=" + modules[-1])
            env["LD_LIBRARY_PATH"] = os.path.join(root, "usr", "lib", "syslog-ng")
        self.start(command, env_extra=env)
        return self.send_cases(lambda line: dict(zip(("pri", "time", "host", "program", "message"),
                                                     line.split("|", 4))))

    def check_common(self, received, timestamps, offset):
        self.assert_fields(received, {
            "tagged": {"pri": "158", "program": "backup", "message": "job finished"},
            "untagged": {"program": "job", "message": "finished"},
            "slash": {"pri": "0", "program": "app/worker", "message": "hi"},
            "largest": {"message": LARGEST_MESSAGE_WORD},
        })
        for name, fields in received.items():
            with self.subTest(case=name, field="time"):
                self.assertTrue(fields["time"].endswith(offset), fields["time"])
                self.assertIn(bsd_moment(fields["time"]), timestamps)

    def test_as_installed(self):
        received, timestamps = self.run_syslog_ng(SYSLOG_NG_AS_INSTALLED)
        self.check_common(received, timestamps, RECEIVER_OFFSET)
        self.assert_fields(received, {name: {"host": loopback_name()} for name, _ in CASES})

    def test_as_the_guide_sets_it(self):
        received, timestamps = self.run_syslog_ng(guide_snippet("syslog-ng"))
        self.check_common(received, timestamps, "+00:00")
        self.assert_fields(received, {name: {"host": host_name()} for name, _ in CASES})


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
    # busybox syslogd binds /dev/log, following a symbolic link there: in a mount
    # namespace of its own, /dev is an empty tmpfs whose log leads to the test's socket.
    def test_relayed_as_the_guide_sets_it(self):
        socket_path = self.path("log")
        script = 'mount -t tmpfs none /dev && ln -s "$1" /dev/log && exec "$2" syslogd -n -O "$3"'
        self.start(["unshare", "-m", "sh", "-c", script, "sh", socket_path, BUSYBOX, self.output])
        self.wait_for_socket(socket_path)
        relay = substitute(guide_snippet("busybox"), {
            "UDP-RECV:514,": f"UDP-RECV:{self.port},",
            "UNIX-SENDTO:/dev/log": f"UNIX-SENDTO:{socket_path}",
        })
        self.start(shlex.split(relay))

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

    def wait_for_socket(self, path):
        end = time.monotonic() + 20
        while not os.path.exists(path):
            self.assertIsNone(self.processes[-1].poll(), "busybox syslogd exited")
            self.assertLess(time.monotonic(), end, "busybox syslogd never made its socket")
            time.sleep(0.05)


def inetutils_syslogd():
    """inetutils' syslogd, installed or unpacked; never another daemon of the same name."""
    for candidate in (program("syslogd", "inetutils-syslogd"),
                      os.path.join(unpacked_root("inetutils-syslogd"), "usr", "sbin", "syslogd")):
        if candidate and os.path.exists(candidate):
            version = subprocess.run([candidate, "--version"], capture_output=True, text=True).stdout
            if "inetutils" in version:
                return candidate
    return None


INETUTILS_SYSLOGD = inetutils_syslogd()


@needs(INETUTILS_SYSLOGD, "needs inetutils' syslogd (Debian package inetutils-syslogd, unpacked by tools/test.sh)")
class InetutilsSyslogd(Receiver, unittest.TestCase):
    def test_as_the_guide_sets_it(self):
        kern, user = self.path("kern.log"), self.path("user.log")
        config = substitute(guide_snippet("inetutils"), {"/var/log/quillet.log": self.output})
        with open(self.path("syslog.conf"), "w") as f:
            f.write(config + f"kern.*\t{kern}\nuser.*\t{user}\n")
        os.mkdir(self.path("syslog.d"))
        self.start([INETUTILS_SYSLOGD, "-n", "-r", "-b", "127.0.0.1", "-B", str(self.port), "--no-klog",
                    "--no-unixaf", "-P", self.path("pid"), "-f", self.path("syslog.conf"), "-D", self.path("syslog.d")])

        def parse(line):
            sender, text = line[16:].split(" ", 1)
            return {"time": line[:15], "host": sender, "text": text}

        received, timestamps = self.send_cases(parse)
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
                self.assertEqual(fields["host"], loopback_name())
        # Priority 0 is filed under user, never under kern.
        self.assertEqual(lines(kern), [])
        self.assertEqual([line[16:] for line in lines(user)], [f"{loopback_name()} {from_host_on('slash')}"])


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
                       "syslog.procid": "backup", "syslog.msgid": ": job finished"},
            "untagged": {"syslog.procid": "", "syslog.msgid": " job finished"},
            "slash": {"syslog.facility": "0", "syslog.level": "0", "syslog.procid": "app",
                      "syslog.msgid": "/worker: hi"},
            "largest": {"syslog.procid": "big", "syslog.msgid": ": " + LARGEST_MESSAGE_WORD},
        })
        for name, fields in received.items():
            with self.subTest(case=name, field="time"):
                self.assertIn(fields["syslog.timestamp_rfc3164"], timestamps)


if __name__ == "__main__":
    unittest.main()
