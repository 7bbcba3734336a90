"""A real syslog server parses what quillet sends: rsyslog on a loopback port of its own.

rsyslogd, from the rsyslog package unpacked by tools/test.sh, runs as Debian's
service starts it, in the foreground, in a private root (receivers.PrivateRoot):
the package's own files with Debian's rsyslog.conf, the files placed where
docs/receivers.md places them, and whatever rsyslog writes kept there, so
neither the machine's configuration nor its logs come in and the system's own
logging is never touched. It is stopped by its process id. One configuration
is rsyslog as installed with only a UDP input added; the other is the guide's,
read out of it. Either way the kernel's log stays out: its input is commented
out of rsyslog.conf, and the lines the tests read are their own.
"""
import os
import unittest

from harness import host_name, needs, run, timestamps_between, utc_now
from receivers import (AFTER_TIMESTAMP, CASES, LARGEST_MESSAGE_WORD, MARK, PRIVATE_ROOT, PROBE, RECEIVER_OFFSET,
                       PrivateRoot, can_make_a_private_root, free_udp_port, guide_snippet, start, stop, substitute,
                       udp_sockets, unpacked_program, wait_for_lines, wait_until_written, work_folder)

RSYSLOGD = unpacked_program("rsyslog", "rsyslogd")
MAIN = "/etc/rsyslog.conf"

# Where the tests have rsyslog write the fields, with the guide's template.
FIELDS = "/var/log/quillet.fields"
FIELD_NAMES = ("pri", "facility", "severity", "reported", "host", "syslogtag", "programname", "msg")
# The lines of Debian's rsyslog.conf that, uncommented, give it a UDP input.
UDP_LINES = '#module(load="imudp")\n#input(type="imudp" port="514")'
# The line of Debian's rsyslog.conf that reads the kernel's log.
KERNEL_INPUT = 'module(load="imklog")'
# rsyslog's default maxMessageSize: what it keeps of a longer datagram.
SHIPPED_LIMIT = 8096


def main_file(root, port=None):
    """Debian's rsyslog.conf, its kernel input commented out; with `port`, its UDP lines uncommented,
    on loopback and that port."""
    replacements = {KERNEL_INPUT: "#" + KERNEL_INPUT}
    if port is not None:
        replacements[UDP_LINES] = f'module(load="imudp")\ninput(type="imudp" address="127.0.0.1" port="{port}")'
    return substitute(root.shipped(MAIN), replacements)


def guide_file(port):
    """The guide's /etc/rsyslog.d/quillet.conf on loopback and `port`, writing the guide's fields too."""
    action = 'action(type="omfile" file="/var/log/quillet.log")'
    return guide_snippet("rsyslog-fields") + substitute(guide_snippet("rsyslog"), {
        'port="514"': f'address="127.0.0.1" port="{port}"',
        action: action + f'\n    action(type="omfile" file="{FIELDS}" template="quillet.fields")',
    })


class Rsyslog:
    """rsyslogd -n -iNONE in a private root holding Debian's rsyslog.conf without its kernel input and what
    `configure` places, in a zone hours away from UTC."""

    def configure(self, root):
        raise NotImplementedError

    def setUp(self):
        self.work = work_folder()
        self.port = free_udp_port()
        self.root = PrivateRoot(os.path.join(self.work.name, "root"), "rsyslog")
        self.root.place(MAIN, main_file(self.root))
        self.configure(self.root)
        self.server = start(self.root.command(["/usr/sbin/rsyslogd", "-n", "-iNONE"]),
                            os.path.join(self.work.name, "home"))
        wait_until_written(self.server, lambda: self.send(*PROBE), self.root.path(FIELDS))

    def tearDown(self):
        stop(self.server)
        self.work.cleanup()

    def send(self, *args):
        result = run(["-l", "127.0.0.1", "-u", str(self.port)] + list(args))
        self.assertEqual(result.status, 0, result.stderr)

    def received(self, cases):
        """{case name: fields} for each case sent, and the timestamps quillet may have written."""
        start_time = utc_now()
        for _, args in cases:
            self.send(*args)
        timestamps = {t.decode() for t in timestamps_between(start_time, utc_now())}
        lines = wait_for_lines(self.root.path(FIELDS), len(cases))
        self.assertEqual(self.root.foreign_lines("rsyslogd"), {})
        return {name: dict(zip(FIELD_NAMES, line.split("|", 7))) for (name, _), line in zip(cases, lines)}, timestamps

    def assert_fields(self, expected):
        """Sends the guide's cases and checks each field `expected` names for each."""
        received, timestamps = self.received(CASES)
        for name, fields in expected.items():
            for field, value in fields.items():
                with self.subTest(case=name, field=field):
                    self.assertEqual(received[name][field], value)
        for name, fields in received.items():
            with self.subTest(case=name, field="host"):
                self.assertEqual(fields["host"], host_name())
        return received, timestamps

    def assert_file_lines(self, name, received, cases):
        """The lines of the file NAME for the cases named, in Debian's default file format."""
        written = wait_for_lines(self.root.path(name), len(CASES))
        for (case, _), line in zip(CASES, written):
            if case in cases:
                with self.subTest(case=case, file=name):
                    self.assertEqual(line, f"{received[case]['reported']} {host_name()} {AFTER_TIMESTAMP[case]}")


def same_moment(rfc3339, bsd):
    months = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]
    date, _, rest = rfc3339.partition("T")
    _, month, day = date.split("-")
    return bsd == f"{months[int(month) - 1]} {day} {rest[:8]}"


