"""Memcheck finds nothing on the worked example or on a usage error."""
import os
import shutil
import subprocess
import unittest

from harness import (NOT_AN_OPTION, PROGRAM, RUN_BOUND, Receiver, bounded, environment, needs, not_on_this_build,
                     requires_native)

VALGRIND = shutil.which("valgrind")


@requires_native
@not_on_this_build(os.environ.get("QUILLET_SANITIZED"), "a sanitizer build cannot run under valgrind")
@needs(VALGRIND, "needs valgrind")
class Memcheck(unittest.TestCase):
    def memcheck(self, args):
        completed = bounded([VALGRIND, "-q", "--error-exitcode=99", "--leak-check=full", PROGRAM] + args,
                            env=environment(), stdin=subprocess.DEVNULL, capture_output=True, bound=2 * RUN_BOUND)
        self.assertNotEqual(completed.returncode, 99, completed.stderr.decode(errors="replace"))
        return completed

    def test_the_worked_example(self):
        with Receiver() as receiver:
            completed = self.memcheck(["-s", "-t", "backup", "-u", str(receiver.port), "job", "finished"])
            self.assertEqual(completed.returncode, 0)
            self.assertTrue(receiver.receive().endswith(b" backup: job finished"))

    def test_a_usage_error(self):
        self.assertEqual(self.memcheck([NOT_AN_OPTION, "hello"]).returncode, 2)


if __name__ == "__main__":
    unittest.main()
