"""The MSI scenario of test_msi.py, which test_release.py also runs on the signed MSI: the cases
of MsiScenario, a class each of those modules makes a test case of.

Installs, upgrades and removes the MSI under Wine, as an administrator would.

First, without Wine, the MSI's tables and summary are held whole
(msi_tables.py). Everything else happens in a private Wine prefix made for this run. The MSIs are
built with the same script as the msi target: the build's own, one of the same
version from other sources, and a newer version. Checked along the way: the
files in Program Files\\quillet (the pages, with the manual page, the guides
and their stylesheet in its docs folder, every link of theirs leading inside
it), the system PATH (the old one plus our folder once, and the old one again
after removal), a new `cmd` that finds quillet through PATH and sends a datagram to a loopback receiver, the entry in
Apps & features (publisher and links from the product facts the MSI was built
with: the rebuilt MSI names no homepage and its entry has no links, the newer
one names the test's own and its entry links there), and the
program's File row, which carries the installed quillet.exe's FileVersion. The
first install and the removal, the batch file and the cmd wrapper for Task
Scheduler are docs/windows.md's, run as it writes them (the MSI's name, the
product code and a loopback port filled in): the install and the removal from
batch files, whose `echo %ERRORLEVEL%` gives their status; the batch file
from a console, where `chcp` reads the code page before and after it, sending
and given a bad port, its own status quillet's; the
wrapper as the command line a task makes of its two fields.

Wine's installer leaves the separator of a PATH entry it removes behind (one
trailing ";" per removal, also during an upgrade); Windows removes both. The
PATH checks accept exactly that and nothing else.

What the build gives the scenario comes in the environment: QUILLET_CMAKE, QUILLET_MSI_SETTINGS (the
msi target's settings file), QUILLET_RUNNER (Wine, as the build runs it), QUILLET_PRODUCT (the product
facts) and QUILLET_LAUNCH (tests/windows/launch.cpp's program); the MSIs are made by cmake/build_msi.cmake.
"""
import datetime
import fcntl
import json
import os
import pty
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import termios

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
import pe_image  # noqa: E402

sys.path.insert(0, HERE)
import document_links  # noqa: E402
import msi_tables  # noqa: E402

sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from harness import (BANNER, RUN_BOUND, RUNNER, VERSION, VERSION_TEXT, Receiver, bounded, host_name,  # noqa: E402
                     kill_group, needs, needs_programs, read_terminal, start_bounded, timestamps_between, utc_now,
                     windows_path)
from guides import snippet, substitute, table  # noqa: E402

SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
BUILD_MSI = os.path.join(SOURCE, "cmake", "build_msi.cmake")
CMAKE = os.environ.get("QUILLET_CMAKE", "")
SETTINGS = os.environ.get("QUILLET_MSI_SETTINGS", "")
# Wine as the build runs its programs: the command's last word is the wine program, and wineserver is
# beside it or else on the PATH.
WINE_COMMAND = RUNNER or ["wine"]
WINE = shutil.which(WINE_COMMAND[-1])
WINE_TOOLS = os.pathsep.join(([os.path.dirname(WINE)] if WINE else []) + [os.environ.get("PATH", "")])
WINESERVER = shutil.which("wineserver", path=WINE_TOOLS)
PRODUCT = os.environ.get("QUILLET_PRODUCT", "")
LAUNCH = os.environ.get("QUILLET_LAUNCH", "")

ENVIRONMENT_KEY = r"HKLM\System\CurrentControlSet\Control\Session Manager\Environment"
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
OUR_ENTRY = ";C:\\Program Files\\quillet\\"
INSTALLED_FILES = ["CHANGELOG.html", "LICENSE", "README.html", "docs/quillet.1.html", "docs/quillet.css",
                   "docs/receivers.html", "docs/windows.html", "quillet.exe"]
# The homepage the test's own MSIs name, whatever the build was configured with.
TEST_HOMEPAGE = "https://msi-test.example.org/quillet/"

# An install, an upgrade or a first start of a prefix takes seconds to a minute on a
# busy machine; one still running after five of the harness's bounds has hung.
WINE_BOUND = 5 * RUN_BOUND