needs_rsyslog = needs(RSYSLOGD, "needs rsyslogd (Debian package rsyslog, unpacked by tools/test.sh)")
needs_a_private_root = needs(can_make_a_private_root(), PRIVATE_ROOT)


@needs_rsyslog
@needs_a_private_root
class RsyslogPeer(Rsyslog, unittest.TestCase):
    """As installed: Debian's rsyslog.conf with its UDP lines uncommented, and the guide's fields template
    writing every line."""

    def configure(self, root):
        root.place(MAIN, main_file(root, self.port))
        root.place("/etc/rsyslog.d/fields.conf", guide_snippet("rsyslog-fields") +
                   f'*.* action(type="omfile" file="{FIELDS}" template="quillet.fields")\n')

    def test_fields_are_parsed_as_sent(self):
        cases = [
            (["-t", "backup", "job", "finished", MARK], "158|19|6", "backup:", f" job finished {MARK}"),
            (["-p", "kern.emerg", "-t", "kernel", "panic", MARK], "0|0|0", "kernel:", f" panic {MARK}"),
            (["-p", "local7.debug", "-t", "t\u00e2che", "h\u00e9llo", "\u2713", MARK], "191|23|7", "t\u00e2che:",
             f" h\u00e9llo \u2713 {MARK}"),
            (["-p", "100", "-t", "app", "facility", "twelve", MARK], "100|12|4", "app:", f" facility twelve {MARK}"),
            (["-p", "+43", "-t", "sys", "--", "-5", "degrees", MARK], "43|5|3", "sys:", f" -5 degrees {MARK}"),
        ]
        received, timestamps = self.received([(str(i), args) for i, (args, _, _, _) in enumerate(cases)])
        for i, (args, numbers, tag, message) in enumerate(cases):
            fields = received[str(i)]
            with self.subTest(args=args):
                self.assertEqual(f"{fields['pri']}|{fields['facility']}|{fields['severity']}", numbers)
                self.assertEqual(fields["host"], host_name())
                self.assertEqual(fields["syslogtag"], tag)
                self.assertEqual(fields["msg"], message)
                # rsyslog adds a year; the month, day and time of day are ours.
                self.assertTrue(any(same_moment(fields["reported"], t) for t in timestamps), (fields, timestamps))

    def test_as_installed_the_guide_s_table_holds(self):
        untruncated_head = "<158>Mmm dd hh:mm:ss " + host_name() + " big:"
        received, timestamps = self.assert_fields({
            "tagged": {"syslogtag": "backup:", "programname": "backup", "msg": f" job finished {MARK}"},
            "untagged": {"syslogtag": "", "programname": "", "msg": f" job finished {MARK}"},
            "slash": {"syslogtag": "app/worker:", "programname": "app", "msg": f" hi {MARK}"},
            "largest": {"msg": " " + LARGEST_MESSAGE_WORD[:SHIPPED_LIMIT - len(untruncated_head.encode()) - 1]},
        })
        # The line's time of day, read as the receiver's local time.
        for name, fields in received.items():
            with self.subTest(case=name, field="reported"):
                self.assertTrue(fields["reported"].endswith(RECEIVER_OFFSET), fields["reported"])
                self.assertTrue(any(same_moment(fields["reported"], t) for t in timestamps))
        # Debian's rules write each line to /var/log/syslog as the guide's file has it, the msg's space
        # leading or not (the long message is cut there).
        self.assert_file_lines("/var/log/syslog", received, ("tagged", "untagged", "slash"))


@needs_rsyslog
@needs_a_private_root
class RsyslogAsTheGuideSetsIt(Rsyslog, unittest.TestCase):
    """The guide's /etc/rsyslog.d/quillet.conf beside Debian's rsyslog.conf, as shipped but for its kernel input."""

    def configure(self, root):
        root.place("/etc/rsyslog.d/quillet.conf", guide_file(self.port))

    def test_fields_are_read_as_meant(self):
        received, timestamps = self.assert_fields({
            "tagged": {"pri": "158", "syslogtag": "backup:", "programname": "backup", "msg": f"job finished {MARK}"},
            "untagged": {"syslogtag": "", "programname": "", "msg": f"job finished {MARK}"},
            "slash": {"pri": "0", "syslogtag": "app/worker:", "programname": "app/worker", "msg": f"hi {MARK}"},
            "largest": {"msg": LARGEST_MESSAGE_WORD},
        })
        for name, fields in received.items():
            with self.subTest(case=name, field="reported"):
                self.assertTrue(fields["reported"].endswith("+00:00"), fields["reported"])
                self.assertTrue(any(same_moment(fields["reported"], t) for t in timestamps))
        # The file the guide names, in Debian's default file format: the space after the tag is back.
        self.assert_file_lines("/var/log/quillet.log", received, AFTER_TIMESTAMP)


@needs_rsyslog
@needs_a_private_root
class RsyslogListeningTwice(Rsyslog, unittest.TestCase):
    """The guide's file with the main file's UDP lines uncommented too."""

    def configure(self, root):
        RsyslogPeer.configure(self, root)
        root.place("/etc/rsyslog.d/quillet.conf", guide_file(self.port))

    def test_rsyslog_complains_and_listens_twice(self):
        complaint = "module 'imudp' already in this config, cannot be added"
        self.assertTrue(any(complaint in line for line in self.root.lines("/var/log/syslog")),
                        self.root.lines("/var/log/syslog"))
        # The UDP sockets of the rsyslogd this test started, and of no other process.
        self.assertEqual(udp_sockets(self.server.pid), [f"127.0.0.1:{self.port}"] * 2)


if __name__ == "__main__":
    unittest.main()
