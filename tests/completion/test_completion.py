"""quillet's completions in bash (with Debian's bash-completion), zsh and fish: one table of what
is typed and what is offered, run in each shell against the build installed into a private prefix
(QUILLET_BUILD_DIR, installed with QUILLET_CMAKE), so each shell finds its completion where it
looks for one. The known host the -l rows complete comes from the test's own home: an ssh
configuration, which bash and fish read, and zsh's hosts style."""
import os
import shutil
import subprocess
import tempfile
import unittest

import shells
from harness import golden, needs


def options_on_the_help_screen():
    """Every way to write an option, as the help screen's golden lists them: "-s", ..., "-h", "--help", ..."""
    listed = golden("help.txt").decode().split("\nOptions:\n", 1)[1]
    return [form.split(" ")[0] for line in listed.splitlines() if line.strip()
            for form in line.strip().split("  ")[0].split(", ")]


OPTIONS = options_on_the_help_screen()
FACILITIES = ("kern user mail daemon auth syslog lpr news uucp cron authpriv ftp "
              "local0 local1 local2 local3 local4 local5 local6 local7").split()
SEVERITIES = "emerg alert crit err warning notice info debug".split()
PEER = "quillet-peer.test"

# (what is typed before the Tab, what the shell is offered)
TABLE = [
    ("quillet -", OPTIONS),
    ("quillet --", [option for option in OPTIONS if option.startswith("--")]),
    ("quillet hello -", OPTIONS),  # options may follow message words
    ("quillet -p ", [f"{facility}." for facility in FACILITIES]),
    ("quillet -p local", [f"local{n}." for n in range(8)]),
    ("quillet -p local3.", [f"local3.{severity}" for severity in SEVERITIES]),
    ("quillet -p local3.no", ["local3.notice"]),
    ("quillet -plocal3.", [f"-plocal3.{severity}" for severity in SEVERITIES]),
    ("quillet -p=local3.", [f"-p=local3.{severity}" for severity in SEVERITIES]),
    ("quillet -sp ", [f"{facility}." for facility in FACILITIES]),
    ("quillet -p 15", []),  # a number: nothing to offer
    ("quillet -t ", []),  # any text: nothing, and no file names
    ("quillet -u ", ["514"]),
    ("quillet -l quillet-pe", [PEER]),
    ("quillet -- -", []),  # after --, message words only
    ("quillet hello ", []),  # a message word: no file names
]


def offered_by_bash(typed, offered):
    """bash completes only what follows the last "=" of a word, which it takes for a word break."""
    if "=" in typed.split(" ")[-1]:
        return [word.split("=", 1)[1] for word in offered]
    return offered


@needs(not shells.missing_shells(), f"needs the Debian packages {' '.join(shells.missing_shells())}")
class Completions(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp()
        cls.prefix = os.path.join(cls.work, "prefix")
        subprocess.run([os.environ["QUILLET_CMAKE"], "--install", os.environ["QUILLET_BUILD_DIR"], "--prefix",
                        cls.prefix], check=True, capture_output=True)
        cls.home = os.path.join(cls.work, "home")
        os.makedirs(os.path.join(cls.home, ".ssh"))
        with open(os.path.join(cls.home, ".ssh", "config"), "w", encoding="utf-8") as config:
            config.write(f"Host {PEER}\n    HostName 127.0.0.1\n")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def check(self, shell, completions, expected=lambda typed, offered: offered):
        results = completions(self.prefix, self.home, [typed for typed, _ in TABLE])
        for typed, offered in TABLE:
            with self.subTest(shell=shell, typed=typed):
                self.assertEqual(results[typed], sorted(expected(typed, offered)))

    def test_bash(self):
        self.check("bash", shells.bash_completions, offered_by_bash)

    def test_zsh(self):
        self.check("zsh", shells.zsh_completions)

    def test_fish(self):
        self.check("fish", shells.fish_completions)

    def test_fish_describes_options_only(self):
        """fish shows a description beside each completion: an option's help beside the option, and
        beside a value nothing, rather than its option's help once more after every value."""
        described = shells.fish_described(self.prefix, self.home, [typed for typed, _ in TABLE])
        for typed, _ in TABLE:
            with self.subTest(typed=typed):
                self.assertEqual([(completion, description) for completion, description in described[typed]
                                  if bool(description) != (completion in OPTIONS)], [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
