"""The Windows build on a real console, on MSYS and Cygwin terminal pipes, and mixed with plain pipes.

Each console case compares the screen with the coloured golden text, or with
what the same run writes to a pipe when colour is forced: the console must show
the same characters and the same styles, whatever its code page.
"""
import os
import subprocess
import unittest

from console import LAUNCH, NO_CONSOLE, run_command_line, run_on_console, run_on_pipes
from harness import (BANNER, INVALID_TEXT_ARGUMENTS, NOT_AN_OPTION, PROGRAM, RUNNER, UNDER_EMULATOR, Receiver,
                     assert_golden, bounded, echo, environment, golden, golden_sample_errors, not_on_this_build, run,
                     sent_report, windows_path)

SAMPLE_ERRORS = golden_sample_errors()
COLOURED_SAMPLE_ERRORS = golden_sample_errors(coloured=True)
COLOURED_HELP = golden("help.colour.txt")

CONSOLE_ATTRIBUTES = os.environ.get("QUILLET_CONSOLE_ATTRIBUTES", "")

# The pipe names that MSYS2 and Cygwin terminals hand to programs: their own
# programs get the first two forms, other programs (as quillet is) since
# Cygwin 3.2 the "-nat" forms.
TERMINAL_PIPES = (
    "msys-1888ae32e00d56aa-pty0-to-master",
    "cygwin-e022582115c10879-pty3-from-master",
    "msys-1888ae32e00d56aa-pty0-to-master-nat",
    "cygwin-e022582115c10879-pty12-from-master-nat",
)
OTHER_PIPES = (
    "-",
    "quillet-test-pipe",
    "msys-1888ae32e00d56aa-pty0-echoloop",
    "cygwin-e022582115c10879-pty3-master-ctl",
    "msys-1888ae32e00d56aa-pty0-to-master-nat-copy",
)


def forced(args, stream):
    """What the run writes to a pipe with colour forced: the text a console must show."""
    result = run(args, env=environment(CLICOLOR_FORCE="1"))
    return getattr(result, stream)


@not_on_this_build(not (UNDER_EMULATOR and LAUNCH), NO_CONSOLE)
class OnTheConsole(unittest.TestCase):
    def test_help_shows_its_styles(self):
        shown = run_on_console(["-h"])
        self.assertEqual(shown.status, 0, shown)
        assert_golden(self, shown.screen, BANNER, COLOURED_HELP)

    def test_sample_errors_show_their_styles(self):
        # Bytes that are not UTF-8 never reach a Windows program: Wine's
        # command line is UTF-16, so that sample is native only.
        for args in (args for args in SAMPLE_ERRORS if args != INVALID_TEXT_ARGUMENTS):
            with self.subTest(args=args):
                shown = run_on_console(list(args))
                self.assertEqual(shown.status, 2, shown)
                assert_golden(self, shown.screen, BANNER, COLOURED_SAMPLE_ERRORS[args])

    def test_plain_when_the_environment_says_so(self):
        for colour in ({"NO_COLOR": "1"}, {"CLICOLOR": "0"}, {"TERM": "dumb"}):
            with self.subTest(colour=colour):
                shown = run_on_console([NOT_AN_OPTION], env=environment(**colour))
                self.assertEqual(shown.status, 2, shown)
                self.assertEqual(shown.screen, BANNER + run([NOT_AN_OPTION]).stderr)
                self.assertNotIn(b"\x1b", shown.screen)
                shown = run_on_console(["-h"], env=environment(**colour))
                self.assertEqual(shown.screen, run(["-h"]).stdout)

    def test_colour_switches_the_console_to_escape_sequences_and_leaves_it_so(self):
        shown = run_on_console([NOT_AN_OPTION, "hello"], code_page=65001)
        assert_golden(self, shown.screen, BANNER, COLOURED_SAMPLE_ERRORS[(NOT_AN_OPTION.encode(), b"hello")])
        self.assertEqual(shown.modes, "stdout vt on\nstderr vt on\n")
        shown = run_on_console([NOT_AN_OPTION], console=("stderr",), code_page=65001)
        self.assertEqual(shown.modes, "stderr vt on\n")
        self.assertEqual(shown.stdout, BANNER)

    def test_text_arrives_intact_whatever_the_code_page(self):
        # A console takes Unicode from the program, so its code page must not matter.
        words = ["h\u00e9llo", "gr\u00fc\u00dfe", "\u65e5\u672c"]
        rejected = "\u00fc.info"
        for code_page in (437, 1252, 65001):
            with self.subTest(code_page=code_page), Receiver() as receiver:
                shown = run_on_console(["-s", "-t", "t\u00e4g", "-l", "127.0.0.1", "-u", str(receiver.port)] + words,
                                       code_page=code_page)
                datagram = receiver.receive()
                self.assertEqual(shown.status, 0, shown)
                self.assertTrue(datagram.endswith(" t\u00e4g: h\u00e9llo gr\u00fc\u00dfe \u65e5\u672c".encode()))
                self.assertEqual(shown.screen,
                                 BANNER + sent_report(datagram, receiver.port) + echo(datagram, receiver.port))
                shown = run_on_console(["-p", rejected, "x"], code_page=code_page)
                self.assertEqual(shown.status, 1, shown)
                self.assertEqual(shown.screen, BANNER + 'Error: "Unknown facility: \u00fc"\n'.encode())
                shown = run_on_console([NOT_AN_OPTION, words[0]], code_page=code_page)
                self.assertEqual(shown.screen, BANNER + forced([NOT_AN_OPTION, words[0]], "stderr"))


