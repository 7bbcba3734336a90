"""Holds the documents to the program and the build, where nothing else does.

The manual's options, defaults, exit statuses and environment are written by
the build from the program's own tables; this check holds what is left: every
quillet command line a document shows, in any code fence, inline code or the
manual's examples, is one the program (QUILLET) accepts; every QUILLET_
variable a document names is one the program, the build, the tools or the
tests use; every version and artifact name is this build's (QUILLET_VERSION);
what building.md's check of a download writes, git ignores.
And cmake/manual_page.cmake, run on a page of the test's own: the template with
its facts and the generator's sections put in as they are, the HTML mandoc makes
of it in a folder made for it, linking the stylesheet, and a page mandoc warns about refused, with no
HTML left behind.
"""
import fnmatch
import glob
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
PROGRAM = os.environ.get("QUILLET", "")
VERSION = os.environ.get("QUILLET_VERSION", "")
MAN_PAGE = "docs/quillet.1"


def documents():
    """Every document a user or contributor reads, by its path from the root."""
    names = ["README.md", "CONTRIBUTING.md", "tools/mutate/README.md", "packaging/README.md", MAN_PAGE]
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

def build_variables():
    """Every QUILLET_ variable the program, the build, the tools and the tests use."""
    names = set()
    paths = ["CMakeLists.txt", "CMakePresets.json"]
    for folder in ("src", "cmake", "tools", "tests", "packaging", "windows", "bench", "fuzz"):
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


def code_spans(name):
    """(line number, text) of each piece of code a reader may run: every fenced block and inline code
    in Markdown, the examples in the manual page."""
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
            fenced = not fenced
            continue
        if fenced:
            yield number, line
        else:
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


def refusal(words):
    """The program's usage error for a command line, or None when it accepts it. Help asked for
    before any "--" stops the run before anything is sent, and an earlier error still wins."""
    end = words.index("--") if "--" in words else len(words)
    result = subprocess.run([PROGRAM] + words[:end] + ["-h"] + words[end:], capture_output=True)
    if result.returncode == 0:
        return None
    return result.stderr.decode(errors="replace").split("\n", 1)[0] or f"status {result.returncode}"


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

    def test_quillet_command_lines_are_accepted(self):
        shown = [(name, number, words) for name in documents() for number, words in invocations(name)]
        # Without this the case could pass on documents it no longer reads.
        self.assertIn("README.md", {name for name, _, _ in shown})
        faults = [f"{name}:{number}: {error}: quillet {' '.join(words)}"
                  for name, number, words in shown if (error := refusal(words))]
        self.assertEqual(faults, [])

    def test_every_quillet_variable_named_is_used(self):
        known = build_variables()
        faults = []
        for name in documents():
            for number, line in lines_of(name):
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


REBUILDERS_CHECK = "### Checking a download against a build of your own"


def section(name, heading):
    """The lines of a document's section, from its heading to the next heading of its level or above."""
    level = heading.split(" ", 1)[0]
    lines = read(name).splitlines()
    start = lines.index(heading)
    end = next((i for i in range(start + 1, len(lines)) if re.match(r"#{1,%d} " % len(level), lines[i])), len(lines))
    return lines[start:end]


def sh_blocks(lines):
    """The lines of each sh block among `lines`."""
    blocks, block = [], None
    for line in lines:
        stripped = line.strip()
        if stripped.startswith("```"):
            if block is not None:
                blocks.append(block)
            block = [] if stripped == "```sh" and block is None else None
        elif block is not None:
            block.append(stripped)
    return blocks


def works_in_the_tree(block):
    """Whether a block works in the source tree: it runs the release or reads its work folder."""
    return any("tools/release.sh" in line or "build-release" in line for line in block)


def written_paths(blocks):
    """The paths, from the top of the source tree, that the blocks write, each block run from there:
    tools/release.sh's OUTPUT_DIR, osslsigncode's -out, mkdir's folders and msidump's -d. The tree is
    the one a block clones, and its cd into the clone leads to the top; a cd in a subshell ends with it."""
    written = []
    for block in blocks:
        folder, clone = "", None
        for line in block:
            subshell = line.startswith("(") and line.endswith(")")
            for command in re.split(r"\s*(?:&&|;)\s*", line.strip("()")):
                words = shlex.split(command)
                while words and re.match(r"^[A-Z_]+=", words[0]):
                    words = words[1:]
                if words[:2] == ["git", "clone"]:
                    clone = words[-1]
                elif words[:1] == ["cd"]:
                    if words[1] != clone and not subshell:
                        folder = os.path.join(folder, words[1])
                elif words:
                    written += [os.path.normpath(os.path.join(folder, path)) for path in outputs(words)]
    return written


def outputs(words):
    """What one command of the rebuilder's check writes."""
    if words[:1] == ["bash"] and words[1].endswith("tools/release.sh"):
        return words[2:3]
    if words[:1] == ["mkdir"]:
        return words[1:]
    flag = {"osslsigncode": "-out", "msidump": "-d"}.get(words[0])
    return [words[i + 1] for i, word in enumerate(words[:-1]) if word == flag]


