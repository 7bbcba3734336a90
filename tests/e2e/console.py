"""Runs the Windows build on a console under Wine, and reads back the screen.

Wine gives a program genuine console handles for each standard stream that is
a pseudo-terminal: WriteConsoleW, SetConsoleMode and SetConsoleTextAttribute all
work, and Wine's console writes what the screen shows to the terminal as text
with escape sequences. A stream that is not the terminal stays a pipe.

QUILLET_LAUNCH names the test program (tests/windows/launch.cpp) that sets the
console's code page, or hands quillet named pipes.
"""
import fcntl
import functools
import os
import pty
import re
import subprocess
import struct
import sys
import termios
import tempfile

from harness import (PROGRAM, RUN_BOUND, RUNNER, TIMEOUT_SCALE, Hung, bounded, environment, hung, kill_group,
                     read_terminal, start_bounded, windows_path)

LAUNCH = os.environ.get("QUILLET_LAUNCH", "")
# Only the Windows build has a console; natively there is nothing to test here.
NO_CONSOLE = "no console here: the console cases run for the Windows build under Wine"

# The launch program's status when the launch itself failed (tests/windows/launch.cpp),
# and what its line starts with when that was a program that hung.
LAUNCH_FAILED = 120
HUNG_LAUNCH = "launch: hung: "

# The launch program ends a run that outlives RUN_BOUND and says which (tests/windows/launch.cpp);
# the launch program itself gets longer, so that its own message is what a hang shows.
LAUNCHER_BOUND = RUN_BOUND + 30 * TIMEOUT_SCALE


def launch_environment(env):
    env = dict(env if env is not None else environment())
    env["QUILLET_LAUNCH_BOUND"] = "%d" % RUN_BOUND
    return env


# Wine's console hides the cursor around each update; that is no part of the text.
CURSOR = re.compile(rb"\x1b\[\?25[lh]")


class LaunchFailed(RuntimeError):
    """The launch program could not set the run up or collect its text: no
    result about quillet, which must never read as text quillet lost."""


def launched(status, text):
    if status == LAUNCH_FAILED:
        message = text.decode(errors="replace").strip()
        raise (Hung if HUNG_LAUNCH in message else LaunchFailed)(message)
    return status


# What the launch program says when Windows would not start the program at all.
NOT_STARTED = "launch: CreateProcessW failed"


def started_again_once(run):
    """A run through the launch program that Wine would not start is made once more: where the
    kernel will not run Wine without address randomisation, a start now and then fails (error
    1359, an internal error; cmake/mingw-w64-x86_64.cmake says why), and a program never
    started has done nothing a second start could repeat."""

    @functools.wraps(run)
    def once_more(*args, **kwargs):
        try:
            return run(*args, **kwargs)
        except LaunchFailed as failure:
            if not str(failure).startswith(NOT_STARTED):
                raise
            print(f"console: {failure}: starting it once more", file=sys.stderr, flush=True)
            return run(*args, **kwargs)

    return once_more


class Shown:
    """What one run put on the screen and on the streams that were pipes."""

    def __init__(self, status, screen, stdout, stderr):
        self.status = status
        self.screen = screen
        self.stdout = stdout
        self.stderr = stderr

    def __repr__(self):
        # What a failed status check prints, so that an odd status comes with what the run showed.
        return f"Shown(status={self.status}, screen={self.screen!r}, stdout={self.stdout!r}, stderr={self.stderr!r})"


@started_again_once
def run_on_console(args, console=("stdout", "stderr"), env=None, code_page=None, program=PROGRAM):
    """Runs quillet (or another `program`) with the named streams on a console, the others on pipes.

    With `code_page`, the launch program sets the console's code page first and
    the result's `modes` tells which console streams had virtual-terminal
    processing on after the run (the launch program turns it off before).
    """
    command = RUNNER + [program] + list(args)
    report = None
    if code_page is not None:
        report = tempfile.NamedTemporaryFile(prefix="quillet-console-", delete=False)
        report.close()
        command = RUNNER + [LAUNCH, "console", str(code_page), windows_path(report.name),
                            windows_path(program)] + list(args)
    controller, terminal = pty.openpty()
    # Wide enough that no line wraps; raw output, so line ends are the console's own.
    fcntl.ioctl(terminal, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 300, 0, 0))
    attributes = termios.tcgetattr(terminal)
    attributes[1] &= ~termios.OPOST
    termios.tcsetattr(terminal, termios.TCSANOW, attributes)
    streams = {name: terminal if name in console else subprocess.PIPE for name in ("stdout", "stderr")}
    try:
        process = start_bounded(command, stdin=subprocess.DEVNULL, env=launch_environment(env), **streams)
    finally:
        os.close(terminal)
    try:
        written = read_terminal(controller, command, LAUNCHER_BOUND)
        try:
            stdout, stderr = process.communicate(timeout=LAUNCHER_BOUND)
        except subprocess.TimeoutExpired:
            raise hung(command, LAUNCHER_BOUND) from None
    except BaseException:
        kill_group(process)
        raise
    finally:
        os.close(controller)
    screen = CURSOR.sub(b"", written).replace(b"\r\n", b"\n")
    shown = Shown(process.returncode, screen, stdout, stderr)
    if report is not None:
        with open(report.name, encoding="ascii") as file:
            shown.modes = file.read()
        os.unlink(report.name)
        launched(process.returncode, screen + (stderr or b""))
    return shown


@started_again_once
def run_on_pipes(args, stdout_pipe, stderr_pipe, env=None):
    """Runs quillet with its streams on named pipes of the given names ("-" for a plain pipe)."""
    completed = bounded(RUNNER + [LAUNCH, "pipes", stdout_pipe, stderr_pipe, windows_path(PROGRAM)] + list(args),
                        stdin=subprocess.DEVNULL, capture_output=True, env=launch_environment(env),
                        bound=LAUNCHER_BOUND)
    return launched(completed.returncode, completed.stderr), completed.stdout, completed.stderr


@started_again_once
def run_command_line(tail, env=None):
    """Runs quillet with the raw command line "PROGRAM" then `tail`, each {XXXX} in it one UTF-16 unit."""
    completed = bounded(RUNNER + [LAUNCH, "line", windows_path(PROGRAM), tail],
                        stdin=subprocess.DEVNULL, capture_output=True, env=launch_environment(env),
                        bound=LAUNCHER_BOUND)
    return launched(completed.returncode, completed.stderr), completed.stdout, completed.stderr
