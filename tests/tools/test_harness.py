"""What the black-box suite's waits promise: a program that hangs on every run
fails its module at the first hang, within one bound, naming the command line
that hung; a receiver's file counts only the lines whose end has been written.
And what it promises of the golden texts: what the program writes for one comes
back as its file, and a text that differs is kept beside it."""
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

E2E = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e")
# The harness fills the build's facts into its golden texts when it is imported: stand-ins for them, the letter
# of no option another than the build's, so that the texts are seen to take it from the build.
STAND_IN_LETTER = tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False)
STAND_IN_LETTER.write("q\n")
STAND_IN_LETTER.close()
STAND_IN_FACTS = {"QUILLET_VERSION": "1.0", "QUILLET_COPYRIGHT": "Copyright (c) 2026 A Stand-in",
                  "QUILLET_ABOUT": "A stand-in for the about line", "QUILLET_UNUSED_LETTER": STAND_IN_LETTER.name}
os.environ.update(STAND_IN_FACTS)
sys.path.insert(0, E2E)
import console  # noqa: E402
import harness  # noqa: E402
import receivers  # noqa: E402

os.remove(STAND_IN_LETTER.name)


def run_a_module_that_hangs(runner):
    """test_delivery against a program that sleeps on every run, each bound scaled down to a
    twentieth, with `runner` (a stand-in for Wine, or none) running the program."""
    with tempfile.TemporaryDirectory() as work:
        program = os.path.join(work, "quillet")
        with open(program, "w") as f:
            f.write("#!/bin/sh\nexec sleep 600\n")
        os.chmod(program, 0o755)
        # The build's list of colour variables, or a stand-in for it, and a stand-in for its letter of no option.
        colours = os.path.join(work, "colour_variables.txt")
        with open(colours, "w") as f:
            f.write("NO_COLOR\n")
        letter = os.path.join(work, "unused_letter.txt")
        with open(letter, "w") as f:
            f.write("x\n")
        env = dict(os.environ, QUILLET=program, QUILLET_RUNNER=runner, QUILLET_TIMEOUT_SCALE="0.05",
                   QUILLET_COLOUR_VARIABLES=os.environ.get("QUILLET_COLOUR_VARIABLES") or colours,
                   QUILLET_UNUSED_LETTER=letter)
        env.pop("QUILLET_STRICT", None)
        return subprocess.run([sys.executable, "-B", os.path.join(E2E, "run_module.py"), "test_delivery"],
                              cwd=E2E, env=env, capture_output=True, text=True, timeout=600)


class HungProgram(unittest.TestCase):
    def test_the_first_hang_ends_the_module_and_names_the_command(self):
        # A bound of three seconds (the scale times the harness's 60).
        completed = run_a_module_that_hangs(runner="")
        self.assertEqual(completed.returncode, 1, completed.stderr)
        hangs = [line for line in completed.stderr.splitlines() if line.startswith("hung: ")]
        self.assertTrue(hangs, completed.stderr)
        # The program's path as a shell takes it: quoted when it holds a blank.
        self.assertRegex(hangs[0],
                         r"^hung: (?:\S*/quillet|'[^']*/quillet') -\S.* had not ended after 3 s and was killed$")
        self.assertIn("The module stops at this hang; the cases after it did not run.", completed.stderr)
        self.assertRegex(completed.stderr, r"\nRan 1 test in ")

    def test_a_run_under_wine_gets_the_longer_bound_for_a_slow_start(self):
        # Nine seconds: the scale times the 180 a Wine build's runs get; env stands in for wine.
        completed = run_a_module_that_hangs(runner=shutil.which("env"))
        self.assertEqual(completed.returncode, 1, completed.stderr)
        hangs = [line for line in completed.stderr.splitlines() if line.startswith("hung: ")]
        self.assertTrue(hangs, completed.stderr)
        self.assertRegex(hangs[0], r"^hung: \S*/env (?:\S*/quillet|'[^']*/quillet') -\S.* had not ended after 9 s "
                                   r"and was killed$")
        self.assertRegex(completed.stderr, r"\nRan 1 test in ")


class StartWineCouldNotMake(unittest.TestCase):
    def run_program(self, script, emulated):
        """run() of a stand-in program, as the harness runs the build's, natively or under an emulator:
        what it gave, and how many times the stand-in started. The script reads its start in $START."""
        with tempfile.TemporaryDirectory() as work:
            program = os.path.join(work, "quillet")
            starts = os.path.join(work, "starts")
            with open(program, "w") as f:
                f.write(f"#!/bin/sh\necho >> {shlex.quote(starts)}\nSTART=$(wc -l < {shlex.quote(starts)})\n"
                        + script)
            os.chmod(program, 0o755)
            with mock.patch.multiple(harness, PROGRAM=program, RUNNER=[], UNDER_EMULATOR=emulated):
                result = harness.run(["hello"], env={"PATH": os.environ["PATH"]})
            with open(starts) as f:
                return result, len(f.readlines())

    def test_a_first_start_that_ended_as_wines_failed_ones_do_is_run_once_more(self):
        # Status 1 and nothing written, as Wine ends a start it could not make; the second start runs.
        first_not_started = '[ "$START" -gt 1 ] || exit 1\necho banner; echo refused >&2; exit 2\n'
        self.assertEqual(self.run_program(first_not_started, emulated=True),
                         (harness.Result(2, b"banner\n", b"refused\n"), 2))
        self.assertEqual(self.run_program(first_not_started, emulated=False), (harness.Result(1, b"", b""), 1))

    def test_any_other_ending_stands_and_a_second_silent_failure_fails(self):
        for script, expected in [
            ("exit 1\n", (harness.Result(1, b"", b""), 2)),
            ("exit 2\n", (harness.Result(2, b"", b""), 1)),
            ("echo failed >&2; exit 1\n", (harness.Result(1, b"", b"failed\n"), 1)),
            ("echo banner; exit 1\n", (harness.Result(1, b"banner\n", b""), 1)),
        ]:
            with self.subTest(script=script):
                self.assertEqual(self.run_program(script, emulated=True), expected)


