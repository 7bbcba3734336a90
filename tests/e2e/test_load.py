"""Many runs, one after another and side by side: every datagram arrives exactly once and whole."""
import collections
import concurrent.futures
import socket
import threading
import unittest

from harness import BANNER, UNDER_EMULATOR, Receiver, run

SEQUENTIAL_RUNS = 2000
SENDERS = 8
RUNS_PER_SENDER = 250


class Collector:
    """Drains a receiver on a thread so bursts never overflow its buffer."""

    def __init__(self, receiver, expected):
        self.receiver = receiver
        self.expected = expected
        self.datagrams = []
        self.thread = threading.Thread(target=self.collect, daemon=True)
        self.thread.start()

    def collect(self):
        self.receiver.socket.settimeout(30)
        while len(self.datagrams) < self.expected:
            try:
                self.datagrams.append(self.receiver.socket.recv(1 << 17))
            except socket.timeout:
                return

    def wait(self):
        self.thread.join(timeout=120)
        return self.datagrams


class Load(unittest.TestCase):
    def assert_each_once(self, datagrams, messages):
        bodies = collections.Counter(d.split(b" load: ", 1)[1] for d in datagrams if b" load: " in d)
        self.assertEqual(len(datagrams), len(messages))
        self.assertEqual(bodies, collections.Counter(m.encode() for m in messages))

    def send(self, port, message):
        result = run(["-l", "127.0.0.1", "-u", str(port), "-t", "load", message])
        if UNDER_EMULATOR and result.status != 0 and not result.stdout.startswith(BANNER):
            # The banner is the program's first output: without it the emulator never
            # started quillet (seen once in thousands of runs on a loaded machine).
            # Nothing was sent, so one more try keeps "exactly once" intact.
            result = run(["-l", "127.0.0.1", "-u", str(port), "-t", "load", message])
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