@not_on_this_build(not (UNDER_EMULATOR and CONSOLE_ATTRIBUTES), NO_CONSOLE)
class AttributeFallback(unittest.TestCase):
    def test_cells_carry_only_the_three_colours_and_the_console_attributes_come_back(self):
        # Wine's console never refuses escape processing; a test program makes
        # it refuse, writes a usage error as quillet does, and reads the cells.
        # With standard error, standard output is a pipe: the writer works on the stream written.
        for written, report in (("stdout", "stderr"), ("stderr", "stdout")):
            with self.subTest(written=written):
                shown = run_on_console([] if written == "stdout" else ["stderr"], console=(written,),
                                       program=CONSOLE_ATTRIBUTES)
                self.assertEqual((shown.status, getattr(shown, report)), (0, b"every cell right\r\n"))
                self.assertIn(b"--hlep", shown.screen)
                self.assertNotIn(b"\x1b[1m", shown.screen, "no bold")
                self.assertNotIn(b"\x1b[4m", shown.screen, "no underline")


@not_on_this_build(not (UNDER_EMULATOR and LAUNCH), NO_CONSOLE)
class ConsoleAndPipe(unittest.TestCase):
    def test_output_on_the_console_errors_on_a_pipe(self):
        with Receiver() as receiver:
            shown = run_on_console(["-s", "-l", "127.0.0.1", "-u", str(receiver.port), "d\u00e9j\u00e0"],
                                   console=("stdout",))
            datagram = receiver.receive()
        self.assertEqual(shown.status, 0, shown)
        self.assertEqual(shown.screen, BANNER + sent_report(datagram, receiver.port))
        self.assertEqual(shown.stderr, echo(datagram, receiver.port))
        shown = run_on_console([NOT_AN_OPTION], console=("stdout",))
        self.assertEqual(shown.screen, BANNER)
        self.assertEqual(shown.stderr, run([NOT_AN_OPTION]).stderr, "a pipe is no terminal: no colour")
        shown = run_on_console(["-h"], console=("stdout",))
        self.assertEqual(shown.screen, forced(["-h"], "stdout"), "the console's own answer, not the pipe's")

    def test_errors_on_the_console_output_on_a_pipe(self):
        with Receiver() as receiver:
            shown = run_on_console(["-s", "-l", "127.0.0.1", "-u", str(receiver.port), "d\u00e9j\u00e0"],
                                   console=("stderr",))
            datagram = receiver.receive()
        self.assertEqual(shown.stdout, BANNER + sent_report(datagram, receiver.port))
        self.assertEqual(shown.screen, echo(datagram, receiver.port))
        shown = run_on_console([NOT_AN_OPTION], console=("stderr",))
        self.assertEqual(shown.stdout, BANNER)
        self.assertEqual(shown.screen, forced([NOT_AN_OPTION], "stderr"))
        shown = run_on_console(["-h"], console=("stderr",))
        self.assertEqual(shown.stdout, run(["-h"]).stdout, "help goes to standard output, a pipe: plain")
        self.assertEqual(shown.screen, b"")

    def test_an_echo_longer_than_one_console_write_arrives_whole_and_once(self):
        # About 18000 UTF-16 units, more than one WriteConsoleW is handed
        # (src/os/windows_write_limits.h); the words differ, so a piece written
        # twice or left out shows.
        words = ["%04d\u00e9" % number for number in range(3000)]
        with Receiver() as receiver:
            shown = run_on_console(["-s", "-l", "127.0.0.1", "-u", str(receiver.port)] + words, console=("stderr",))
            datagram = receiver.receive()
        self.assertEqual(shown.status, 0, shown)
        self.assertTrue(datagram.endswith(" ".join(words).encode()))
        # The console wraps the line at the terminal's width; the characters are the echo's.
        self.assertEqual(shown.screen.replace(b"\n", b""), echo(datagram, receiver.port).rstrip(b"\n"))


