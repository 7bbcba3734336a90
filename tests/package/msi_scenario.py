"""The MSI scenario of check_msi.py, which the release test also runs on the signed MSI.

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

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import pe_image  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import document_links  # noqa: E402
import msi_tables  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import (BANNER, RUN_BOUND, VERSION, VERSION_TEXT, Receiver, bounded, host_name,  # noqa: E402
                     kill_group, read_terminal, start_bounded, timestamps_between, utc_now, windows_path)
from guides import snippet, substitute, table  # noqa: E402

ENVIRONMENT_KEY = r"HKLM\System\CurrentControlSet\Control\Session Manager\Environment"
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
OUR_ENTRY = ";C:\\Program Files\\quillet\\"
INSTALLED_FILES = ["CHANGELOG.html", "LICENSE", "README.html", "docs/quillet.1.html", "docs/quillet.css",
                   "docs/receivers.html", "docs/windows.html", "quillet.exe"]
# The homepage the test's own MSIs name, whatever the build was configured with.
TEST_HOMEPAGE = "https://msi-test.example.org/quillet/"


def check(condition, message, detail=""):
    if not condition:
        print("FAILED:", message, detail)
        sys.exit(1)
    print("ok:", message)


# An install, an upgrade or a first start of a prefix takes seconds to a minute on a
# busy machine; one still running after five of the harness's bounds has hung.
WINE_BOUND = 5 * RUN_BOUND


class Wine:
    """Runs Windows programs in a prefix of its own, with one wineserver for all of them."""

    def __init__(self, wine, home):
        tools = os.path.dirname(wine) + os.pathsep + os.environ.get("PATH", "")
        self.wine = wine
        self.wineserver = shutil.which("wineserver", path=tools)
        self.env = dict(os.environ, WINEPREFIX=os.path.join(home, "prefix"), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        self.env.pop("DISPLAY", None)
        self.drive_c = os.path.join(self.env["WINEPREFIX"], "drive_c")
        self.cwd = home
        os.makedirs(self.env["WINEPREFIX"])
        # Wine's services outlive the command that started them and hold on to its
        # streams: they go to files, never to pipes that would not reach their end.
        subprocess.run([self.wineserver, "-p"], env=self.env, check=True)
        bounded([shutil.which("wineboot", path=tools), "--init"], bound=WINE_BOUND, env=self.env,
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).check_returncode()

    def run(self, *args):
        with tempfile.TemporaryFile() as stdout, tempfile.TemporaryFile() as stderr:
            status = bounded([self.wine, *args], bound=WINE_BOUND, env=self.env, cwd=self.cwd,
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
        command = [self.wine, *args]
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
        subprocess.run([self.wineserver, "-k"], env=self.env)

    def system_path(self):
        output = self.run("reg", "query", ENVIRONMENT_KEY, "/v", "PATH").stdout.decode()
        match = re.search(r"^\s+PATH\s+REG_\w+ {4}(.*?)\r?$", output, re.MULTILINE)
        check(match is not None, "the system PATH can be read", repr(output))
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


def guide_lines(wine, name, replacements, what):
    """Runs docs/windows.md's batch lines NAME, with `replacements`, as a batch file, and checks
    that the status their last line, echo %ERRORLEVEL%, prints is 0."""
    ran = wine.batch(name + ".bat", substitute(snippet("windows.md", name), replacements))
    printed = ran.stdout.decode(errors="replace").split()
    status = printed[-1] if printed else ""
    check(ran.returncode == 0 and status == "0", f"{what}, by the guide's lines (status {status})",
          repr(ran.stdout + ran.stderr))


def msi_version(version):
    return ".".join((version.split(".") + ["0", "0"])[:3])


def newer_version(version):
    fields = msi_version(version).split(".")
    return ".".join(fields[:2] + [str(int(fields[2]) + 1)])


def msi_table(msi, table):
    """{first column: the row's columns} of an MSI's table, as msiinfo exports it."""
    exported = subprocess.run([shutil.which("msiinfo") or "msiinfo", "export", msi, table], capture_output=True,
                              text=True, check=True).stdout
    rows = [line.split("\t") for line in exported.replace("\r\n", "\n").split("\n")[3:] if line]
    return {row[0]: row for row in rows}


def build_msi(args, work, name, environment=None, **settings):
    output = os.path.join(work, name)
    defines = [f"-D{key}={value}" for key, value in settings.items()]
    subprocess.run([args.cmake, f"-DSETTINGS={args.settings}", f"-DWORK_DIR={output}.work", f"-DOUTPUT={output}",
                    *defines, "-P", args.script], check=True, capture_output=True,
                   env=dict(os.environ, **(environment or {})))
    return output


def product_file(work, name, product):
    """Writes product facts for build_msi.cmake's PRODUCT; returns the file's path."""
    path = os.path.join(work, name)
    with open(path, "w", encoding="utf-8") as facts:
        json.dump(product, facts)
    return path


def run(args, program=None, current=None, homepage=None):
    """The whole scenario. `program` replaces the MSI's quillet.exe, for example with a signed one;
    `current` is an MSI to install first instead of one built here (the release's), and `homepage`
    the homepage it was built with."""
    work = tempfile.mkdtemp()
    wine = None
    extra = {"PROGRAM": program} if program else {}
    try:
        current = current or build_msi(args, work, "current.msi", **extra)
        with open(args.product, encoding="utf-8") as facts:
            product = json.load(facts)
        current_product = product if homepage is None else product | {"homepage": homepage}
        # The other MSIs name no homepage, or the test's own.
        unnamed, named = product | {"homepage": ""}, product | {"homepage": TEST_HOMEPAGE}
        unnamed_file, named_file = product_file(work, "unnamed.json", unnamed), product_file(work, "named.json", named)
        settings = msi_tables.settings_of(args.settings)
        shipped = settings["FILES"].split(";")
        shipped[0] = program or shipped[0]
        msi_tables.check(current, settings["MSIINFO"], current_product, shipped, settings["SOURCE_DIR"], check)
        # From a source without git (a tarball), in a zone fourteen hours ahead of UTC, a version of one
        # field: the codes are made with no commit, the summary's times are SOURCE_DATE_EPOCH's in UTC,
        # and the version is padded to the three fields Windows Installer compares.
        tarball = os.path.join(work, "tarball")
        os.makedirs(tarball)
        zoned = {"TZ": "QUI-14", "SOURCE_DATE_EPOCH": "1700000000"}
        padded = build_msi(args, work, "padded.msi", environment=zoned, VERSION="2", SOURCE_DIR=tarball,
                           PRODUCT=unnamed_file, **extra)
        msi_tables.check(padded, settings["MSIINFO"], unnamed | {"version": "2"}, shipped, tarball, check, zoned)
        # With neither git nor SOURCE_DATE_EPOCH there is no time to repeat: the MSI carries the time it was made.
        started = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
        undated = build_msi(args, work, "undated.msi", environment={"SOURCE_DATE_EPOCH": ""}, SOURCE_DIR=tarball,
                            **extra)
        saved = msi_tables.tables_of(undated, settings["MSIINFO"])[1].get("Last saved", "")
        made = datetime.datetime.strptime(" ".join(saved.split()), "%a %b %d %H:%M:%S %Y").replace(
            tzinfo=datetime.timezone.utc)
        check(started <= made <= datetime.datetime.now(datetime.timezone.utc), f"an undated MSI carries the time it was "
              f"made, {made}")
        rebuilt = build_msi(args, work, "rebuilt.msi", COMMIT="0" * 40, PRODUCT=unnamed_file, **extra)
        newer_text = newer_version(VERSION)
        # SOURCE_DATE_EPOCH wins over the commit's time.
        dated = {"SOURCE_DATE_EPOCH": "1600000000"}
        newer = build_msi(args, work, "newer.msi", environment=dated, VERSION=newer_text, PRODUCT=named_file, **extra)
        msi_tables.check(newer, settings["MSIINFO"], named | {"version": newer_text}, shipped,
                         settings["SOURCE_DIR"], check, dated)
        wine = Wine(args.wine, work)
        homepages = {current: current_product["homepage"], rebuilt: "", newer: TEST_HOMEPAGE}
        scenario(wine, product, VERSION, current, rebuilt, newer, newer_text, homepages, program, launch=args.launch)
    finally:
        if wine:
            wine.close()
        shutil.rmtree(work)


def scenario(wine, product, version, current, rebuilt, newer, newer_text, homepages, program=None, launch=None):
    """`homepages`: the homepage each of the three MSIs was built with ("" for none)."""
    folder = os.path.join(wine.drive_c, "Program Files", "quillet")
    before = wine.system_path()
    check(not wine.uninstall_entries(), "no quillet in Apps & features before")

    def path_holds_our_entry(step, entry, removals):
        path = wine.system_path()
        check(path in (before + entry, before + ";" * removals + entry),
              f"{step}: the system PATH is {path!r}", f"the old one being {before!r}")

    def only_entry(step, expected_version, msi):
        entries = wine.uninstall_entries()
        check(len(entries) == 1, f"{step}: one quillet in Apps & features", str(sorted(entries)))
        values = next(iter(entries.values()))
        check(values.get("DisplayVersion") == expected_version and values.get("Publisher") == product["publisher"],
              f"{step}: version {expected_version} and publisher", str(values))
        # Without the properties the values are there but empty, as Comments and Contact are: no link.
        homepage = homepages[msi]
        check(values.get("URLInfoAbout") == homepage and values.get("HelpLink") == homepage,
              f"{step}: the about and help links are the MSI's homepage, {homepage!r}", str(values))
        return next(iter(entries))

    log = os.path.join(wine.cwd, "install.log")
    msi_name = f"quillet-{version}-x64.msi"
    shutil.copy(current, os.path.join(wine.cwd, msi_name))
    guide_lines(wine, "msi-install", {"quillet-<version>-x64.msi": msi_name},
                f"silent install of quillet {version}, waited for")
    with open(log, "rb") as written:
        data = written.read()
    text = data.decode("utf-16" if data[:2] == b"\xff\xfe" else "utf-8", errors="replace")
    check("quillet" in text, "and its log written to install.log", text[:300])
    installed = sorted(os.path.relpath(os.path.join(d, f), folder).replace(os.sep, "/")
                       for d, _, names in os.walk(folder) for f in names)
    check(installed == INSTALLED_FILES, f"Program Files\\quillet holds {installed}")
    broken = document_links.broken_links(folder)
    check(broken == [], f"every link of the installed documents leads inside the folder: {broken}")
    with open(os.path.join(folder, "quillet.exe"), "rb") as installed:
        installed_program = installed.read()
    if program:
        with open(program, "rb") as expected:
            check(installed_program == expected.read(), f"the installed quillet.exe is {program}")
    file_version = pe_image.version_info(installed_program)["fixed"]["file version"]
    row = msi_table(current, "File")["quillet.exe"]
    check(row[4] == file_version, f"the MSI's File row versions quillet.exe as its FileVersion {file_version}",
          str(row))
    path_holds_our_entry("install", OUR_ENTRY, 0)
    first_key = only_entry("install", msi_version(version), current)

    found = wine.run("cmd", "/c", "quillet", "-V")
    check(found.returncode == 0 and found.stdout == BANNER + VERSION_TEXT,
          "a new cmd finds quillet through PATH and it prints its version", f"{found.stdout!r} {found.stderr!r}")
    with Receiver() as receiver:
        start = utc_now()
        sent = wine.run("cmd", "/c", "quillet", "-s", "-l", "127.0.0.1", "-u", str(receiver.port), "-t", "msi", "hello")
        datagram = receiver.receive()
        moments = timestamps_between(start, utc_now())
    check(sent.returncode == 0 and datagram[:5] == b"<158>" and datagram[5:20] in moments
          and datagram[20:] == b" " + host_name().encode() + b" msi: hello",
          f"quillet from PATH delivers {datagram!r} to a loopback receiver")
    batch_file(wine)
    cmd_wrapper(wine, launch)

    status = wine.run("msiexec", "/i", windows_path(current), "/qn").returncode
    check(status == 0, f"the same MSI again (status {status})")
    path_holds_our_entry("the same MSI again", OUR_ENTRY, 0)
    only_entry("the same MSI again", msi_version(version), current)

    status = wine.run("msiexec", "/i", windows_path(rebuilt), "/qn").returncode
    check(status == 0, f"the same version built from other sources (status {status})")
    path_holds_our_entry("the same version rebuilt", OUR_ENTRY, 1)
    check(only_entry("the same version rebuilt", msi_version(version), rebuilt) != first_key,
          "the rebuilt package replaced the first")

    status = wine.run("msiexec", "/i", windows_path(newer), "/qn").returncode
    check(status == 0, f"silent install of the newer {newer_text} (status {status})")
    path_holds_our_entry("upgrade", OUR_ENTRY, 2)
    only_entry("upgrade", newer_text, newer)

    status = wine.run("msiexec", "/i", windows_path(current), "/qn").returncode
    check(status != 0, f"the older {version} is refused over the newer (status {status})")
    only_entry("refused downgrade", newer_text, newer)

    product_code = msi_table(newer, "Property")["ProductCode"][1]
    guide_lines(wine, "msi-uninstall", {"{ProductCode}": product_code},
                f"silent uninstall by the product code {product_code}")
    check(not os.path.exists(folder), "Program Files\\quillet is gone")
    path_holds_our_entry("uninstall", "", 3)
    check(not wine.uninstall_entries(), "no quillet in Apps & features after")
    # Wine's cmd ends with status 0 even when it finds no such program.
    gone = wine.run("cmd", "/c", "quillet", "-V")
    check(BANNER not in gone.stdout, "a new cmd no longer finds quillet", repr(gone.stdout))


# The guide's batch file sending, and given a port out of range: quillet's status, which the file
# must end with, and how many datagrams each of its two runs in a console sends.
BATCH_CASES = (("sends", None, 0, 2),
               ("is given port 99999", "99999", 1, 0))


def batch_file(wine):
    """The guide's batch file, run twice from one console by `cmd /c` as a task runs it, quillet found
    through PATH: it ends with quillet's status, and with its `chcp` line the console's code page
    comes back, without it the console stays at 65001."""
    # Wine's cmd reads the file in the OEM code page whatever chcp says: the message's ASCII part only.
    head = b" " + host_name().encode() + b" backup: sauvegarde termin"
    for what, port, expected, sends in BATCH_CASES:
        with Receiver() as receiver:
            text = substitute(snippet("windows.md", "batch-file"),
                              {"quillet -t backup": f"quillet -l 127.0.0.1 -u {port or receiver.port} -t backup"})
            wine.write_batch("backup.bat", text)
            wine.write_batch("backup-kept.bat", substitute(text, {"chcp %previous% >NUL\n": ""}))
            wine.write_batch("driver.bat", "@chcp\n@cmd /c backup.bat\n@echo Batch status: %ERRORLEVEL%\n@chcp\n"
                             "@cmd /c backup-kept.bat\n@chcp\n")
            status, screen = wine.on_console("cmd", "/c", "driver.bat")
            datagrams = [receiver.receive() for _ in range(sends)]
            check(receiver.nothing_arrives(), f"when quillet {what}, its runs send {sends} datagrams")
        pages = re.findall(rb"Active code page: (\d+)", screen)
        check(status == 0 and len(pages) == 3 and pages[0] != b"65001" and pages[1:] == [pages[0], b"65001"],
              f"when quillet {what}, the batch file switches the console back to code page {pages[0:1]}, and "
              "without its chcp line leaves it at 65001", repr(screen))
        statuses = re.findall(rb"Batch status: (\d+)", screen)
        check(statuses == [str(expected).encode()], f"when quillet {what}, the batch file ends with its status "
              f"{expected}", repr(screen))
        check(all(datagram[20:20 + len(head)] == head for datagram in datagrams),
              f"when quillet {what}, quillet, found through PATH, sends each run's line", repr(datagrams))


def cmd_wrapper(wine, launch):
    """The guide's cmd wrapper for Task Scheduler: the command line a task starts, its Program/script
    field (%SystemRoot% expanded, as a task does), quoted, then a space and its Add arguments, started
    as it stands by the launch program (tests/windows/launch.cpp); its status is quillet's."""
    fields = table("windows.md", "cmd-wrapper")
    program = substitute(fields["Program/script"], {"%SystemRoot%": "C:\\windows"})
    log = os.path.join(wine.drive_c, "ProgramData", "quillet.log")
    with Receiver() as receiver:
        for words, expected, shown in (("-t backup done", "0", b"Successfully sent"),
                                       ("-t backup", "2", b"required arguments were not provided")):
            arguments = substitute(fields["Add arguments"],
                                   {"-t backup done": f"-l 127.0.0.1 -u {receiver.port} {words}"})
            before = os.path.getsize(log) if os.path.exists(log) else 0
            ran = wine.run(windows_path(launch), "line", program, " " + arguments)
            with open(log, "rb") as written:
                added = written.read()[before:]
            check(str(ran.returncode) == expected and added.startswith(BANNER) and shown in added,
                  f"through the cmd wrapper, quillet {words} ends with status {expected} and its report "
                  "goes to the log", repr(ran.stdout) + repr(added))
        check(receiver.receive()[20:] == b" " + host_name().encode() + b" backup: done",
              "and the wrapped run sent its line")
