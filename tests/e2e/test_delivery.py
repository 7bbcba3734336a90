"""The datagram as a receiver on loopback sees it, the send report, the echo and the failures."""
import re
import shutil
import subprocess
import tempfile
import unittest

from harness import (BANNER, PROGRAM, RUNNER, UNDER_EMULATOR, Receiver, bounded, closed_after_opening, echo,
                     environment, host_name, needs, not_on_this_build, requires_native, run, sent_report, socket_calls,
                     timestamps_between, utc_now)

HEADER = re.compile(rb"^<(\d+)>([A-Z][a-z]{2} \d\d \d\d:\d\d:\d\d) ")


class Delivery(unittest.TestCase):
    def send(self, args, receiver, server="127.0.0.1", env=None):
        start = utc_now()
        result = run(["-l", server, "-u", str(receiver.port)] + args, env=env)
        end = utc_now()
        return result, receiver.receive(), timestamps_between(start, end)

    def assert_line(self, datagram, priority, rest, timestamps):
        match = HEADER.match(datagram)
        self.assertIsNotNone(match, datagram)
        self.assertEqual(match.group(1), str(priority).encode())
        self.assertIn(match.group(2), timestamps)
        self.assertEqual(datagram[match.end():], rest)

    def test_the_worked_example(self):
        with Receiver() as receiver:
            start = utc_now()
            result = run(["-s", "-t", "backup", "-u", str(receiver.port), "job", "finished"])
            datagram = receiver.receive()
            timestamps = timestamps_between(start, utc_now())
        host = host_name().encode()
        self.assert_line(datagram, 158, host + b" backup: job finished", timestamps)
        self.assertEqual(result.status, 0)
        self.assertEqual(result.stdout, BANNER + sent_report(datagram, receiver.port))
        self.assertEqual(result.stderr, echo(datagram, receiver.port, server="localhost"))

    def test_priorities_tags_and_words_reach_the_line(self):
        host = host_name().encode()
        cases = [
            (["-p", "kern.emerg", "x"], 0, host + b"  x"),
            (["-p", "+0191", "-t", "t", "a", "", "b"], 191, host + b" t: a  b"),
            (["-p100", "-t", "app:", "--", "-5", "degrees"], 100, host + b" app:: -5 degrees"),
            (["-t", "my app", "line\nbreak"], 158, host + b" my app: line\nbreak"),
            ([""], 158, host + b"  "),
        ]
        with Receiver() as receiver:
            for args, priority, rest in cases:
                with self.subTest(args=args):
                    result, datagram, timestamps = self.send(args, receiver)
                    self.assertEqual(result.status, 0)
                    self.assert_line(datagram, priority, rest, timestamps)
                    # Without -s nothing is echoed: standard error stays empty.
                    self.assertEqual(result.stderr, b"")

    def test_counts_bytes_not_characters(self):
        with Receiver() as receiver:
            result, datagram, _ = self.send(["-t", "t\u00e2che", "h\u00e9llo \u2713 \U0001f600"], receiver)
        self.assertTrue(datagram.endswith(" t\u00e2che: h\u00e9llo \u2713 \U0001f600".encode()))
        self.assertEqual(result.stdout, BANNER + sent_report(datagram, receiver.port))

    def test_echo_shows_the_server_as_typed_and_the_port_as_a_number(self):
        with Receiver() as receiver:
            result = run(["-s", "-l", "127.0.0.1", "-u", "+0%d" % receiver.port, "x"])
            datagram = receiver.receive()
        self.assertEqual(result.stderr, echo(datagram, receiver.port))
        self.assertTrue(datagram.endswith(b"  x"), "no tag: two spaces before the message")

    def test_the_report_comes_before_the_echo_on_one_stream(self):
        with Receiver() as receiver:
            result = run(["-s", "-l", "127.0.0.1", "-u", str(receiver.port), "x"], stderr=subprocess.STDOUT)
            datagram = receiver.receive()
        self.assertEqual(result.stdout, BANNER + sent_report(datagram, receiver.port) + echo(datagram, receiver.port))

    def test_the_timestamp_is_utc_whatever_the_time_zone(self):
        # Fourteen hours east of UTC, from a rule that needs no zone files.
        with Receiver() as receiver:
            _, datagram, timestamps = self.send(["x"], receiver, env=dict(environment(), TZ="QUI-14"))
        self.assert_line(datagram, 158, host_name().encode() + b"  x", timestamps)

    @requires_native  # Wine reports the computer name its prefix recorded, not the namespace's
    def test_the_host_name_is_cut_at_the_first_dot(self):
        unshare = shutil.which("unshare")
        probe = subprocess.run([unshare, "-u", "hostname", "box.example.org"], capture_output=True) if unshare else None
        if not probe or probe.returncode != 0:
            self.skipTest("cannot set a host name in a new namespace here")
        # The longest name the system allows, 64 characters, comes whole.
        longest = "h" * 64
        for name, field in (("box.example.org", b"box"), (longest, longest.encode())):
            with self.subTest(name=name), Receiver() as receiver:
                command = [unshare, "-u", "sh", "-c", 'hostname "$0" && exec "$@"', name]
                command += RUNNER + [PROGRAM, "-l", "127.0.0.1", "-u", str(receiver.port), "x"]
                completed = bounded(command, env=environment(), stdin=subprocess.DEVNULL, capture_output=True)
                datagram = receiver.receive()
                self.assertEqual(completed.returncode, 0, completed.stderr)
                self.assertRegex(datagram, rb"^<158>[A-Z][a-z]{2} \d\d \d\d:\d\d:\d\d " + field + rb"  x$")

    def test_the_sending_port_is_one_the_system_picks(self):
        # Bound to port 0, the socket gets an ephemeral port, never a fixed low one.
        with Receiver() as receiver:
            run(["-l", "127.0.0.1", "-u", str(receiver.port), "x"])
            receiver.socket.settimeout(10)
            _, (address, port) = receiver.socket.recvfrom(1 << 17)
        self.assertEqual(address, "127.0.0.1")
        self.assertGreaterEqual(port, 1024)

    def test_a_literal_address_is_used_as_given(self):
        with Receiver("127.0.0.2") as receiver:
            result, datagram, _ = self.send(["x"], receiver, server="127.0.0.2")
        self.assertEqual(result.stdout, BANNER + sent_report(datagram, receiver.port, address="127.0.0.2"))

    def test_a_name_with_two_addresses_gets_the_first_the_resolver_gives(self):
        # A private /etc/hosts gives the name two loopback addresses, the
        # file's first not the one the resolver's sorting puts first.
        unshare = shutil.which("unshare")
        probe = subprocess.run([unshare, "--mount", "true"], capture_output=True) if unshare else None
        if not probe or probe.returncode != 0:
            self.skipTest("cannot make a mount namespace here")
        name = "quillet-twice.test"
        with tempfile.NamedTemporaryFile("w", suffix=".hosts") as hosts:
            hosts.write(f"127.0.0.2 {name}\n127.0.0.1 {name}\n")
            hosts.flush()
            private_hosts = [unshare, "--mount", "sh", "-c", 'mount --bind "$0" /etc/hosts && exec "$@"', hosts.name]
            # The resolver's order, as the program asks it (any family), one entry per address.
            answer = bounded(private_hosts + ["getent", "ahosts", name], capture_output=True, text=True).stdout
            order = list(dict.fromkeys(line.split()[0] for line in answer.splitlines()))
            self.assertEqual(sorted(order), ["127.0.0.1", "127.0.0.2"], answer)
            with Receiver(order[0]) as first, Receiver(order[1], port=first.port) as other:
                completed = bounded(private_hosts + RUNNER + [PROGRAM, "-l", name, "-u", str(first.port), "x"],
                                    env=environment(), stdin=subprocess.DEVNULL, capture_output=True)
                datagram = first.receive()
                self.assertTrue(other.nothing_arrives(), "sent to one address only")
        self.assertEqual(completed.stdout, BANNER + sent_report(datagram, first.port, address=order[0]))

    def test_a_datagram_too_large_is_reported_on_standard_output_and_still_echoed(self):
        # 70,002 bytes in 23,334 characters: within a Windows command line, beyond any UDP datagram.
        message = "\u2713" * 23334
        with Receiver() as receiver:
            result = run(["-s", "-l", "127.0.0.1", "-u", str(receiver.port), message])
            self.assertTrue(receiver.nothing_arrives())
        self.assertEqual(result.status, 0)
        report = result.stdout[len(BANNER):]
        self.assertTrue(report.startswith(b"Failed to send to 127.0.0.1:%d: " % receiver.port), report)
        self.assertTrue(re.search(rb" \(os error -?\d+\)\n$", report), report)
        self.assertTrue(result.stderr.endswith(echo(message.encode(), receiver.port)))

    def test_port_zero_is_attempted_and_the_answer_reported(self):
        result = run(["-l", "127.0.0.1", "-u", "0", "x"])
        self.assertEqual(result.status, 0)
        self.assertRegex(result.stdout[len(BANNER):],
                         rb"^(Successfully sent \d+ bytes to 127\.0\.0\.1:0|Failed to send to 127\.0\.0\.1:0: .+)\n$")


