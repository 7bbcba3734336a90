"""What bash, zsh and fish offer for a command line typed into them, with quillet's completions
found where each shell looks for them once installed under a prefix (DATA_DIR: its share/).

bash and zsh run interactively on a pseudo-terminal of their own: the line is typed, then a Tab,
and what the completion code gave the shell is read back. bash loads the completion through
bash-completion's loader, which searches XDG_DATA_DIRS; zsh through compinit, from the vendor
folder put on its fpath; fish asks its own completion machinery (complete -C), which loads the
completion from XDG_DATA_DIRS when it completes quillet, found on PATH.
"""
import os
import pty
import re
import select
import shlex
import shutil
import signal
import struct
import subprocess
import termios
import time
import fcntl

BASH_COMPLETION = "/usr/share/bash-completion/bash_completion"
# Generous: a line completes in milliseconds; this bounds a shell that hangs.
LIMIT_SECONDS = 120


def missing_shells():
    """The shells (and bash-completion) this machine lacks, as Debian package names."""
    missing = [name for name in ("bash", "zsh", "fish") if not shutil.which(name)]
    if not os.path.exists(BASH_COMPLETION):
        missing.append("bash-completion")
    return missing


def environment(prefix, home):
    """A user's environment with the prefix installed: its programs on PATH, its data where shells look."""
    env = {name: value for name, value in os.environ.items() if not name.startswith(("BASH", "ZSH", "FISH", "XDG"))}
    env.update(HOME=home, ZDOTDIR=home, XDG_CONFIG_HOME=os.path.join(home, ".config"), TERM="dumb",
               XDG_DATA_HOME=os.path.join(home, ".local", "share"), LC_ALL="C.UTF-8", INPUTRC="/dev/null",
               XDG_DATA_DIRS=os.path.join(prefix, "share") + os.pathsep + "/usr/share",
               PATH=os.path.join(prefix, "bin") + os.pathsep + os.environ.get("PATH", ""))
    return env


class Terminal:
    """An interactive shell on a pseudo-terminal, typed into as a user types."""

    def __init__(self, command, env):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execvpe(command[0], command, env)
        # Wide enough that no line a case types wraps.
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 60, 1000, 0, 0))
        self.output = b""
        self.markers = 0

    def run(self, keys):
        """Types the keys, then a command that prints a marker; what the shell wrote in between."""
        self.markers += 1
        # The marker as typed differs from the marker printed, so only the printed one ends the wait.
        os.write(self.fd, (keys + f"echo '@@'end{self.markers}\n").encode())
        marker = f"@@end{self.markers}".encode()
        deadline = time.monotonic() + LIMIT_SECONDS
        while marker not in self.output:
            remaining = deadline - time.monotonic()
            if remaining <= 0 or not select.select([self.fd], [], [], remaining)[0]:
                raise RuntimeError(f"the shell printed no marker in {LIMIT_SECONDS} s: {self.output[-2000:]!r}")
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:
                chunk = b""
            if not chunk:
                raise RuntimeError(f"the shell ended: {self.output[-2000:]!r}")
            self.output += chunk
        written, self.output = self.output.split(marker, 1)
        return written.decode(errors="replace")

    def close(self):
        try:
            os.kill(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        os.waitpid(self.pid, 0)
        os.close(self.fd)


def offered_in(written):
    """The completions a case printed, one a line as <completion>."""
    return sorted(re.findall(r"^<(.*)>\r?$", written, flags=re.MULTILINE))


def interactive(command, env, setup, record, lines):
    """{line: completions} from an interactive shell: `setup` prepares it, then each line is typed
    with a Tab, cleared, and `record` prints what was offered, one a line as <completion>."""
    terminal = Terminal(command, env)
    try:
        terminal.run(setup)
        results = {}
        for line in lines:
            # Control-A and Control-K clear the line; Control-U would too, but the terminal itself takes
            # that key while the shell is still busy with the line before.
            results[line] = offered_in(terminal.run(line + "\t\x01\x0b" + record))
        return results
    finally:
        terminal.close()


# bash keeps the completions only while it reads them: the recording function stands in for
# quillet's own completion function, calls it and keeps a copy. The setup loads the completion
# as a first Tab would, through bash-completion's loader.
BASH_SETUP = (f"source {BASH_COMPLETION}; PS1='$ '; bind 'set bell-style none'; __load_completion quillet; "
              "spec=$(complete -p quillet); function=${spec##*-F }; function=${function%% *}; "
              "recording() { \"$function\" \"$@\"; seen=(\"${COMPREPLY[@]}\"); }; "
              "eval \"${spec/-F $function/-F recording}\"\n")
BASH_RECORD = "for word in \"${seen[@]}\"; do printf '<%s>\\n' \"$word\"; done; seen=()\n"

# zsh adds completions through compadd: a function of that name records each match a call adds,
# with the prefix zsh keeps apart (an option before its attached value), then adds them.
ZSH_SETUP = ("PS1='$ '; unsetopt beep; fpath=({folder} $fpath); autoload -Uz compinit; compinit -u -D; "
             "zstyle ':completion:*' hosts quillet-peer.test; typeset -ga seen; "
             "compadd() {{ if (( ${{@[(I)-[OAD]*]}} )); then builtin compadd \"$@\"; return; fi; "
             "local -a found; builtin compadd -O found \"$@\"; seen+=(\"$IPREFIX\"${{^found}}); "
             "builtin compadd \"$@\"; }}\n")
ZSH_RECORD = "print -rl -- \"<\"${^seen}\">\"; seen=()\n"


def bash_completions(prefix, home, lines):
    return interactive(["bash", "--norc", "--noprofile", "-i"], environment(prefix, home), BASH_SETUP,
                       BASH_RECORD, lines)


def zsh_completions(prefix, home, lines):
    folder = os.path.join(prefix, "share", "zsh", "vendor-completions")
    # Quoted as one word for zsh: a prefix whose path holds a blank.
    setup = ZSH_SETUP.format(folder=shlex.quote(folder))
    return interactive(["zsh", "-f", "-i"], environment(prefix, home), setup, ZSH_RECORD, lines)


def fish_described(prefix, home, lines):
    """{line: [(completion, description)]}: fish prints each completion with its description, if
    any, after a tab."""
    script = "for line in $argv; complete -C $line; echo '@@end'; end"
    completed = subprocess.run(["fish", "-c", script, "--", *lines], env=environment(prefix, home),
                               capture_output=True, text=True, timeout=LIMIT_SECONDS, stdin=subprocess.DEVNULL)
    if completed.returncode != 0:
        raise RuntimeError(f"fish ended with status {completed.returncode}: {completed.stderr}")
    answers = completed.stdout.split("@@end\n")
    return {line: sorted(tuple((candidate + "\t").split("\t")[:2]) for candidate in answer.splitlines())
            for line, answer in zip(lines, answers)}


def fish_completions(prefix, home, lines):
    return {line: [completion for completion, _ in described]
            for line, described in fish_described(prefix, home, lines).items()}