@not_on_this_build(not (UNDER_EMULATOR and LAUNCH), NO_CONSOLE)
class TerminalPipes(unittest.TestCase):
    def test_msys_and_cygwin_terminals_get_colour(self):
        plain = run([NOT_AN_OPTION]).stderr
        for name in TERMINAL_PIPES:
            with self.subTest(pipe=name):
                status, stdout, stderr = run_on_pipes([NOT_AN_OPTION], "-", name)
                self.assertEqual(status, 2)
                self.assertEqual(stderr, forced([NOT_AN_OPTION], "stderr"))
                status, stdout, stderr = run_on_pipes(["-h"], name, "-")
                self.assertEqual(stdout, forced(["-h"], "stdout"))
                status, stdout, stderr = run_on_pipes([NOT_AN_OPTION], "-", name, env=environment(TERM="dumb"))
                self.assertEqual(stderr, plain, "TERM=dumb holds on a terminal pipe too")

    def test_other_pipes_get_plain_text(self):
        for name in OTHER_PIPES:
            with self.subTest(pipe=name):
                status, stdout, stderr = run_on_pipes([NOT_AN_OPTION], name, name if name == "-" else name + "-2")
                self.assertEqual(status, 2)
                self.assertEqual(stdout, BANNER)
                self.assertEqual(stderr, run([NOT_AN_OPTION]).stderr)

    def test_no_carriage_return_on_a_terminal_pipe(self):
        with Receiver() as receiver:
            status, stdout, stderr = run_on_pipes(["-s", "-l", "127.0.0.1", "-u", str(receiver.port), "x"],
                                                  TERMINAL_PIPES[2], TERMINAL_PIPES[3])
            datagram = receiver.receive()
        self.assertEqual(status, 0)
        self.assertEqual(stdout, BANNER + sent_report(datagram, receiver.port))
        self.assertEqual(stderr, echo(datagram, receiver.port))


@not_on_this_build(not (UNDER_EMULATOR and LAUNCH), "a raw command line: the Windows build under Wine")
class RawCommandLine(unittest.TestCase):
    def test_argument_zero_ends_at_a_tab(self):
        self.assertEqual(run_command_line("{0009}" + NOT_AN_OPTION), (2, BANNER, run([NOT_AN_OPTION]).stderr))

    def test_a_lone_surrogate_is_invalid_text(self):
        with Receiver() as receiver:
            result = run_command_line(" -l 127.0.0.1 -u %d x{D800}" % receiver.port)
            self.assertTrue(receiver.nothing_arrives(), "no message sent")
        self.assertEqual(result, (2, BANNER, SAMPLE_ERRORS[INVALID_TEXT_ARGUMENTS]))


@not_on_this_build(not (UNDER_EMULATOR and LAUNCH), "the manifest is a Windows resource: the Windows build under Wine")
class Manifest(unittest.TestCase):
    def test_the_process_code_page_is_utf8(self):
        # What the system reads from the manifest when it starts the program: the
        # narrow calls (getaddrinfo with the server name) then take UTF-8.
        completed = bounded(RUNNER + [LAUNCH, "setting", windows_path(PROGRAM), "activeCodePage"],
                            stdin=subprocess.DEVNULL, capture_output=True)
        self.assertEqual((completed.returncode, completed.stdout.strip()), (0, b"UTF-8"), completed.stderr)


if __name__ == "__main__":
    unittest.main()
