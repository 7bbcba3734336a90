"""A real syslog server parses what quillet sends: rsyslog on a loopback port of its own.

The test writes its own configuration, runs rsyslogd in the foreground with a
private work directory and pid file, and stops it by its process id; the
system's own logging is never touched. One configuration is rsyslog as
installed; the other is the one docs/receivers.md gives, read out of it.
"""
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from harness import host_name, needs, run, timestamps_between, utc_now
from receivers import (LARGEST_MESSAGE_WORD, RECEIVER_OFFSET, RECEIVER_ZONE, WAIT_BOUND, free_udp_port, guide_snippet,
                       lines, substitute)

RSYSLOGD = shutil.which("rsyslogd") or ("/usr/sbin/rsyslogd" if os.path.exists("/usr/sbin/rsyslogd") else None)

WORK = 'global(workDirectory="{work}")\n'
FIELDS = """\
template(name="fields" type="string"
         string="%pri%|%syslogfacility%|%syslogseverity%|%timereported:::date-rfc3339%|%hostname%|%syslogtag%|%programname%|%msg%\\n")
"""
# rsyslog as installed: a UDP input and nothing else set.
CONFIG = WORK + FIELDS + """\
module(load="imudp")
input(type="imudp" address="127.0.0.1" port="{port}")
*.* action(type="omfile" file="{output}" template="fields")
"""


def guide_config():
    """The guide's configuration, on this test's port and file, writing the fields."""
    snippet = guide_snippet("rsyslog").replace("{", "{{").replace("}", "}}")
    return WORK + FIELDS + substitute(snippet, {
        'port="514"': 'address="127.0.0.1" port="{port}"',
        'file="/var/log/quillet.log"': 'file="{output}" template="fields"',
    })


# rsyslog's default maxMessageSize: what it keeps of a longer datagram.
SHIPPED_LIMIT = 8096


class Rsyslog:
    """rsyslogd running the configuration `config`, in a zone hours away from UTC."""
    config = CONFIG

    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.port = free_udp_port()
        self.output = os.path.join(self.work.name, "received.log")
        config = os.path.join(self.work.name, "rsyslog.conf")
        with open(config, "w") as f:
            f.write(self.config.format(work=self.work.name, port=self.port, output=self.output))
        self.server = subprocess.Popen(
            [RSYSLOGD, "-n", "-f", config, "-i", os.path.join(self.work.name, "rsyslogd.pid")],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            env=dict(os.environ, TZ=RECEIVER_ZONE))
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
        return lines(self.output)

    def wait_for_lines(self, count, deadline=WAIT_BOUND):
        end = time.monotonic() + deadline
        while time.monotonic() < end:
            lines = self.lines()
            if len(lines) >= count:
                return lines
            time.sleep(0.05)
        self.fail(f"rsyslog wrote {self.lines()!r}, expected {count} lines")

    def wait_until_listening(self):
        # UDP gives no handshake: send a probe until rsyslog has written it.
        end = time.monotonic() + WAIT_BOUND
        while time.monotonic() < end:
            self.assertIsNone(self.server.poll(), "rsyslogd exited")
            self.send("-t", "probe", "ready")
            time.sleep(0.2)
            if self.lines():
                return
        self.fail("rsyslogd never received the probe")

    def received(self, cases):
        """{case name: fields} for each case sent, and the timestamps quillet may have written."""
        already = len(self.lines())
        start = utc_now()
        for _, args in cases:
            self.send(*args)
        timestamps = {t.decode() for t in timestamps_between(start, utc_now())}
        lines = self.wait_for_lines(already + len(cases))[already:]
        names = ("pri", "facility", "severity", "reported", "host", "syslogtag", "programname", "msg")
        return {name: dict(zip(names, line.split("|", 7))) for (name, _), line in zip(cases, lines)}, timestamps

    def assert_fields(self, expected):
        """Sends the guide's cases and checks each field `expected` names for each."""
        cases = [
            ("tagged", ["-t", "backup", "job", "finished"]),
            ("untagged", ["job", "finished"]),
            ("slash", ["-p", "kern.emerg", "-t", "app/worker", "hi"]),
            ("largest", ["-t", "big", LARGEST_MESSAGE_WORD]),
        ]
        received, timestamps = self.received(cases)
        for name, fields in expected.items():
            for field, value in fields.items():
                with self.subTest(case=name, field=field):
                    self.assertEqual(received[name][field], value)
        for name, fields in received.items():
            with self.subTest(case=name, field="host"):
                self.assertEqual(fields["host"], host_name())
        return received, timestamps


@needs(RSYSLOGD, "needs rsyslogd (Debian package rsyslog)")
class RsyslogPeer(Rsyslog, unittest.TestCase):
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
                pri, facility, severity, reported, host, syslogtag, _, msg = line.split("|", 7)
                self.assertEqual(f"{pri}|{facility}|{severity}", numbers)
                self.assertEqual(host, host_name())
                self.assertEqual(syslogtag, tag)
                self.assertEqual(msg, message)
                # rsyslog adds a year; the month, day and time of day are ours.
                month_day_time = {t.decode() for t in timestamps}
                self.assertTrue(any(self.same_moment(reported, t) for t in month_day_time), (reported, timestamps))

    def test_as_installed_the_guide_s_table_holds(self):
        untruncated_head = "<158>Mmm dd hh:mm:ss " + host_name() + " big:"
        received, timestamps = self.assert_fields({
            "tagged": {"syslogtag": "backup:", "programname": "backup", "msg": " job finished"},
            "untagged": {"syslogtag": "", "programname": "", "msg": " job finished"},
            "slash": {"syslogtag": "app/worker:", "programname": "app", "msg": " hi"},
            "largest": {"msg": " " + "x" * (SHIPPED_LIMIT - len(untruncated_head.encode()) - 1)},
        })
        # The line's time of day, read as the receiver's local time.
        for name, fields in received.items():
            with self.subTest(case=name, field="reported"):
                self.assertTrue(fields["reported"].endswith(RECEIVER_OFFSET), fields["reported"])
                self.assertTrue(any(self.same_moment(fields["reported"], t) for t in timestamps))

    @staticmethod
    def same_moment(rfc3339, bsd):
        months = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
        date, _, rest = rfc3339.partition("T")
        _, month, day = date.split("-")
        return bsd == f"{months[int(month) - 1]} {day} {rest[:8]}"



@needs(RSYSLOGD, "needs rsyslogd (Debian package rsyslog)")
class RsyslogAsTheGuideSetsIt(Rsyslog, unittest.TestCase):
    config = guide_config()

    def test_fields_are_read_as_meant(self):
        received, timestamps = self.assert_fields({
            "tagged": {"pri": "158", "syslogtag": "backup:", "programname": "backup", "msg": "job finished"},
            "untagged": {"syslogtag": "", "programname": "", "msg": "job finished"},
            "slash": {"pri": "0", "syslogtag": "app/worker:", "programname": "app/worker", "msg": "hi"},
            "largest": {"msg": LARGEST_MESSAGE_WORD},
        })
        for name, fields in received.items():
            with self.subTest(case=name, field="reported"):
                self.assertTrue(fields["reported"].endswith("+00:00"), fields["reported"])
                self.assertTrue(any(RsyslogPeer.same_moment(fields["reported"], t) for t in timestamps))


if __name__ == "__main__":
    unittest.main()