class LaunchNotStarted(unittest.TestCase):
    def launch(self, *failures):
        """A stand-in run through the launch program that fails with `failures` in turn, then runs;
        what the run gave, and how many times it was made."""
        calls = []

        def run():
            calls.append(None)
            if len(calls) <= len(failures):
                raise console.LaunchFailed(failures[len(calls) - 1])
            return "ran"

        return console.started_again_once(run)(), len(calls)

    def test_a_start_wine_refused_is_made_once_more_and_only_once(self):
        refused = "launch: CreateProcessW failed, error 1359"
        self.assertEqual(self.launch(refused), ("ran", 2))
        with self.assertRaisesRegex(console.LaunchFailed, "error 1359"):
            self.launch(refused, refused)

    def test_any_other_launch_failure_stands(self):
        with self.assertRaisesRegex(console.LaunchFailed, "creating the pipes"):
            self.launch("launch: creating the pipes failed, error 5")


class ReceiverFile(unittest.TestCase):
    def test_a_line_counts_once_its_end_is_written(self):
        with tempfile.TemporaryDirectory() as work:
            path = os.path.join(work, "received.log")
            self.assertEqual(receivers.lines(path), [])
            for written, whole in [(b"", []), (b"probe ready", []), (b"probe ready\nbig: xxx", ["probe ready"]),
                                   (b"probe ready\nbig: xxxx\n", ["probe ready", "big: xxxx"])]:
                with self.subTest(written=written):
                    with open(path, "wb") as f:
                        f.write(written)
                    self.assertEqual(receivers.lines(path), whole)


def golden_files():
    return sorted(os.path.relpath(os.path.join(folder, name), harness.EXPECTED_DIR)
                  for folder, _, names in os.walk(harness.EXPECTED_DIR) for name in names
                  if name.endswith((".txt", ".args")))


class GoldenTexts(unittest.TestCase):
    def test_what_the_program_writes_for_a_golden_text_comes_back_as_its_file(self):
        # What tools/regenerate_goldens.py writes back, for the Windows build's name too.
        self.assertIn("sample_errors/01-unknown-letter.txt", golden_files())
        for name in ("quillet", "quillet.exe"):
            with mock.patch.object(harness, "PROGRAM_NAME", name):
                for relative in golden_files():
                    with self.subTest(program=name, golden=relative):
                        written = harness.golden(relative)
                        self.assertNotRegex(written, rb"@[A-Z_]+@")
                        self.assertEqual(harness.with_placeholders(relative, written),
                                         harness.read_expected(relative))

    def test_the_letter_of_no_option_is_the_builds(self):
        arguments = harness.sample_error_arguments()["01-unknown-letter"]
        self.assertEqual(arguments, (b"-q", b"hello"))
        self.assertIn(b"'-q'", harness.golden_sample_errors()[arguments])
        self.assertEqual(harness.NOT_AN_OPTION, "-q")

    def test_a_text_that_differs_is_kept_beside_its_file_and_named(self):
        banner, help_text = harness.BANNER, harness.golden("help.txt")
        changed_help = help_text.replace(b"Print help", b"Print the help")
        changed_banner = banner.replace(b"---", b"===", 1)
        for got, kept in ((banner + changed_help, {"help.txt": changed_help}),
                          (changed_banner + help_text, {"banner.txt": changed_banner}),
                          (changed_banner + changed_help, {"banner.txt": changed_banner, "help.txt": changed_help}),
                          (banner + help_text, {})):
            with self.subTest(kept=sorted(kept)), tempfile.TemporaryDirectory() as folder:
                # Not what failures of a suite running beside this one keep there.
                shutil.copytree(harness.EXPECTED_DIR, folder, dirs_exist_ok=True,
                                ignore=shutil.ignore_patterns("*.got"))
                with mock.patch.object(harness, "EXPECTED_DIR", folder):
                    try:
                        harness.assert_golden(self, got, banner, help_text)
                        message = None
                    except AssertionError as failure:
                        message = str(failure)
                    self.assertEqual(message is None, not kept, message)
                    for relative, text in kept.items():
                        path = os.path.join(folder, relative + ".got")
                        self.assertIn(f"what was written for {relative} is in {path}", message)
                        with open(path, "rb") as f:
                            self.assertEqual(f.read(), harness.with_placeholders(relative, text))
                    self.assertEqual(sorted(name for name in os.listdir(folder) if name.endswith(".got")),
                                     sorted(relative + ".got" for relative in kept))


if __name__ == "__main__":
    unittest.main()