class Wine:
    """Runs Windows programs in a prefix of its own, with one wineserver for all of them."""

    def __init__(self, home):
        self.env = dict(os.environ, WINEPREFIX=os.path.join(home, "prefix"), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        self.env.pop("DISPLAY", None)
        self.drive_c = os.path.join(self.env["WINEPREFIX"], "drive_c")
        self.cwd = home
        os.makedirs(self.env["WINEPREFIX"])
        # Wine's services outlive the command that started them and hold on to its
        # streams: they go to files, never to pipes that would not reach their end.
        subprocess.run([WINESERVER, "-p"], env=self.env, check=True)
        bounded([*WINE_COMMAND, "wineboot", "--init"], bound=WINE_BOUND, env=self.env, stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).check_returncode()

    def run(self, *args):
        with tempfile.TemporaryFile() as stdout, tempfile.TemporaryFile() as stderr:
            status = bounded([*WINE_COMMAND, *args], bound=WINE_BOUND, env=self.env, cwd=self.cwd,
                             stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr).returncode
            stdout.seek(0)
            stderr.seek(0)
            return subprocess.CompletedProcess(args, status, stdout.read(), stderr.read())

    def write_batch(self, name, text):
        """Writes `text` as the batch file NAME (UTF-8, CRLF line ends) in the folder Wine starts in."""
        with open(os.path.join(self.cwd, name), "w", encoding="utf-8", newline="\r\n") as batch:
            batch.write(text)

    def batch(self, name, text):
        """Runs `text` as the batch file NAME, written as `write_batch` writes it."""
        self.write_batch(name, text)
        return self.run("cmd", "/c", name)

    def on_console(self, *args):
        """What `run` does, with standard output and error on a console (Wine makes one of a
        pseudo-terminal): the status and what the screen showed."""
        controller, terminal = pty.openpty()
        fcntl.ioctl(terminal, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 300, 0, 0))
        command = [*WINE_COMMAND, *args]
        try:
            process = start_bounded(command, env=self.env, cwd=self.cwd, stdin=subprocess.DEVNULL, stdout=terminal,
                                    stderr=terminal)
        finally:
            os.close(terminal)
        try:
            screen = read_terminal(controller, command, WINE_BOUND)
            process.wait(timeout=WINE_BOUND)
        except BaseException:
            kill_group(process)
            raise
        finally:
            os.close(controller)
        return process.returncode, screen

    def close(self):
        subprocess.run([WINESERVER, "-k"], env=self.env)

    def system_path(self):
        output = self.run("reg", "query", ENVIRONMENT_KEY, "/v", "PATH").stdout.decode()
        match = re.search(r"^\s+PATH\s+REG_\w+ {4}(.*?)\r?$", output, re.MULTILINE)
        if match is None:
            raise AssertionError(f"the system PATH cannot be read: {output!r}")
        return match.group(1)

    def uninstall_entries(self):
        """The Apps & features entries named quillet: {key: {value name: data}}."""
        output = self.run("reg", "query", UNINSTALL_KEY, "/s").stdout.decode()
        entries, key = {}, None
        for line in output.splitlines():
            if line.startswith("HKEY_"):
                key = line.strip()
                entries[key] = {}
            elif key and (value := re.match(r"^\s+(\S+)\s+REG_\w+ {4}(.*)$", line)):
                entries[key][value.group(1)] = value.group(2)
        return {key: values for key, values in entries.items() if values.get("DisplayName") == "quillet"}


def msi_version(version):
    return ".".join((version.split(".") + ["0", "0"])[:3])


def newer_version(version):
    fields = msi_version(version).split(".")
    return ".".join(fields[:2] + [str(int(fields[2]) + 1)])


def msi_table(msi, table):
    """{first column: the row's columns} of an MSI's table, as msiinfo exports it."""
    exported = subprocess.run([shutil.which("msiinfo"), "export", msi, table], capture_output=True,
                              text=True, check=True).stdout
    rows = [line.split("\t") for line in exported.replace("\r\n", "\n").split("\n")[3:] if line]
    return {row[0]: row for row in rows}


