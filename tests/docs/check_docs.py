"""Holds the documents to the program and the build.

The manual page is the reference for options, defaults, exit statuses and the
environment; the guides and the README use them. This check reads the
options and defaults from the built program's own help screen (QUILLET names
the program), the exit statuses from the status header and the colour
variables from the code that reads them, and fails for any document that says
otherwise: an option quillet does not have in a quillet command line, a
default or a status the program does not have, a variable nothing reads, or a
version or artifact name that is not this build's (QUILLET_VERSION).
"""
import fnmatch
import glob
import os
import re
import shlex
import subprocess
import sys
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
PROGRAM = os.environ.get("QUILLET", "")
VERSION = os.environ.get("QUILLET_VERSION", "")
MAN_PAGE = "docs/quillet.1"


def documents():
    """Every document a user or contributor reads, by its path from the root."""
    names = ["README.md", "CONTRIBUTING.md", MAN_PAGE]
    names += sorted(os.path.relpath(p, ROOT) for p in glob.glob(os.path.join(ROOT, "docs", "*.md")))
    return [name for name in names if os.path.exists(os.path.join(ROOT, name))]


def read(name):
    with open(os.path.join(ROOT, name), encoding="utf-8") as f:
        return f.read()


def lines_of(name):
    """(line number, line) of a document, with the manual page's escapes undone."""
    for number, line in enumerate(read(name).splitlines(), 1):
        if name.endswith(".1"):
            line = line.replace("\\-", "-").replace("\\~", " ").replace("\\(em", "—")
        yield number, line


# --- What the program and the build say -----------------------------------------------------------

HELP_OPTION = re.compile(r"^  -(\w)(?:, --([\w-]+))?(?: <(\w+)>)?\s+.*?(?:\[default: (.*)\])?$")


def command_table(help_text):
    """{letter: (long name, takes a value, default)} from the help screen's option lines."""
    table = {}
    for line in help_text.splitlines():
        match = HELP_OPTION.match(line)
        if match:
            letter, long_name, value_name, default = match.groups()
            table[letter] = (long_name or "", bool(value_name), default)
    return table


def program_help():
    result = subprocess.run([PROGRAM, "--help"], capture_output=True, check=True)
    return result.stdout.decode()


def exit_statuses():
    """The values the status header names."""
    headers = glob.glob(os.path.join(ROOT, "src", "**", "exit_status.h"), recursive=True)
    values = set()
    for header in headers:
        with open(header, encoding="utf-8") as f:
            values |= {int(v) for v in re.findall(r"\bk_exit_\w+\s*=\s*(\d+)", f.read())}
    return values


def colour_variables():
    """The environment variables the colour decision reads."""
    names = set()
    for source in glob.glob(os.path.join(ROOT, "src", "cli", "*.cpp")):
        with open(source, encoding="utf-8") as f:
            names |= set(re.findall(r'environment\("([A-Z_]+)"\)', f.read()))
    return names


def build_variables():
    """Every QUILLET_ variable the build, the tools and the tests use."""
    names = set()
    paths = ["CMakeLists.txt", "CMakePresets.json"]
    for folder in ("cmake", "tools", "tests", "packaging", "windows", "bench", "fuzz"):
        paths += glob.glob(os.path.join(folder, "**", "*"), root_dir=ROOT, recursive=True)
    for path in paths:
        full = os.path.join(ROOT, path)
        if os.path.isfile(full) and not path.startswith(os.path.join("tests", "docs")):
            with open(full, encoding="utf-8", errors="replace") as f:
                names |= set(re.findall(r"\bQUILLET_[A-Z0-9_]*[A-Z0-9]", f.read()))
    return names


def artifact_names(version):
    """The files a release makes that a document may name."""
    return {f"quillet-{version}-x64.msi", f"quillet-{version}-windows-x86_64.zip", f"quillet_{version}_amd64.deb"}


# --- What the documents say ------------------------------------------------------------------------

# quillet run as a command: its name at the start of a command (a path or .\ before it, .exe
# and a closing quote after it), then its arguments up to whatever ends a shell command.
INVOCATION = re.compile(r'(?:^|(?<=[\s"(]))(?:[^\s"=]*[/\\])?quillet(?:\.exe)?\\?"?(?=\s)(.*)$')
# What may stand before quillet on its line when it starts a command.
COMMAND_STARTS = ("&&", "|", ";", "&", "wine", "=")
COMMAND_END = re.compile(r"\s(?:\||&&|;|&|#|>|>>|2>&1)(?:\s|$)|`|\s>\S")
SHELL_FENCES = ("```sh", "```bash", "```bat", "```cmd", "```powershell")


def code_spans(name):
    """(line number, text) of each piece of code a reader may run: shell blocks and inline code in
    Markdown, the examples in the manual page."""
    fenced = None
    for number, line in lines_of(name):
        stripped = line.strip()
        if name.endswith(".1"):
            if stripped in (".EX", ".EE"):
                fenced = stripped == ".EX"
            elif fenced:
                yield number, line
            continue
        if stripped.startswith("```"):
            fenced = None if fenced is not None else stripped in SHELL_FENCES
            continue
        if fenced:
            yield number, line
        elif fenced is None:
            for span in re.findall(r"`([^`]+)`", line):
                yield number, span


def invocations(name):
    """(line number, argument words) of each quillet command line a document shows."""
    for number, text in code_spans(name):
        for match in INVOCATION.finditer(text):
            before = text[: match.start()].rstrip()
            if before and not before.endswith(COMMAND_STARTS):
                continue
            rest = COMMAND_END.split(match.group(1) + " ", maxsplit=1)[0]
            try:
                words = shlex.split(rest, posix=True)
            except ValueError:
                words = rest.split()
            yield number, [w.strip("[]") for w in words if w.strip("[]")]


