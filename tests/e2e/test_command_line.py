"""The banner, help, version and usage errors, byte for byte, with their streams and statuses."""
import os
import pty
import random
import unittest

from harness import (BANNER, INVALID_TEXT_ARGUMENTS, NOT_AN_OPTION, UNDER_EMULATOR, VERSION_TEXT, Receiver,
                     assert_golden, environment, golden, golden_sample_errors, not_on_this_build, read_terminal,
                     requires_native, run)

HELP = golden("help.txt")
COLOURED_HELP = golden("help.colour.txt")
SAMPLE_ERRORS = golden_sample_errors()
COLOURED_SAMPLE_ERRORS = golden_sample_errors(coloured=True)
UNKNOWN_OPTION_ERROR = f"error: unexpected argument '{NOT_AN_OPTION}' found".encode()


class HelpAndVersion(unittest.TestCase):
    def test_help_follows_the_banner_on_standard_output(self):
        for flag in ("-h", "--help"):
            result = run([flag])
            assert_golden(self, result.stdout, BANNER, HELP, msg=flag)
            self.assertEqual(result.stderr, b"")
            self.assertEqual(result.status, 0)

    def test_an_empty_command_line_shows_help_as_an_error(self):
        for args in ([], ["--"]):
            result = run(args)
            assert_golden(self, result.stdout, BANNER)
            assert_golden(self, result.stderr, HELP)
            self.assertEqual(result.status, 2)

    def test_version_names_the_command_whatever_it_was_invoked_as(self):
        for flag in ("-V", "--version"):
            result = run([flag])
            assert_golden(self, result.stdout, BANNER, VERSION_TEXT)
            self.assertEqual(result.stderr, b"")
            self.assertEqual(result.status, 0)

    def test_help_wins_once_read_but_not_over_an_earlier_error(self):
        assert_golden(self, run(["-s", "hello", "-h"]).stdout, BANNER, HELP)
        result = run([NOT_AN_OPTION, "-h"])
        self.assertEqual(result.status, 2)
        self.assertTrue(result.stderr.startswith(UNKNOWN_OPTION_ERROR))


class UsageErrors(unittest.TestCase):
    def test_sample_errors_read_exactly(self):
        self.assertTrue(SAMPLE_ERRORS, "no golden sample errors")
        for args, text in SAMPLE_ERRORS.items():
            if args == INVALID_TEXT_ARGUMENTS:
                continue  # the next test: an emulator cannot pass it on
            with self.subTest(args=args):
                result = run(args)
                assert_golden(self, result.stderr, text)
                assert_golden(self, result.stdout, BANNER)
                self.assertEqual(result.status, 2)

    @requires_native
    def test_an_argument_that_is_not_utf8_is_refused(self):
        # POSIX arguments are bytes; an emulator turns them into text before the program sees them.
        result = run(INVALID_TEXT_ARGUMENTS)
        assert_golden(self, result.stderr, SAMPLE_ERRORS[INVALID_TEXT_ARGUMENTS])
        self.assertEqual(result.status, 2)

    def test_no_carriage_return_anywhere(self):
        for args in (["-h"], [], [NOT_AN_OPTION], ["-V"], ["-p", "bad", "x"]):
            result = run(args)
            self.assertNotIn(b"\r", result.stdout + result.stderr, args)


