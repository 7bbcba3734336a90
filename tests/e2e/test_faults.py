"""Streams that cannot be written, sockets the system refuses, a network that is down:
the datagram still goes out where it can, and the status is the one specified."""
import os
import shutil
import subprocess
import tempfile
import unittest

from harness import (BANNER, MDNS_HOSTS, MDNS_MODULES, NOT_AN_OPTION, OWN_RESOLVER, PROGRAM, RESOLVER_FILES, Receiver,
                     bounded, closed_after_opening, echo, environment, needs, requires_native, run, sent_report,
                     socket_calls, with_hosts_line)

DENY_SYSCALL = os.environ.get("QUILLET_DENY_SYSCALL", "")


def close_descriptor(fd):
    return lambda: os.close(fd)


def isolated_network(test):
    """The command prefix that runs a program in a network namespace of its own,
    where even loopback is down and no look-up can leave the machine; skips the
    test where none can be made."""
    unshare = shutil.which("unshare")
    probe = subprocess.run([unshare, "-n", "true"], capture_output=True) if unshare else None
    if not probe or probe.returncode != 0:
        test.skipTest("cannot make a network namespace here")
    return [unshare, "-n"]


class UnwritableStreams(unittest.TestCase):
    def send(self, receiver, extra=(), **popen):
        result = run(["-s", "-l", "127.0.0.1", "-u", str(receiver.port)] + list(extra) + ["still", "sent"], **popen)
        return result, receiver.receive()

    def test_standard_output_closed(self):
        with Receiver() as receiver:
            result, datagram = self.send(receiver, stdout=None, preexec_fn=close_descriptor(1))
        self.assertEqual(result.status, 0)
        self.assertTrue(datagram.endswith(b"  still sent"))
        self.assertEqual(result.stderr, echo(datagram, receiver.port))

    def test_standard_input_closed(self):
        # The socket may then be descriptor 0, as good as any other.
        with Receiver() as receiver:
            result, datagram = self.send(receiver, stdin=None, preexec_fn=close_descriptor(0))
        self.assertEqual(result.status, 0)
        self.assertEqual(result.stdout, BANNER + sent_report(datagram, receiver.port))

    def test_standard_output_on_a_full_device(self):
        with open("/dev/full", "wb") as full, Receiver() as receiver:
            result, datagram = self.send(receiver, stdout=full)
        self.assertEqual(result.status, 0)
        self.assertEqual(result.stderr, echo(datagram, receiver.port))

    def test_standard_output_a_pipe_whose_reader_has_gone(self):
        reader, writer = os.pipe()
        os.close(reader)
        try:
            with Receiver() as receiver:
                result, datagram = self.send(receiver, stdout=writer)
        finally:
            os.close(writer)
        self.assertEqual(result.status, 0, "a broken pipe must not end the run")
        self.assertEqual(result.stderr, echo(datagram, receiver.port))

    def test_standard_error_closed(self):
        with Receiver() as receiver:
            result, datagram = self.send(receiver, stderr=None, preexec_fn=close_descriptor(2))
        self.assertEqual(result.status, 0)
        self.assertEqual(result.stdout, BANNER + sent_report(datagram, receiver.port))

    def test_statuses_stand_when_nothing_can_be_written(self):
        with open("/dev/full", "wb") as full:
            self.assertEqual(run([NOT_AN_OPTION], stdout=full, stderr=full).status, 2)
            self.assertEqual(run(["-h"], stdout=full, stderr=full).status, 0)
            self.assertEqual(run(["-p", "bad", "x"], stdout=full, stderr=full).status, 1)