def option_faults(words, table):
    """What is wrong with one command line's options against the command table."""
    letters = {letter: takes for letter, (_, takes, _) in table.items()}
    long_names = {long_name for long_name, _, _ in table.values() if long_name}
    faults = []
    words = iter(words)
    for word in words:
        if word == "--":
            break
        if word.startswith("--"):
            if word[2:].split("=", 1)[0] not in long_names:
                faults.append(f"no option {word}")
        elif word.startswith("-") and len(word) > 1 and not word[1].isdigit():
            for position, letter in enumerate(word[1:], 1):
                if letter not in letters:
                    faults.append(f"no option -{letter} (in {word})")
                    break
                if letters[letter]:
                    if position == len(word) - 1:
                        next(words, None)
                    break
    return faults


def man_section(title):
    """The lines of one .SH section of the manual page."""
    text = [line for _, line in lines_of(MAN_PAGE)]
    start = text.index(f".SH {title}") + 1
    end = next((i for i in range(start, len(text)) if text[i].startswith(".SH ")), len(text))
    return text[start:end]


def man_defaults():
    """{letter: default} from the OPTIONS section: "Default: none." is the empty default."""
    defaults, letter = {}, None
    lines = man_section("OPTIONS")
    for i, line in enumerate(lines):
        match = re.match(r"^\.B[IR]? -(\w)\b", line)
        if match and i > 0 and lines[i - 1] == ".TP":
            letter = match.group(1)
        elif letter and line.startswith("Default:"):
            value = line[len("Default:"):].strip() or lines[i + 1]
            value = re.sub(r"^\.BR? ", "", value).split()[0]
            defaults[letter] = "" if value == "none." else value
            letter = None
    return defaults


VERSIONED = [
    re.compile(r"\bquillet[-_ ]v?(\d+(?:\.\d+)+)\b"),
    re.compile(r"\bQuillet (\d+(?:\.\d+)+)\b"),
    re.compile(r"(?:/download|/quillet)/v?(\d+(?:\.\d+)+)/"),
    re.compile(r"manifests/q/quillet/quillet/(\d+(?:\.\d+)+)"),
]
# An artifact's name as a document gives it: with a version, "<version>" for whichever is current,
# or a shell pattern.
ARTIFACT = re.compile(r"\bquillet[-_][\w.<>*-]*?\.(?:msi|zip|deb)\b")


def names_an_artifact(name, artifacts):
    name = name.replace("<version>", VERSION)
    return any(fnmatch.fnmatchcase(artifact, name) for artifact in artifacts)


class Documents(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not PROGRAM or not VERSION:
            raise unittest.SkipTest("QUILLET and QUILLET_VERSION name the program and its version")
        cls.table = command_table(program_help())

    def test_the_help_screen_is_read(self):
        # Without this the other cases could pass on an empty table.
        self.assertIn("p", self.table)
        self.assertTrue(self.table["p"][1])

    def test_quillet_command_lines_use_only_its_options(self):
        faults = []
        for name in documents():
            for number, words in invocations(name):
                faults += [f"{name}:{number}: {fault}: quillet {' '.join(words)}"
                           for fault in option_faults(words, self.table)]
        self.assertEqual(faults, [])

    def test_the_manual_lists_every_option_with_its_default(self):
        options = man_section("OPTIONS")
        for letter, (long_name, _, default) in self.table.items():
            with self.subTest(option=letter):
                self.assertTrue(any(re.match(rf"^\.B[IR]? -{letter}\b", line) for line in options))
                if long_name:
                    self.assertTrue(any(f"--{long_name}" in line for line in options))
        defaults = {letter: default for letter, (_, _, default) in self.table.items() if default is not None}
        self.assertEqual(man_defaults(), defaults)

    def test_every_exit_status_named_is_the_programs(self):
        statuses = exit_statuses()
        self.assertEqual(statuses, {0, 1, 2})
        listed = {int(line.split()[1]) for line in man_section("EXIT STATUS") if re.match(r"^\.B \d+$", line)}
        self.assertEqual(listed, statuses)
        faults = []
        for name in documents():
            for number, line in lines_of(name):
                for value in re.findall(r"\b(?:exit )?status(?:es)? (\d+)\b", line):
                    if int(value) not in statuses:
                        faults.append(f"{name}:{number}: status {value}")
        self.assertEqual(faults, [])

    def test_every_environment_variable_named_is_read(self):
        colour = colour_variables()
        listed = {line.split()[1] for line in man_section("ENVIRONMENT") if re.match(r"^\.B [A-Z_]+$", line)}
        self.assertEqual(listed, colour)
        known = build_variables()
        faults = []
        for name in documents():
            for number, line in lines_of(name):
                for variable in re.findall(r"\b(?:NO_\w*COLOU?R\w*|CLICOLOU?R\w*)\b", line):
                    if variable not in colour:
                        faults.append(f"{name}:{number}: {variable}")
                for variable in re.findall(r"\bQUILLET_[A-Z0-9_]*[A-Z0-9]\b", line):
                    if variable not in known:
                        faults.append(f"{name}:{number}: {variable}")
        self.assertEqual(faults, [])

    def test_every_version_and_artifact_named_is_this_builds(self):
        artifacts = artifact_names(VERSION)
        faults = []
        for name in documents():
            for number, line in lines_of(name):
                for pattern in VERSIONED:
                    faults += [f"{name}:{number}: version {v}" for v in pattern.findall(line) if v != VERSION]
                faults += [f"{name}:{number}: {a}" for a in ARTIFACT.findall(line) if not names_an_artifact(a, artifacts)]
        self.assertEqual(faults, [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