def build_msi(work, name, environment=None, **settings):
    output = os.path.join(work, name)
    defines = [f"-D{key}={value}" for key, value in settings.items()]
    subprocess.run([CMAKE, f"-DSETTINGS={SETTINGS}", f"-DWORK_DIR={output}.work", f"-DOUTPUT={output}",
                    *defines, "-P", BUILD_MSI], check=True, capture_output=True,
                   env=dict(os.environ, **(environment or {})))
    return output


def product_file(work, name, product):
    """Writes product facts for build_msi.cmake's PRODUCT; returns the file's path."""
    path = os.path.join(work, name)
    with open(path, "w", encoding="utf-8") as facts:
        json.dump(product, facts)
    return path


# The guide's batch file sending, and given a port out of range: quillet's status, which the file
# must end with, and how many datagrams each of its two runs in a console sends.
BATCH_CASES = (("sends", None, 0, 2),
               ("is given port 99999", "99999", 1, 0))


@needs(WINE and WINESERVER, "needs wine and wineserver (Debian packages wine wine64)")
@needs_programs("msiinfo", "wixl")
class MsiScenario:
    """The cases, for a class that is also a unittest.TestCase and whose setUpClass calls
    set_up_scenario. `program` replaces the MSI's quillet.exe, for example with a signed one;
    `current` is an MSI to install first instead of one built here (the release's), and `homepage`
    the homepage it was built with."""

    @classmethod
    def set_up_scenario(cls, program=None, current=None, homepage=None):
        cls.work = tempfile.mkdtemp(prefix="quillet-msi-")
        cls.wine = None
        cls.program = program
        extra = {"PROGRAM": program} if program else {}
        cls.addClassCleanup(cls.tear_down_scenario)
        cls.current = current or build_msi(cls.work, "current.msi", **extra)
        with open(PRODUCT, encoding="utf-8") as facts:
            cls.product = json.load(facts)
        cls.current_product = cls.product if homepage is None else cls.product | {"homepage": homepage}
        # The other MSIs name no homepage, or the test's own.
        cls.unnamed, cls.named = cls.product | {"homepage": ""}, cls.product | {"homepage": TEST_HOMEPAGE}
        unnamed_file = product_file(cls.work, "unnamed.json", cls.unnamed)
        named_file = product_file(cls.work, "named.json", cls.named)
        cls.settings = msi_tables.settings_of(SETTINGS)
        cls.shipped = cls.settings["FILES"].split(";")
        cls.shipped[0] = program or cls.shipped[0]
        # From a source without git (a tarball), in a zone fourteen hours ahead of UTC, a version of one
        # field: the codes are made with no commit, the summary's times are SOURCE_DATE_EPOCH's in UTC,
        # and the version is padded to the three fields Windows Installer compares.
        cls.tarball = os.path.join(cls.work, "tarball")
        os.makedirs(cls.tarball)
        cls.zoned = {"TZ": "QUI-14", "SOURCE_DATE_EPOCH": "1700000000"}
        cls.padded = build_msi(cls.work, "padded.msi", environment=cls.zoned, VERSION="2", SOURCE_DIR=cls.tarball,
                               PRODUCT=unnamed_file, **extra)
        # With neither git nor SOURCE_DATE_EPOCH there is no time to repeat: the MSI carries the time it was made.
        cls.undated_started = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
        cls.undated = build_msi(cls.work, "undated.msi", environment={"SOURCE_DATE_EPOCH": ""},
                                SOURCE_DIR=cls.tarball, **extra)
        cls.undated_ended = datetime.datetime.now(datetime.timezone.utc)
        cls.rebuilt = build_msi(cls.work, "rebuilt.msi", COMMIT="0" * 40, PRODUCT=unnamed_file, **extra)
        cls.newer_text = newer_version(VERSION)
        # SOURCE_DATE_EPOCH wins over the commit's time.
        cls.dated = {"SOURCE_DATE_EPOCH": "1600000000"}
        cls.newer = build_msi(cls.work, "newer.msi", environment=cls.dated, VERSION=cls.newer_text,
                              PRODUCT=named_file, **extra)

    @classmethod
    def tear_down_scenario(cls):
        if cls.wine:
            cls.wine.close()
        shutil.rmtree(cls.work)

    def test_the_msis_tables_and_summary(self):
        msi_tables.assert_msi(self, self.current, self.settings["MSIINFO"], self.current_product, self.shipped,
                              self.settings["SOURCE_DIR"])

    def test_an_msi_from_a_tarball_in_a_zone_ahead_of_utc_of_a_one_field_version(self):
        msi_tables.assert_msi(self, self.padded, self.settings["MSIINFO"], self.unnamed | {"version": "2"},
                              self.shipped, self.tarball, self.zoned)

    def test_a_newer_msi_dated_by_source_date_epoch(self):
        msi_tables.assert_msi(self, self.newer, self.settings["MSIINFO"], self.named | {"version": self.newer_text},
                              self.shipped, self.settings["SOURCE_DIR"], self.dated)

    def test_an_undated_msi_carries_the_time_it_was_made(self):
        saved = msi_tables.tables_of(self.undated, self.settings["MSIINFO"])[1].get("Last saved", "")
        made = datetime.datetime.strptime(" ".join(saved.split()), "%a %b %d %H:%M:%S %Y").replace(
            tzinfo=datetime.timezone.utc)
        self.assertTrue(self.undated_started <= made <= self.undated_ended,
                        f"made {made}, between {self.undated_started} and {self.undated_ended}")

    def test_installed_upgraded_and_removed_under_wine(self):
        """Each step in the order an administrator takes them, each check a subTest; a step whose
        failure leaves nothing for the later ones to check ends the case."""
        # Made here, right before its first install: a prefix left idle after wineboot for the other
        # cases' seconds takes ten more for that install.
        wine = type(self).wine = Wine(self.work)
        homepages = {self.current: self.current_product["homepage"], self.rebuilt: "", self.newer: TEST_HOMEPAGE}
        folder = os.path.join(wine.drive_c, "Program Files", "quillet")
        before = wine.system_path()
        with self.subTest("no quillet in Apps & features before"):
            self.assertEqual(wine.uninstall_entries(), {})

        def path_holds_our_entry(step, entry, removals):
            with self.subTest(f"{step}: the system PATH, the old one being {before!r}"):
                self.assertIn(wine.system_path(), (before + entry, before + ";" * removals + entry))

        def only_entry(step, expected_version, msi):
            entries = wine.uninstall_entries()
            with self.subTest(f"{step}: one quillet in Apps & features"):
                self.assertEqual(len(entries), 1, sorted(entries))
            values = next(iter(entries.values()), {})
            with self.subTest(f"{step}: version {expected_version} and publisher"):
                self.assertEqual((values.get("DisplayVersion"), values.get("Publisher")),
                                 (expected_version, self.product["publisher"]), values)
            # Without the properties the values are there but empty, as Comments and Contact are: no link.
            homepage = homepages[msi]
            with self.subTest(f"{step}: the about and help links are the MSI's homepage, {homepage!r}"):
                self.assertEqual((values.get("URLInfoAbout"), values.get("HelpLink")), (homepage, homepage), values)
            return next(iter(entries), None)

        log = os.path.join(wine.cwd, "install.log")
        msi_name = f"quillet-{VERSION}-x64.msi"
        shutil.copy(self.current, os.path.join(wine.cwd, msi_name))
        # Nothing after it has anything to check without the first install.
        self.assert_guide_lines("msi-install", {"quillet-<version>-x64.msi": msi_name})
        with self.subTest("and its log written to install.log"):
            with open(log, "rb") as written:
                data = written.read()
            self.assertIn("quillet", data.decode("utf-16" if data[:2] == b"\xff\xfe" else "utf-8", errors="replace"))
        with self.subTest("Program Files\\quillet holds the package's files"):
            self.assertEqual(sorted(os.path.relpath(os.path.join(d, f), folder).replace(os.sep, "/")
                                    for d, _, names in os.walk(folder) for f in names), INSTALLED_FILES)
        with self.subTest("every link of the installed documents leads inside the folder"):
            self.assertEqual(document_links.broken_links(folder), [])
        with open(os.path.join(folder, "quillet.exe"), "rb") as installed:
            installed_program = installed.read()
        if self.program:
            with self.subTest(f"the installed quillet.exe is {self.program}"), open(self.program, "rb") as expected:
                self.assertTrue(installed_program == expected.read())
        file_version = pe_image.version_info(installed_program)["fixed"]["file version"]
        with self.subTest(f"the MSI's File row versions quillet.exe as its FileVersion {file_version}"):
            self.assertEqual(msi_table(self.current, "File")["quillet.exe"][4], file_version)
        path_holds_our_entry("install", OUR_ENTRY, 0)
        first_key = only_entry("install", msi_version(VERSION), self.current)

        with self.subTest("a new cmd finds quillet through PATH and it prints its version"):
            found = wine.run("cmd", "/c", "quillet", "-V")
            self.assertEqual((found.returncode, found.stdout), (0, BANNER + VERSION_TEXT), found.stderr)
        with self.subTest("quillet from PATH delivers its line to a loopback receiver"), Receiver() as receiver:
            start = utc_now()
            sent = wine.run("cmd", "/c", "quillet", "-s", "-l", "127.0.0.1", "-u", str(receiver.port), "-t", "msi",
                            "hello")
            datagram = receiver.receive()
            moments = timestamps_between(start, utc_now())
            self.assertEqual(sent.returncode, 0)
            self.assertEqual(datagram[:5], b"<158>")
            self.assertIn(datagram[5:20], moments)
            self.assertEqual(datagram[20:], b" " + host_name().encode() + b" msi: hello")
        self.check_batch_file()
        self.check_cmd_wrapper()

        with self.subTest("the same MSI again"):
            self.assertEqual(wine.run("msiexec", "/i", windows_path(self.current), "/qn").returncode, 0)
        path_holds_our_entry("the same MSI again", OUR_ENTRY, 0)
        only_entry("the same MSI again", msi_version(VERSION), self.current)

        with self.subTest("the same version built from other sources"):
            self.assertEqual(wine.run("msiexec", "/i", windows_path(self.rebuilt), "/qn").returncode, 0)
        path_holds_our_entry("the same version rebuilt", OUR_ENTRY, 1)
        rebuilt_key = only_entry("the same version rebuilt", msi_version(VERSION), self.rebuilt)
        with self.subTest("the rebuilt package replaced the first"):
            self.assertNotEqual(rebuilt_key, first_key)

        with self.subTest(f"silent install of the newer {self.newer_text}"):
            self.assertEqual(wine.run("msiexec", "/i", windows_path(self.newer), "/qn").returncode, 0)
        path_holds_our_entry("upgrade", OUR_ENTRY, 2)
        only_entry("upgrade", self.newer_text, self.newer)

        with self.subTest(f"the older {VERSION} is refused over the newer"):
            self.assertNotEqual(wine.run("msiexec", "/i", windows_path(self.current), "/qn").returncode, 0)
        only_entry("refused downgrade", self.newer_text, self.newer)

        product_code = msi_table(self.newer, "Property")["ProductCode"][1]
        with self.subTest(f"silent uninstall by the product code {product_code}"):
            self.assert_guide_lines("msi-uninstall", {"{ProductCode}": product_code})
        with self.subTest("Program Files\\quillet is gone"):
            self.assertFalse(os.path.exists(folder))
        path_holds_our_entry("uninstall", "", 3)
        with self.subTest("no quillet in Apps & features after"):
            self.assertEqual(wine.uninstall_entries(), {})
        # Wine's cmd ends with status 0 even when it finds no such program.
        with self.subTest("a new cmd no longer finds quillet"):
            self.assertNotIn(BANNER, wine.run("cmd", "/c", "quillet", "-V").stdout)

    def assert_guide_lines(self, name, replacements):
        """Runs docs/windows.md's batch lines NAME, with `replacements`, as a batch file: the status their
        last line, echo %ERRORLEVEL%, prints is 0."""
        ran = self.wine.batch(name + ".bat", substitute(snippet("windows.md", name), replacements))
        printed = ran.stdout.decode(errors="replace").split()
        self.assertEqual((ran.returncode, printed[-1] if printed else ""), (0, "0"),
                         f"the guide's lines {name}: {ran.stdout + ran.stderr!r}")

    def check_batch_file(self):
        """The guide's batch file, run twice from one console by `cmd /c` as a task runs it, quillet found
        through PATH: it ends with quillet's status, and with its `chcp` line the console's code page
        comes back, without it the console stays at 65001."""
        # Wine's cmd reads the file in the OEM code page whatever chcp says: the message's ASCII part only.
        head = b" " + host_name().encode() + b" backup: sauvegarde termin"
        for what, port, expected, sends in BATCH_CASES:
            with self.subTest(f"the guide's batch file, when quillet {what}"), Receiver() as receiver:
                text = substitute(snippet("windows.md", "batch-file"),
                                  {"quillet -t backup": f"quillet -l 127.0.0.1 -u {port or receiver.port} -t backup"})
                self.wine.write_batch("backup.bat", text)
                self.wine.write_batch("backup-kept.bat", substitute(text, {"chcp %previous% >NUL\n": ""}))
                self.wine.write_batch("driver.bat", "@chcp\n@cmd /c backup.bat\n@echo Batch status: %ERRORLEVEL%\n"
                                      "@chcp\n@cmd /c backup-kept.bat\n@chcp\n")
                status, screen = self.wine.on_console("cmd", "/c", "driver.bat")
                datagrams = [receiver.receive() for _ in range(sends)]
                self.assertTrue(receiver.nothing_arrives(), f"its runs send {sends} datagrams, no more")
                pages = re.findall(rb"Active code page: (\d+)", screen)
                self.assertEqual(status, 0, repr(screen))
                self.assertEqual(len(pages), 3, repr(screen))
                self.assertNotEqual(pages[0], b"65001", "the console starts in another code page")
                self.assertEqual(pages[1:], [pages[0], b"65001"], "it switches the console back to the code page "
                                 "it found, and without its chcp line leaves it at 65001")
                self.assertEqual(re.findall(rb"Batch status: (\d+)", screen), [str(expected).encode()],
                                 "it ends with quillet's status")
                for datagram in datagrams:
                    self.assertEqual(datagram[20:20 + len(head)], head, "quillet, found through PATH, sends "
                                     "each run's line")

    def check_cmd_wrapper(self):
        """The guide's cmd wrapper for Task Scheduler: the command line a task starts, its Program/script
        field (%SystemRoot% expanded, as a task does), quoted, then a space and its Add arguments, started
        as it stands by the launch program (tests/windows/launch.cpp); its status is quillet's."""
        fields = table("windows.md", "cmd-wrapper")
        program = substitute(fields["Program/script"], {"%SystemRoot%": "C:\\windows"})
        log = os.path.join(self.wine.drive_c, "ProgramData", "quillet.log")
        with Receiver() as receiver:
            for words, expected, shown in (("-t backup done", "0", b"Successfully sent"),
                                           ("-t backup", "2", b"required arguments were not provided")):
                with self.subTest(f"through the cmd wrapper, quillet {words} ends with status {expected} and "
                                  "its report goes to the log"):
                    arguments = substitute(fields["Add arguments"],
                                           {"-t backup done": f"-l 127.0.0.1 -u {receiver.port} {words}"})
                    before = os.path.getsize(log) if os.path.exists(log) else 0
                    ran = self.wine.run(windows_path(LAUNCH), "line", program, " " + arguments)
                    with open(log, "rb") as written:
                        added = written.read()[before:]
                    self.assertEqual(str(ran.returncode), expected, repr(ran.stdout))
                    self.assertTrue(added.startswith(BANNER), repr(added))
                    self.assertIn(shown, added)
            with self.subTest("and the wrapped run sent its line"):
                self.assertEqual(receiver.receive()[20:], b" " + host_name().encode() + b" backup: done")
