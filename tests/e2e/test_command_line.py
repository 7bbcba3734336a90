"""The banner, help, version and usage errors, byte for byte, with their streams and statuses."""
import os
import pty
import random
import unittest

from harness import BANNER, PROGRAM_NAME, UNDER_EMULATOR, Receiver, environment, requires_native, run

HELP = (
    "A syslog client for sending messages to syslog servers\n"
    "\n"
    f"Usage: {PROGRAM_NAME} [OPTIONS] <message>...\n"
    "\n"
    "Arguments:\n"
    "  <message>...     Message to send to the syslog server\n"
    "\n"
    "Options:\n"
    "  -s               Log the message to both standard error and the server\n"
    "  -p <PRI>         Set message priority (e.g. local3.info or 158) [default: local3.info]\n"
    "  -t <TAG>         Add a tag to the start of the message [default: ]\n"
    "  -l <SERVER>      Log to the specified server (IP address or hostname) [default: localhost]\n"
    "  -u <SOCKET>      Write to a specified UDP socket [default: 514]\n"
    "  -h, --help       Print help\n"
    "  -V, --version    Print version\n"
).encode()

MORE = "\nFor more information, try '--help'.\n"
GENERAL_USAGE = f"Usage: {PROGRAM_NAME} [OPTIONS] <message>...\n"

SAMPLE_ERRORS = {
    ("-x", "hello"): "error: unexpected argument '-x' found\n\n"
    "  tip: to pass '-x' as a value, use '-- -x'\n\n" + GENERAL_USAGE + MORE,
    ("--server", "example.org", "hello"): "error: unexpected argument '--server' found\n\n"
    "  tip: to pass '--server' as a value, use '-- --server'\n\n" + GENERAL_USAGE + MORE,
    ("-s", "--hlep", "hello"): "error: unexpected argument '--hlep' found\n\n"
    "  tip: a similar argument exists: '--help'\n\n"
    f"Usage: {PROGRAM_NAME} -s --help <message>...\n" + MORE,
    ("-t", "backup", "-s"): "error: the following required arguments were not provided:\n"
    "  <message>...\n\n"
    f"Usage: {PROGRAM_NAME} -t <TAG> -s <message>...\n" + MORE,
    ("-p",): "error: a value is required for '-p <PRI>' but none was supplied\n" + MORE,
    ("-s", "-s", "hello"): "error: the argument '-s' cannot be used multiple times\n\n" + GENERAL_USAGE + MORE,
    ("--help=x",): "error: unexpected value 'x' for '--help' found; no more were expected\n\n"
    f"Usage: {PROGRAM_NAME} --help <message>...\n" + MORE,
}

INVALID_TEXT = "error: invalid UTF-8 was detected in one or more arguments\n\n" + GENERAL_USAGE + MORE


class HelpAndVersion(unittest.TestCase):
    def test_help_follows_the_banner_on_standard_output(self):
        for flag in ("-h", "--help"):
            result = run([flag])
            self.assertEqual(result.stdout, BANNER + HELP, flag)
            self.assertEqual(result.stderr, b"")
            self.assertEqual(result.status, 0)

    def test_an_empty_command_line_shows_help_as_an_error(self):
        for args in ([], ["--"]):
            result = run(args)
            self.assertEqual(result.stdout, BANNER)
            self.assertEqual(result.stderr, HELP)
            self.assertEqual(result.status, 2)

    def test_version_names_the_command_whatever_it_was_invoked_as(self):
        for flag in ("-V", "--version"):
            result = run([flag])
            self.assertEqual(result.stdout, BANNER + b"quillet 1.0\n")
            self.assertEqual(result.stderr, b"")
            self.assertEqual(result.status, 0)

    def test_help_wins_once_read_but_not_over_an_earlier_error(self):
        self.assertEqual(run(["-s", "hello", "-h"]).stdout, BANNER + HELP)
        result = run(["-x", "-h"])
        self.assertEqual(result.status, 2)
        self.assertTrue(result.stderr.startswith(b"error: unexpected argument '-x' found"))


