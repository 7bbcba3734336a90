"""Runs one black-box module: python3 run_module.py test_delivery

With QUILLET_STRICT set (tools/test.sh sets it), a skip fails the run unless
the build itself calls for it (harness.not_on_this_build): a machine that lacks
a tool the suite uses must not pass quietly. Without it, such a skip ends the
run with SKIP_STATUS, which CTest shows as a skipped test.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import harness

SKIP_STATUS = 77  # tests/CMakeLists.txt gives CTest the same number


class StopAtTheFirstHang(unittest.TextTestResult):
    """A command that hung (harness.Hung) ends the module there: a program that
    hangs once may hang on every run, and each would cost a whole bound."""

    def addError(self, test, err):
        super().addError(test, err)
        self.stop_if_hung(err)

    def addSubTest(self, test, subtest, err):
        super().addSubTest(test, subtest, err)
        self.stop_if_hung(err)

    def stop_if_hung(self, err):
        if err is not None and issubclass(err[0], harness.Hung) and not self.shouldStop:
            self.stream.writeln(f"\n{err[1]}\nThe module stops at this hang; the cases after it did not run.")
            self.stop()


def in_own_resolver_world(folder):
    """The command that runs this module again with harness.RESOLVER_FILES laid over /etc, in a mount
    namespace of its own; None where none can be made (not root, no unshare or no overlays)."""
    if os.geteuid() != 0 or not shutil.which("unshare"):
        return None
    for name, text in harness.RESOLVER_FILES.items():
        with open(os.path.join(folder, name), "w", encoding="ascii") as f:
            f.write(text)
    mount = ["unshare", "--mount", "sh", "-c", 'mount -t overlay -o "lowerdir=$0:/etc" overlay /etc && exec "$@"',
             folder]
    if subprocess.run(mount + ["true"], stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
        return None
    return mount + [sys.executable, "-B"] + sys.argv


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: run_module.py MODULE")
    if not harness.OWN_RESOLVER:
        with tempfile.TemporaryDirectory(prefix="quillet-module-") as folder:
            command = in_own_resolver_world(folder)
            if command:
                return subprocess.run(command, env=dict(os.environ, QUILLET_OWN_RESOLVER="1")).returncode
            print("run_module.py: not root, or no mount namespace here: the module resolves names as this "
                  "machine does", file=sys.stderr)
    suite = unittest.defaultTestLoader.loadTestsFromName(sys.argv[1])
    result = unittest.TextTestRunner(verbosity=2, resultclass=StopAtTheFirstHang).run(suite)
    if not result.wasSuccessful():
        return 1
    if result.testsRun == 0:
        print("no tests ran", file=sys.stderr)
        return 1
    missing = [(test, reason) for test, reason in result.skipped if not harness.is_build_skip(reason)]
    if not missing:
        return 0
    strict = bool(os.environ.get("QUILLET_STRICT"))
    if strict:
        print("\nQUILLET_STRICT: these skips count as failures; install what they need:", file=sys.stderr)
    else:
        print("\nskipped for what this machine lacks:", file=sys.stderr)
    for test, reason in missing:
        print(f"  {test.id()}: {reason}", file=sys.stderr)
    return 1 if strict else SKIP_STATUS


if __name__ == "__main__":
    sys.exit(main())