@requires_native
class RefusedSockets(unittest.TestCase):
    def setUp(self):
        if not DENY_SYSCALL:
            self.skipTest("needs the deny_syscall helper")

    def run_denied(self, call, args, tracer=()):
        completed = bounded(list(tracer) + [DENY_SYSCALL, call, "13", PROGRAM] + args, env=environment(),
                            stdin=subprocess.DEVNULL, capture_output=True)
        return completed

    def test_socket_creation_refused_gives_the_system_text(self):
        completed = self.run_denied("socket", ["-s", "-l", "127.0.0.1", "-u", "9", "x"])
        self.assertEqual(completed.returncode, 1)
        self.assertEqual(completed.stdout, BANNER)
        self.assertEqual(completed.stderr, b"Error sending syslog message: Permission denied (os error 13)\n")

    def test_bind_refused_gives_the_system_text_and_closes_the_socket(self):
        completed = self.run_denied("bind", ["-s", "-l", "127.0.0.1", "-u", "9", "x"])
        self.assertEqual(completed.returncode, 1)
        self.assertEqual(completed.stderr, b"Error sending syslog message: Permission denied (os error 13)\n")
        if not shutil.which("strace"):
            self.skipTest("needs strace to see the socket closed")
        with tempfile.NamedTemporaryFile() as log:
            self.run_denied("bind", ["-l", "127.0.0.1", "-u", "9", "x"],
                            tracer=["strace", "-f", "-qq", "-e", "trace=socket,bind,close", "-o", log.name])
            calls = log.read().decode(errors="replace")
        opened = socket_calls(calls)
        self.assertEqual(len(opened), 1, calls)
        self.assertRegex(calls, r"bind\(%s, .*= -1 EACCES" % opened[0])
        self.assertTrue(closed_after_opening(calls, opened[0]), calls)

    def test_the_socket_is_set_up_before_the_destination_is_looked_at(self):
        # "[::1]" has no IPv4 address, which only the look-up finds out: the
        # refused call must be the error shown, whichever it is.
        for call in ("socket", "bind"):
            with self.subTest(call=call):
                completed = self.run_denied(call, ["-l", "[::1]", "x"])
                self.assertEqual(completed.returncode, 1)
                self.assertEqual(completed.stderr,
                                 b"Error sending syslog message: Permission denied (os error 13)\n")
        if not shutil.which("strace"):
            self.skipTest("needs strace to see that no name is looked up")
        # A refused bind ends the run before the resolver reads its files.
        unshare = isolated_network(self)
        env = dict(environment(), ASAN_OPTIONS="detect_leaks=0")
        with tempfile.NamedTemporaryFile() as log:
            completed = bounded(unshare + ["strace", "-f", "-qq", "-e", "trace=openat", "-o", log.name, DENY_SYSCALL,
                                 "bind", "13", PROGRAM, "-l", "localhost", "x"],
                                env=env, stdin=subprocess.DEVNULL, capture_output=True)
            calls = log.read().decode(errors="replace")
        self.assertEqual(completed.stderr, b"Error sending syslog message: Permission denied (os error 13)\n")
        self.assertNotIn("/etc/hosts", calls)

    @needs(OWN_RESOLVER, "needs the module's own resolver files (run_module.py, as root, with unshare)")
    @needs(os.path.isdir(MDNS_MODULES), "needs the mdns modules (Debian package libnss-mdns, unpacked by tools/test.sh)")
    def test_a_resolver_out_of_descriptors_names_its_own_reason(self):
        # The resolver's own socket is refused, as in a process out of
        # descriptors; the namespace keeps any other look-up on the machine. An
        # mdns module before DNS leaves an errno of its own, which is not the reason.
        unshare = isolated_network(self)
        for name, hosts in (("plain", RESOLVER_FILES["nsswitch.conf"]), ("mdns", MDNS_HOSTS)):
            with self.subTest(set_up=name), tempfile.TemporaryDirectory() as folder:
                completed = bounded(unshare + with_hosts_line(hosts, folder) + [
                                    DENY_SYSCALL, "resolver-socket", "24", PROGRAM, "-s", "-l", "some-host.test", "x"],
                                    env=environment(), stdin=subprocess.DEVNULL, capture_output=True)
                self.assertEqual(completed.returncode, 1)
                self.assertEqual(completed.stdout, BANNER)
                self.assertEqual(completed.stderr, b"Error sending syslog message: Failed to resolve hostname "
                                                   b"'some-host.test': Too many open files (os error 24)\n")
        # A name the resolver refuses itself, asking no server, keeps the resolver's reason.
        completed = bounded(unshare + [DENY_SYSCALL, "resolver-socket", "24", PROGRAM, "-l", "bad..name", "x"],
                            env=environment(), stdin=subprocess.DEVNULL, capture_output=True)
        self.assertEqual(completed.stderr, b"Error sending syslog message: Failed to resolve hostname 'bad..name': "
                                           b"Name or service not known (os error -2)\n")


@requires_native
class NetworkDown(unittest.TestCase):
    def test_an_unreachable_network_is_a_reported_send_failure(self):
        unshare = isolated_network(self)
        # In a new network namespace even loopback is down.
        completed = bounded(unshare + [PROGRAM, "-s", "-l", "127.0.0.1", "-u", "514", "x"],
                            env=environment(), stdin=subprocess.DEVNULL, capture_output=True)
        self.assertEqual(completed.returncode, 0)
        self.assertEqual(completed.stdout,
                         BANNER + b"Failed to send to 127.0.0.1:514: Network is unreachable (os error 101)\n")
        self.assertTrue(completed.stderr.endswith(b"  x (127.0.0.1:514)\n"), completed.stderr)

    def test_an_address_literal_never_reaches_the_resolver(self):
        strace = shutil.which("strace")
        if not strace:
            self.skipTest("needs strace to see which files the run opens")
        unshare = isolated_network(self)
        # The namespace keeps a look-up, were one made, from leaving the machine.
        # A sanitized build's leak check cannot run under a tracer.
        env = dict(environment(), ASAN_OPTIONS="detect_leaks=0")
        with tempfile.NamedTemporaryFile() as log:
            completed = bounded(unshare + [strace, "-f", "-qq", "-e", "trace=openat,connect", "-o", log.name,
                                 PROGRAM, "-l", "[::1]", "x"],
                                env=env, stdin=subprocess.DEVNULL, capture_output=True)
            calls = log.read().decode(errors="replace")
        self.assertEqual(completed.returncode, 1)
        self.assertEqual(completed.stderr, b"Error sending syslog message: No IPv4 address found for hostname '[::1]'\n")
        for resolver_file in ("/etc/nsswitch.conf", "/etc/hosts", "/etc/resolv.conf"):
            self.assertNotIn(resolver_file, calls)


if __name__ == "__main__":
    unittest.main()
