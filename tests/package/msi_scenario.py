"""The MSI scenario of check_msi.py, which the release test also runs on the signed MSI.

Installs, upgrades and removes the MSI under Wine, as an administrator would.

Everything happens in a private Wine prefix made for this run. The MSIs are
built with the same script as the msi target: the build's own, one of the same
version from other sources, and a newer version. Checked along the way: the
files in Program Files\\quillet, the system PATH (the old one plus our folder
once, and the old one again after removal), a new `cmd` that finds quillet
through PATH and sends a datagram to a loopback receiver, the entry in
Apps & features (publisher and links from the build's product facts), and the
program's File row, which carries the installed quillet.exe's FileVersion. The
first install and the removal are the README's commands: `start /wait msiexec
/i ... /qn /l*v install.log` from cmd, and `msiexec /x {ProductCode} /qn`.

Wine's installer leaves the separator of a PATH entry it removes behind (one
trailing ";" per removal, also during an upgrade); Windows removes both. The
PATH checks accept exactly that and nothing else.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import pe_image  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import (BANNER, RUN_BOUND, VERSION, VERSION_TEXT, Receiver, bounded, host_name,  # noqa: E402
                     timestamps_between, utc_now, windows_path)

ENVIRONMENT_KEY = r"HKLM\System\CurrentControlSet\Control\Session Manager\Environment"
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
OUR_ENTRY = ";C:\\Program Files\\quillet\\"
INSTALLED_FILES = ["CHANGELOG.md", "LICENSE", "README.md", "quillet.exe"]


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


def build_msi(args, work, name, **settings):
    output = os.path.join(work, name)
    defines = [f"-D{key}={value}" for key, value in settings.items()]
    subprocess.run([args.cmake, f"-DSETTINGS={args.settings}", f"-DWORK_DIR={output}.work", f"-DOUTPUT={output}",
                    *defines, "-P", args.script], check=True, capture_output=True)
    return output


def run(args, files=None, current=None):
    """The whole scenario. `files` replaces the MSI's files (the program first), for example with a
    signed quillet.exe; `current` is an MSI to install first instead of one built here (the release's)."""
    work = tempfile.mkdtemp()
    wine = None
    extra = {"FILES": ";".join(files)} if files else {}
    try:
        current = current or build_msi(args, work, "current.msi", **extra)
        rebuilt = build_msi(args, work, "rebuilt.msi", COMMIT="0" * 40, **extra)
        newer_text = newer_version(VERSION)
        newer = build_msi(args, work, "newer.msi", VERSION=newer_text, **extra)
        wine = Wine(args.wine, work)
        with open(args.product, encoding="utf-8") as facts:
            product = json.load(facts)
        scenario(wine, product, VERSION, current, rebuilt, newer, newer_text, files[0] if files else None)
    finally:
        if wine:
            wine.close()
        shutil.rmtree(work)


def scenario(wine, product, version, current, rebuilt, newer, newer_text, program=None):
    folder = os.path.join(wine.drive_c, "Program Files", "quillet")
    before = wine.system_path()
    check(not wine.uninstall_entries(), "no quillet in Apps & features before")

    def path_holds_our_entry(step, entry, removals):
        path = wine.system_path()
        check(path in (before + entry, before + ";" * removals + entry),
              f"{step}: the system PATH is {path!r}", f"the old one being {before!r}")

    def only_entry(step, expected_version):
        entries = wine.uninstall_entries()
        check(len(entries) == 1, f"{step}: one quillet in Apps & features", str(sorted(entries)))
        values = next(iter(entries.values()))
        check(values.get("DisplayVersion") == expected_version and values.get("Publisher") == product["publisher"],
              f"{step}: version {expected_version} and publisher", str(values))
        check(values.get("URLInfoAbout") == product["homepage"] and values.get("HelpLink") == product["homepage"],
              f"{step}: the about and help links are the homepage", str(values))
        return next(iter(entries))

    log = os.path.join(wine.cwd, "install.log")
    status = wine.run("cmd", "/c", "start", "/wait", "msiexec", "/i", windows_path(current), "/qn", "/l*v",
                      windows_path(log)).returncode
    check(status == 0, f"silent install of quillet {version}, waited for (status {status})")
    with open(log, "rb") as written:
        data = written.read()
    text = data.decode("utf-16" if data[:2] == b"\xff\xfe" else "utf-8", errors="replace")
    check("quillet" in text, "and its log written to install.log", text[:300])
    check(sorted(os.listdir(folder)) == INSTALLED_FILES, f"Program Files\\quillet holds {os.listdir(folder)}")
    with open(os.path.join(folder, "quillet.exe"), "rb") as installed:
        installed_program = installed.read()
    if program:
        with open(program, "rb") as expected:
            check(installed_program == expected.read(), f"the installed quillet.exe is {program}")
    file_version = pe_image.version_info(installed_program)["file_version"]
    row = msi_table(current, "File")["quillet.exe"]
    check(row[4] == file_version, f"the MSI's File row versions quillet.exe as its FileVersion {file_version}",
          str(row))
    path_holds_our_entry("install", OUR_ENTRY, 0)
    first_key = only_entry("install", msi_version(version))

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

    status = wine.run("msiexec", "/i", windows_path(current), "/qn").returncode
    check(status == 0, f"the same MSI again (status {status})")
    path_holds_our_entry("the same MSI again", OUR_ENTRY, 0)
    only_entry("the same MSI again", msi_version(version))

    status = wine.run("msiexec", "/i", windows_path(rebuilt), "/qn").returncode
    check(status == 0, f"the same version built from other sources (status {status})")
    path_holds_our_entry("the same version rebuilt", OUR_ENTRY, 1)
    check(only_entry("the same version rebuilt", msi_version(version)) != first_key,
          "the rebuilt package replaced the first")

    status = wine.run("msiexec", "/i", windows_path(newer), "/qn").returncode
    check(status == 0, f"silent install of the newer {newer_text} (status {status})")
    path_holds_our_entry("upgrade", OUR_ENTRY, 2)
    only_entry("upgrade", newer_text)

    status = wine.run("msiexec", "/i", windows_path(current), "/qn").returncode
    check(status != 0, f"the older {version} is refused over the newer (status {status})")
    only_entry("refused downgrade", newer_text)

    product_code = msi_table(newer, "Property")["ProductCode"][1]
    status = wine.run("msiexec", "/x", product_code, "/qn").returncode
    check(status == 0, f"silent uninstall by the product code {product_code} (status {status})")
    check(not os.path.exists(folder), "Program Files\\quillet is gone")
    path_holds_our_entry("uninstall", "", 3)
    check(not wine.uninstall_entries(), "no quillet in Apps & features after")
    # Wine's cmd ends with status 0 even when it finds no such program.
    gone = wine.run("cmd", "/c", "quillet", "-V")
    check(BANNER not in gone.stdout, "a new cmd no longer finds quillet", repr(gone.stdout))