class RebuildersCheck(unittest.TestCase):
    """building.md's check of a download, where it works in the source tree, writes where git
    ignores it, so none of it shows in the tree as untracked."""

    @unittest.skipUnless(shutil.which("git") and os.path.exists(os.path.join(ROOT, ".git")), "needs a git checkout")
    def test_what_its_commands_write_git_ignores(self):
        blocks = [block for block in sh_blocks(section("docs/building.md", REBUILDERS_CHECK)) if works_in_the_tree(block)]
        written = written_paths(blocks)
        # Without this the case could pass on commands it no longer reads.
        self.assertGreaterEqual(len(written), 4, written)
        shown = [path for path in written
                 if subprocess.run(["git", "-C", ROOT, "check-ignore", "-q", "--no-index", path]).returncode != 0]
        self.assertEqual(shown, [], f"of {written}")


# A template of the test's own, in the form of docs/quillet.1: the title line's facts, the four
# sections the generator writes, and a ${...} that is the page's own text.
TEMPLATE = (".TH QUILLET 1 @QUILLET_RELEASE_DATE@ \"quillet @PROJECT_VERSION@\"\n.SH NAME\nquillet \\- @PROJECT_DESCRIPTION@\n"
            ".SH SYNOPSIS\n@QUILLET_MAN_SYNOPSIS@\n"
            ".SH OPTIONS\n@QUILLET_MAN_OPTIONS@\n.SH EXIT STATUS\n@QUILLET_MAN_EXIT_STATUS@\n"
            ".SH ENVIRONMENT\n@QUILLET_MAN_ENVIRONMENT@\n.PP\nNot ${HOME}.\n")
SECTIONS = {"SYNOPSIS": ".B quillet\n.BR \\-h\n", "OPTIONS": ".TP\n.B \\-h\nHelp.\n", "EXIT_STATUS": ".TP\n.B 0\nSent.\n",
            "ENVIRONMENT": ".TP\n.B NO_COLOR\nPlain.\n"}
PAGE = (".TH QUILLET 1 2026-12-15 \"quillet 9.8\"\n.SH NAME\nquillet \\- sends one message\n"
        ".SH SYNOPSIS\n.B quillet\n.BR \\-h\n.SH OPTIONS\n.TP\n.B \\-h\nHelp.\n.SH EXIT STATUS\n.TP\n.B 0\nSent.\n"
        ".SH ENVIRONMENT\n.TP\n.B NO_COLOR\nPlain.\n.PP\nNot ${HOME}.\n")


class ManualPageScript(unittest.TestCase):
    """cmake/manual_page.cmake as the build runs it, on a template and sections of the test's own:
    the page it writes, and the HTML that mandoc makes of it or refuses."""

    def make(self, work, template, html=None):
        """(status, its messages) of the script writing work/quillet.1, and with html its HTML there."""
        with open(os.path.join(work, "template.1"), "w", encoding="utf-8") as written:
            written.write(template)
        settings = [f"-DTEMPLATE={work}/template.1", f"-DOUTPUT={work}/quillet.1", "-DPROJECT_VERSION=9.8",
                    "-DPROJECT_DESCRIPTION=sends one message", "-DQUILLET_RELEASE_DATE=2026-12-15"]
        for name, text in SECTIONS.items():
            with open(os.path.join(work, name), "w", encoding="utf-8") as section:
                section.write(text)
            settings.append(f"-D{name}={work}/{name}")
        if html:
            settings += [f"-DMANDOC={shutil.which('mandoc')}", f"-DHTML={html}", "-DSTYLE=quillet.css"]
        made = subprocess.run([shutil.which("cmake"), *settings, "-P", os.path.join(ROOT, "cmake", "manual_page.cmake")],
                              capture_output=True, text=True)
        return made.returncode, made.stdout + made.stderr

    def test_the_page_is_the_template_with_its_facts_and_sections(self):
        with tempfile.TemporaryDirectory() as work:
            status, messages = self.make(work, TEMPLATE)
            self.assertEqual(status, 0, messages)
            with open(os.path.join(work, "quillet.1"), encoding="utf-8") as page:
                self.assertEqual(page.read(), PAGE)

    @unittest.skipUnless(shutil.which("mandoc"), "the HTML is made by mandoc (Debian package mandoc)")
    def test_the_html_is_mandocs_rendering_in_a_folder_made_for_it_with_the_stylesheet(self):
        with tempfile.TemporaryDirectory() as work:
            html = os.path.join(work, "package", "docs", "quillet.1.html")
            status, messages = self.make(work, TEMPLATE, html)
            self.assertEqual(status, 0, messages)
            rendered = subprocess.run(["mandoc", "-T", "html", "-Ostyle=quillet.css", os.path.join(work, "quillet.1")],
                                      capture_output=True)
            with open(html, "rb") as made:
                self.assertEqual(made.read(), rendered.stdout)

    @unittest.skipUnless(shutil.which("mandoc"), "the HTML is made by mandoc (Debian package mandoc)")
    def test_a_page_mandoc_warns_about_is_refused_and_leaves_no_html(self):
        with tempfile.TemporaryDirectory() as work:
            html = os.path.join(work, "quillet.1.html")
            with open(html, "w", encoding="utf-8") as earlier:
                earlier.write("an earlier rendering\n")
            status, messages = self.make(work, TEMPLATE.replace(".PP\nNot", ".PP\n.PP\nNot"), html)
            self.assertNotEqual(status, 0)
            # CMake wraps the message at blanks, wherever the folder's length puts them.
            self.assertRegex(messages, r"WARNING:\s+skipping\s+paragraph\s+macro:\s+PP\s+empty")
            self.assertFalse(os.path.exists(html))


if __name__ == "__main__":
    unittest.main(verbosity=2)
