"""Many runs, one after another and side by side: every datagram arrives exactly once and whole.

The default size proves that in minutes on every build, the sanitized and the
emulated ones included; QUILLET_LOAD_FACTOR multiplies it for the soak run
that CTest labels long (CONTRIBUTING.md).
"""
import collections
import concurrent.futures
import os
import socket
import threading
import unittest

from harness import BANNER, RUN_BOUND, UNDER_EMULATOR, Receiver, environment, run

FACTOR = int(os.environ.get("QUILLET_LOAD_FACTOR") or 1)
SEQUENTIAL_RUNS = 200 * FACTOR
SENDERS = 8
RUNS_PER_SENDER = 25 * FACTOR
# The leak check at exit costs a sanitized run most of its time and checks nothing
# here that every other module's runs do not; what this module checks is delivery.
ENVIRONMENT = dict(environment(), ASAN_OPTIONS="detect_leaks=0")


class Collector:
    """Drains a receiver on a thread so bursts never overflow its buffer."""

    def __init__(self, receiver, expected):
        self.receiver = receiver
        self.expected = expected
        self.datagrams = []
        self.runs_ended = threading.Event()
        self.thread = threading.Thread(target=self.collect, daemon=True)
        self.thread.start()

    def collect(self):
        # Waits as long as runs go on; once they have all ended, what has not come
        # within a bound is lost.
        self.receiver.socket.settimeout(0.5)
        quiet = 0.0
        while len(self.datagrams) < self.expected and quiet < RUN_BOUND:
            try:
                self.datagrams.append(self.receiver.socket.recv(1 << 17))
                quiet = 0.0
            except socket.timeout:
                quiet += 0.5 if self.runs_ended.is_set() else 0.0
            except OSError:  # the case ended early and closed the receiver
                return

    def wait(self):
        self.runs_ended.set()
        self.thread.join()
        return self.datagrams


class Load(unittest.TestCase):
    def assert_each_once(self, datagrams, messages):
        bodies = collections.Counter(d.split(b" load: ", 1)[1] for d in datagrams if b" load: " in d)
        self.assertEqual(len(datagrams), len(messages))
        self.assertEqual(bodies, collections.Counter(m.encode() for m in messages))

    def send(self, port, message):
        args = ["-l", "127.0.0.1", "-u", str(port), "-t", "load", message]
        result = run(args, env=ENVIRONMENT)
        if UNDER_EMULATOR and result.status != 0 and not result.stdout.startswith(BANNER):
            # The banner is the program's first output: without it the emulator never
            # started quillet (seen once in thousands of runs on a loaded machine).
            # Nothing was sent, so one more try keeps "exactly once" intact.
            result = run(args, env=ENVIRONMENT)
        self.assertEqual(result.status, 0, (result.stdout, result.stderr))
        self.assertIn(b"Successfully sent", result.stdout)

    def test_runs_in_a_row(self):
        messages = [f"run {i} of {SEQUENTIAL_RUNS}" for i in range(SEQUENTIAL_RUNS)]
        with Receiver(buffer_size=1 << 22) as receiver:
            collector = Collector(receiver, len(messages))
            for message in messages:
                self.send(receiver.port, message)
            self.assert_each_once(collector.wait(), messages)

    def test_senders_side_by_side(self):
        messages = [f"sender {s} run {r}" for s in range(SENDERS) for r in range(RUNS_PER_SENDER)]
        with Receiver(buffer_size=1 << 22) as receiver:
            collector = Collector(receiver, len(messages))

            def sender(index):
                for r in range(RUNS_PER_SENDER):
                    self.send(receiver.port, f"sender {index} run {r}")

            with concurrent.futures.ThreadPoolExecutor(SENDERS) as pool:
                for future in [pool.submit(sender, s) for s in range(SENDERS)]:
                    future.result()
            self.assert_each_once(collector.wait(), messages)


if __name__ == "__main__":
    unittest.main()