class UsageErrors(unittest.TestCase):
    def test_sample_errors_read_exactly(self):
        for args, text in SAMPLE_ERRORS.items():
            with self.subTest(args=args):
                result = run(args)
                self.assertEqual(result.stderr, text.encode())
                self.assertEqual(result.stdout, BANNER)
                self.assertEqual(result.status, 2)

    def test_a_name_just_below_the_similarity_threshold_gets_the_to_pass_tip(self):
        # "rnvei" against "version" is about 0.665: three letters out of order count 1.5.
        result = run(["--rnvei", "x"])
        self.assertEqual(result.stderr, ("error: unexpected argument '--rnvei' found\n\n"
                                         "  tip: to pass '--rnvei' as a value, use '-- --rnvei'\n\n"
                                         + GENERAL_USAGE + MORE).encode())
        self.assertEqual(result.status, 2)
        result = run(["-s", "--rnvei=v"])
        self.assertIn(f"Usage: {PROGRAM_NAME} -s <message>...\n".encode(), result.stderr)

    @requires_native
    def test_an_argument_that_is_not_utf8_is_refused(self):
        # POSIX arguments are bytes; an emulator turns them into text before the program sees them.
        result = run([b"\xff"])
        self.assertEqual(result.stderr, INVALID_TEXT.encode())
        self.assertEqual(result.status, 2)

    def test_no_carriage_return_anywhere(self):
        for args in (["-h"], [], ["-x"], ["-V"], ["-p", "bad", "x"]):
            result = run(args)
            self.assertNotIn(b"\r", result.stdout + result.stderr, args)


class Colour(unittest.TestCase):
    def test_redirected_output_has_no_escape_bytes(self):
        for colour in ({}, {"TERM": "xterm-256color"}, {"CLICOLOR": "1"}, {"CI": "true"},
                       {"CLICOLOR_FORCE": "1", "NO_COLOR": "1"}, {"CLICOLOR_FORCE": ""}):
            with self.subTest(colour=colour):
                result = run(["-x"], env=environment(**colour))
                self.assertNotIn(b"\x1b", result.stderr)
                result = run(["-h"], env=environment(**colour))
                self.assertNotIn(b"\x1b", result.stdout)

    def test_forced_colour_reaches_a_pipe(self):
        result = run(["-x"], env=environment(CLICOLOR_FORCE="1"))
        self.assertTrue(result.stderr.startswith(
            b"\x1b[1m\x1b[31merror:\x1b[0m unexpected argument '\x1b[33m-x\x1b[0m' found\n"))
        result = run(["-h"], env=environment(CLICOLOR_FORCE="1", NO_COLOR=""))
        self.assertIn(b"\x1b[1m\x1b[4mUsage:\x1b[0m", result.stdout)
        self.assertTrue(result.stdout.startswith(BANNER), "the banner is never styled")

    def run_on_terminal(self, args, streams=("stdout", "stderr"), **colour):
        """Runs with the named streams on a terminal (the others are pipes): the status,
        what reached the terminal, and the result with the piped streams."""
        controller, terminal = pty.openpty()
        try:
            result = run(args, env=environment(**colour), **{stream: terminal for stream in streams})
            os.close(terminal)
            terminal = None
            chunks = []
            while True:
                try:
                    chunk = os.read(controller, 65536)
                except OSError:
                    break
                if not chunk:
                    break
                chunks.append(chunk)
            return result.status, b"".join(chunks), result
        finally:
            if terminal is not None:
                os.close(terminal)
            os.close(controller)

    @requires_native
    def test_a_terminal_gets_colour_unless_told_otherwise(self):
        status, shown, _ = self.run_on_terminal(["-h"], TERM="xterm")
        self.assertEqual(status, 0)
        self.assertIn(b"\x1b[1m-s\x1b[0m", shown)
        for colour in ({"TERM": "xterm", "NO_COLOR": "1"}, {"TERM": "xterm", "CLICOLOR": "0"}, {"TERM": "dumb"}):
            _, shown, _ = self.run_on_terminal(["-h"], **colour)
            self.assertNotIn(b"\x1b", shown, colour)
        for colour in ({"TERM": "dumb", "CLICOLOR": "1"}, {"TERM": "dumb", "CI": ""}, {}):
            _, shown, _ = self.run_on_terminal(["-x"], **colour)
            self.assertIn(b"\x1b[1m\x1b[31merror:", shown, colour)

    @requires_native
    def test_colour_is_decided_for_each_stream(self):
        status, shown, piped = self.run_on_terminal(["-x"], streams=("stdout",), TERM="xterm")
        self.assertEqual((status, shown), (2, BANNER.replace(b"\n", b"\r\n")))
        self.assertTrue(piped.stderr.startswith(b"error: unexpected argument '-x' found\n"), piped.stderr)
        status, shown, piped = self.run_on_terminal(["-h"], streams=("stderr",), TERM="xterm")
        self.assertEqual((status, shown), (0, b""))
        self.assertEqual(piped.stdout, BANNER + HELP)


class BadInput(unittest.TestCase):
    """Any input gets its specified text and status, never a crash or a hang."""

    @unittest.skipIf(os.name == "nt", "POSIX arguments are bytes")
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
            result = run(["-x" * 5000])
            self.assertEqual(result.status, 2)


if __name__ == "__main__":
    unittest.main()