class Failures(unittest.TestCase):
    def assert_report(self, args, stderr, status=1):
        result = run(args)
        self.assertEqual(result.stdout, BANNER)
        self.assertEqual(result.stderr, stderr)
        self.assertEqual(result.status, status)

    def test_rejected_priorities_are_quoted(self):
        self.assert_report(["-p", "foo.info", "x"], b'Error: "Unknown facility: foo"\n')
        self.assert_report(["-p", "192", "x"], b'Error: "Priority 192 is out of range (0-191)"\n')
        self.assert_report(["-p", 'a"b\\c', "x"], b'Error: "Invalid priority format: a\\"b\\\\c"\n')
        self.assert_report(["-p", "local3.\u00e9\t\u00a0", "x"],
                           'Error: "Unknown severity: \u00e9\\t\\u{a0}"\n'.encode())

    def test_the_priority_is_reported_before_the_port(self):
        self.assert_report(["-p", "bad", "-u", "bad", "x"], b'Error: "Invalid priority format: bad"\n')

    def test_a_bad_port_stops_the_run_before_the_network(self):
        self.assert_report(["-u", "65536", "-l", "unreachable.invalid", "-s", "x"],
                           b'Error: "Invalid port number: 65536"\n')
        self.assert_report(["-u", " 514", "x"], b'Error: "Invalid port number:  514"\n')

    def test_ipv6_destinations_have_no_ipv4_address(self):
        for server in ("[::1]", "::1"):
            self.assert_report(["-s", "-l", server, "x"],
                               b"Error sending syslog message: No IPv4 address found for hostname '%s'\n"
                               % server.encode())

    def test_a_name_that_does_not_resolve(self):
        # A name with an empty label: the resolver refuses it itself and asks no
        # name server, so the test sends nothing off the machine.
        result = run(["-s", "-l", "bad..name", "x"])
        self.assertEqual(result.status, 1)
        self.assertEqual(result.stdout, BANNER)
        # The resolver's own text and code: WSAHOST_NOT_FOUND on Windows, EAI_NONAME here.
        reason = rb".+ \(os error 11001\)" if UNDER_EMULATOR else rb"Name or service not known \(os error -2\)"
        self.assertRegex(result.stderr, rb"^Error sending syslog message: Failed to resolve hostname "
                                        rb"'bad\.\.name': " + reason + rb"\n$")

    def test_a_server_with_its_own_port_is_not_split(self):
        result = run(["-l", "localhost:600", "x"])
        self.assertEqual(result.status, 1)
        self.assertTrue(result.stderr.startswith(b"Error sending syslog message: Failed to resolve hostname "
                                                 b"'localhost:600': "), result.stderr)


