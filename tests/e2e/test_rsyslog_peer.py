"""A real syslog server parses what quillet sends: rsyslog on a loopback port of its own.

The test writes its own configuration, runs rsyslogd in the foreground with a
private work directory and pid file, and stops it by its process id; the
system's own logging is never touched.
"""
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

from harness import host_name, needs, run, timestamps_between, utc_now

RSYSLOGD = shutil.which("rsyslogd") or ("/usr/sbin/rsyslogd" if os.path.exists("/usr/sbin/rsyslogd") else None)

CONFIG = """\
global(workDirectory="{work}")
module(load="imudp")
input(type="imudp" address="127.0.0.1" port="{port}")
template(name="fields" type="string"
         string="%pri%|%syslogfacility%|%syslogseverity%|%timereported:::date-rfc3339%|%hostname%|%syslogtag%|%msg%\\n")
*.* action(type="omfile" file="{output}" template="fields")
"""


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


@needs(RSYSLOGD, "needs rsyslogd (Debian package rsyslog)")
class RsyslogPeer(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.port = free_udp_port()
        self.output = os.path.join(self.work.name, "received.log")
        config = os.path.join(self.work.name, "rsyslog.conf")
        with open(config, "w") as f:
            f.write(CONFIG.format(work=self.work.name, port=self.port, output=self.output))
        self.server = subprocess.Popen(
            [RSYSLOGD, "-n", "-f", config, "-i", os.path.join(self.work.name, "rsyslogd.pid")],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.wait_until_listening()

    def tearDown(self):
        self.server.send_signal(signal.SIGTERM)
        try:
            self.server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.server.kill()
            self.server.wait()
        self.work.cleanup()

    def send(self, *args):
        result = run(["-l", "127.0.0.1", "-u", str(self.port)] + list(args))
        self.assertEqual(result.status, 0, result.stderr)

    def lines(self):
        if not os.path.exists(self.output):
            return []
        with open(self.output, "rb") as f:
            return f.read().decode("utf-8").splitlines()

    def wait_for_lines(self, count, deadline=20.0):
        end = time.monotonic() + deadline
        while time.monotonic() < end:
            lines = self.lines()
            if len(lines) >= count:
                return lines
            time.sleep(0.05)
        self.fail(f"rsyslog wrote {self.lines()!r}, expected {count} lines")

    def wait_until_listening(self):
        # UDP gives no handshake: send a probe until rsyslog has written it.
        end = time.monotonic() + 20
        while time.monotonic() < end:
            self.assertIsNone(self.server.poll(), "rsyslogd exited")
            self.send("-t", "probe", "ready")
            time.sleep(0.2)
            if self.lines():
                return
        self.fail("rsyslogd never received the probe")

    def test_fields_are_parsed_as_sent(self):
        already = len(self.lines())
        cases = [
            (["-t", "backup", "job", "finished"], "158|19|6", "backup:", " job finished"),
            (["-p", "kern.emerg", "-t", "kernel", "panic"], "0|0|0", "kernel:", " panic"),
            (["-p", "local7.debug", "-t", "t\u00e2che", "h\u00e9llo", "\u2713"], "191|23|7", "t\u00e2che:",
             " h\u00e9llo \u2713"),
            (["-p", "100", "-t", "app", "facility", "twelve"], "100|12|4", "app:", " facility twelve"),
            (["-p", "+43", "-t", "sys", "--", "-5", "degrees"], "43|5|3", "sys:", " -5 degrees"),
        ]
        start = utc_now()
        for args, _, _, _ in cases:
            self.send(*args)
        timestamps = timestamps_between(start, utc_now())
        received = self.wait_for_lines(already + len(cases))[already:]
        for (args, numbers, tag, message), line in zip(cases, received):
            with self.subTest(args=args):
                pri, facility, severity, reported, host, syslogtag, msg = line.split("|", 6)
                self.assertEqual(f"{pri}|{facility}|{severity}", numbers)
                self.assertEqual(host, host_name())
                self.assertEqual(syslogtag, tag)
                self.assertEqual(msg, message)
                # rsyslog adds a year; the month, day and time of day are ours.
                month_day_time = {t.decode() for t in timestamps}
                self.assertTrue(any(self.same_moment(reported, t) for t in month_day_time), (reported, timestamps))

    @staticmethod
    def same_moment(rfc3339, bsd):
        months = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
        date, _, rest = rfc3339.partition("T")
        _, month, day = date.split("-")
        return bsd == f"{months[int(month) - 1]} {day} {rest[:8]}"


if __name__ == "__main__":
    unittest.main()