class Colour(unittest.TestCase):
    def test_redirected_output_has_no_escape_bytes(self):
        for colour in ({}, {"TERM": "xterm-256color"}, {"CLICOLOR": "1"}, {"CI": "true"},
                       {"CLICOLOR_FORCE": "1", "NO_COLOR": "1"}, {"CLICOLOR_FORCE": ""}):
            with self.subTest(colour=colour):
                result = run([NOT_AN_OPTION], env=environment(**colour))
                self.assertNotIn(b"\x1b", result.stderr)
                result = run(["-h"], env=environment(**colour))
                self.assertNotIn(b"\x1b", result.stdout)

    def test_forced_colour_reaches_a_pipe(self):
        for args, text in COLOURED_SAMPLE_ERRORS.items():
            if args == INVALID_TEXT_ARGUMENTS and UNDER_EMULATOR:
                continue  # an emulator cannot pass it on
            with self.subTest(args=args):
                result = run(args, env=environment(CLICOLOR_FORCE="1"))
                assert_golden(self, result.stderr, text)
                assert_golden(self, result.stdout, BANNER, msg="the banner is never styled")
        result = run(["-h"], env=environment(CLICOLOR_FORCE="1", NO_COLOR=""))
        assert_golden(self, result.stdout, BANNER, COLOURED_HELP)

    def run_on_terminal(self, args, streams=("stdout", "stderr"), **colour):
        """Runs with the named streams on a terminal (the others are pipes): the status,
        what reached the terminal, and the result with the piped streams."""
        controller, terminal = pty.openpty()
        try:
            result = run(args, env=environment(**colour), **{stream: terminal for stream in streams})
            os.close(terminal)
            terminal = None
            return result.status, read_terminal(controller), result
        finally:
            if terminal is not None:
                os.close(terminal)
            os.close(controller)

    @requires_native
    def test_a_terminal_gets_colour_unless_told_otherwise(self):
        status, shown, _ = self.run_on_terminal(["-h"], TERM="xterm")
        self.assertEqual(status, 0)
        self.assertEqual(shown, (BANNER + COLOURED_HELP).replace(b"\n", b"\r\n"))
        for colour in ({"TERM": "xterm", "NO_COLOR": "1"}, {"TERM": "xterm", "CLICOLOR": "0"}, {"TERM": "dumb"}):
            _, shown, _ = self.run_on_terminal(["-h"], **colour)
            self.assertNotIn(b"\x1b", shown, colour)
        for colour in ({"TERM": "dumb", "CLICOLOR": "1"}, {"TERM": "dumb", "CI": ""}, {}):
            _, shown, _ = self.run_on_terminal([NOT_AN_OPTION, "hello"], **colour)
            self.assertEqual(shown, (BANNER + COLOURED_SAMPLE_ERRORS[(NOT_AN_OPTION.encode(), b"hello")])
                             .replace(b"\n", b"\r\n"),
                             colour)

    @requires_native
    def test_colour_is_decided_for_each_stream(self):
        status, shown, piped = self.run_on_terminal([NOT_AN_OPTION], streams=("stdout",), TERM="xterm")
        self.assertEqual((status, shown), (2, BANNER.replace(b"\n", b"\r\n")))
        self.assertTrue(piped.stderr.startswith(UNKNOWN_OPTION_ERROR + b"\n"), piped.stderr)
        status, shown, piped = self.run_on_terminal(["-h"], streams=("stderr",), TERM="xterm")
        self.assertEqual((status, shown), (0, b""))
        assert_golden(self, piped.stdout, BANNER, HELP)


class BadInput(unittest.TestCase):
    """Any input gets its specified text and status, never a crash or a hang."""

    @not_on_this_build(os.name == "nt", "POSIX arguments are bytes")
    def test_random_bytes_in_arguments(self):
        generator = random.Random(20261215)
        with Receiver() as receiver:
            for _ in range(40):
                args = [bytes(generator.randrange(1, 256) for _ in range(generator.randrange(0, 12)))
                        for _ in range(generator.randrange(1, 5))]
                result = run(["-u", str(receiver.port), "-l", "127.0.0.1"] + args)
                self.assertIn(result.status, (0, 1, 2), args)
                self.assertTrue(result.stdout.startswith(BANNER), args)

    def test_a_huge_argument_and_ten_thousand_words(self):
        # Linux passes at most 128 KiB in one argument, Windows 32 K characters in
        # the whole command line; the unit tests parse a full megabyte.
        huge = "x" * 131000 if not UNDER_EMULATOR else "\u2713" * 30000
        words = 10000 if not UNDER_EMULATOR else 2000
        with Receiver() as receiver:
            destination = ["-l", "127.0.0.1", "-u", str(receiver.port)]
            result = run(destination + [huge])
            self.assertEqual(result.status, 0)
            self.assertIn(b"Failed to send to 127.0.0.1:", result.stdout, "too large for one datagram")
            result = run(destination + ["w"] * words)
            self.assertEqual(result.status, 0)
            self.assertIn(b"Successfully sent", result.stdout)
            result = run([NOT_AN_OPTION * 5000])
            self.assertEqual(result.status, 2)


if __name__ == "__main__":
    unittest.main()