@requires_native
@needs(shutil.which("strace"), "needs strace")
class SocketLifetime(unittest.TestCase):
    """Every path that opens the socket closes it."""

    def trace(self, args):
        with tempfile.NamedTemporaryFile() as log:
            bounded(["strace", "-f", "-qq", "-e", "trace=socket,close", "-o", log.name, PROGRAM] + args,
                    env=environment(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            calls = log.read().decode(errors="replace")
        return calls, socket_calls(calls)

    def assert_closed(self, args):
        calls, opened = self.trace(args)
        self.assertEqual(len(opened), 1, calls)
        self.assertTrue(closed_after_opening(calls, opened[0]), calls)

    def test_sent_resolver_failure_no_ipv4_and_failed_send_all_close(self):
        with Receiver() as receiver:
            self.assert_closed(["-l", "127.0.0.1", "-u", str(receiver.port), "sent"])
            self.assert_closed(["-l", "127.0.0.1", "-u", str(receiver.port), "\u2713" * 23334])
        self.assert_closed(["-l", "bad..name", "x"])
        self.assert_closed(["-l", "[::1]", "x"])

    def test_no_socket_before_the_values_are_checked(self):
        calls, opened = self.trace(["-u", "bad", "x"])
        self.assertEqual(opened, [], calls)


WINSOCK_TRACE = re.compile(r"^[0-9a-f]+:trace:winsock:(\w+) (.*)$")
# Steps inside a call that Wine traces too; they say nothing about the program.
WINSOCK_DETAILS = ("sock_ioctl", "inet_ntop")
# The program's report lines; the banner and what the Wine launcher says are left out.
REPORT_STARTS = ("Successfully sent ", "Failed to send ", "Error")


@not_on_this_build(not UNDER_EMULATOR, "reads Wine's trace of the sockets library")
class WinsockCalls(unittest.TestCase):
    """The sockets library's calls in the order they are made, with the lines
    the program writes among them, as Wine traces them."""

    def calls(self, args):
        env = dict(environment(), WINEDEBUG="+winsock")
        completed = bounded(RUNNER + [PROGRAM] + args, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        events = []
        for line in completed.stdout.decode("utf-8", "replace").splitlines():
            traced = WINSOCK_TRACE.match(line)
            if traced and traced.group(1) not in WINSOCK_DETAILS:
                events.append(f"{traced.group(1)} {traced.group(2)}")
            elif line.startswith(REPORT_STARTS):
                events.append(line)
        return events

    def assert_calls(self, args, expected):
        events = self.calls(args)
        patterns = [line[1:] if line.startswith("~") else re.escape(line) for line in expected]
        self.assertEqual(len(events), len(patterns), "\n".join(events))
        for event, pattern in zip(events, patterns):
            self.assertRegex(event, "^" + pattern + "$", "\n".join(events))

    def test_started_once_opened_bound_sent_closed_and_cleaned_up_after_the_report(self):
        started = ["~WSAStartup version 0x202", "~WSAStartup increasing startup count to 1",
                   # WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT
                   "~WSASocketW family 2, type 2, protocol 0, info 0+, group 0, flags 0x81",
                   r"~WSASocketW created (0x[0-9a-f]+)",
                   r"~bind socket 0x[0-9a-f]+, addr \{ family AF_INET, address 0\.0\.0\.0, port 0 \}",
                   r"~bind successfully bound to address \{ family AF_INET, address 0\.0\.0\.0, port \d+ \}"]
        cleaned_up = "~WSACleanup decreasing startup count from 1"
        with Receiver() as receiver:
            sent = [r"~WS2_sendto socket 0x[0-9a-f]+, buffers \w+, buffer_count 1, flags 0, addr \w+, addr_len 16, .*",
                    r"~WS2_sendto status 0\.", r"~closesocket 0x[0-9a-f]+",
                    rf"~Successfully sent \d+ bytes to 127\.0\.0\.1:{receiver.port}", cleaned_up]
            port = str(receiver.port)
            self.assert_calls(["-l", "127.0.0.1", "-u", port, "x"], started + sent)
            # The name is asked for stream sockets, and the answer is released.
            looked_up = [r'~getaddrinfo node "localhost", service \(null\), hints \w+',
                         r"~getaddrinfo => \w+, flags 0, family 2, type 1, protocol 0, len 16, .*127\.0\.0\.1.*",
                         r"~freeaddrinfo \w+"]
            self.assert_calls(["-l", "localhost", "-u", port, "x"], started + looked_up + sent)
        not_found = [r'~getaddrinfo node "bad\.\.name", service \(null\), hints \w+', r"~closesocket 0x[0-9a-f]+",
                     "Error sending syslog message: Failed to resolve hostname 'bad..name': Host not found. "
                     "(os error 11001)", cleaned_up]
        self.assert_calls(["-l", "bad..name", "x"], started + not_found)
        # A literal never reaches the resolver.
        no_ipv4 = [r"~closesocket 0x[0-9a-f]+", "Error sending syslog message: No IPv4 address found for hostname '[::1]'",
                   cleaned_up]
        self.assert_calls(["-l", "[::1]", "x"], started + no_ipv4)
        # A refused value stops the run before the sockets library is started.
        self.assert_calls(["-u", "bad", "x"], ['Error: "Invalid port number: bad"'])


if __name__ == "__main__":
    unittest.main()
