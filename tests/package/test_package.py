"""Installs and packages a build, then checks what a user would get, each field a case of its own.

The build (QUILLET_BUILD_DIR) is installed with QUILLET_CMAKE and packed once with QUILLET_CPACK,
with a maintainer and a homepage of the test's own; the classes below share what came out.

Native: `cmake --install` puts bin/quillet, share/man/man1/quillet.1 (where man
finds it) and the bash, zsh and fish completions under the prefix. The .deb
holds the program, the compressed manual page, the completions, the copyright
file and the changelog, made from our own texts; its control fields and the
members of its file tree are held whole, as tables (a field that differs, or
one a table lacks, is named); lintian reports nothing; dpkg installs it into a
private root, where bash-completion's loader finds the bash completion and
`quillet -p local3.` and a Tab offer the severities, and removes every file
again; the program unpacked from it runs. The manual page renders without a
warning. A hardened (release) build's program passes hardening-check. Without
a maintainer, or with one that has no address, cpack stops before it stages
anything, and its first word is the line that names the setting. Without a
homepage the .deb has no Homepage field, every other field as before, and
lintian still reports nothing.

Windows: the ZIP holds quillet.exe, README.html (the package's own README),
LICENSE, CHANGELOG.html, and in docs/ the guides and the manual page as pages
and their stylesheet, every link of which leads inside the ZIP (a link to the
manual page, to its HTML); the MSI's files are the same; each member's mode,
time and compression and the documents' bytes are held whole as a table; the
program unpacked from it runs (under QUILLET_RUNNER). A hardened build keeps
ASLR with high entropy and NX, and carries the stack protector.

Both: a packager's fresh configure hands QUILLET_PACKAGE_MAINTAINER and
QUILLET_HOMEPAGE to the packages, each a setting the build declares, and
makes the build's documents byte for byte.
"""
import datetime
import functools
import glob
import gzip
import hashlib
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

from harness import BANNER, RUNNER, VERSION, VERSION_TEXT, bounded, needs, needs_programs, not_on_this_build
from document_links import broken_links, read
from shipped import assert_fields, commit_time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "tests", "completion"))
import shells  # noqa: E402

sys.path.insert(0, os.path.join(SOURCE, "tools"))
import pe_image  # noqa: E402

CMAKE = os.environ.get("QUILLET_CMAKE", "")
CPACK = os.environ.get("QUILLET_CPACK", "")
BUILD = os.environ.get("QUILLET_BUILD_DIR", "")
WINDOWS = os.path.exists(os.path.join(BUILD, "quillet.exe"))
HARDENED = os.environ.get("QUILLET_HARDENED") == "1"
# The build's own objdump (the cross one for the Windows build), else the machine's.
OBJDUMP = shutil.which(os.environ.get("QUILLET_OBJDUMP") or "objdump")

# The package test names a maintainer and a homepage of its own: the project has no address, and
# the homepage is the release's.
TEST_MAINTAINER = "quillet package test <package-test@example.org>"
TEST_HOMEPAGE = "https://package-test.example.org/quillet/"

PACKAGED_FILES = ["./usr/bin/quillet", "./usr/share/bash-completion/completions/quillet",
                  "./usr/share/doc/quillet/changelog.gz", "./usr/share/doc/quillet/copyright",
                  "./usr/share/fish/vendor_completions.d/quillet.fish", "./usr/share/man/man1/quillet.1.gz",
                  "./usr/share/zsh/vendor-completions/_quillet"]
INSTALLED_FILES = ["bin/quillet", "share/bash-completion/completions/quillet",
                   "share/fish/vendor_completions.d/quillet.fish", "share/man/man1/quillet.1",
                   "share/zsh/vendor-completions/_quillet"]
WINDOWS_FILES = ["CHANGELOG.html", "LICENSE", "README.html", "docs/quillet.1.html", "docs/quillet.css",
                 "docs/receivers.html", "docs/windows.html", "quillet.exe"]
ZIP_PROGRAM = "quillet.exe"

# The folder every fixture of this run writes under, made by setUpModule.
WORK = ""


def setUpModule():
    global WORK
    WORK = tempfile.mkdtemp(prefix="quillet-package-")


def tearDownModule():
    shutil.rmtree(WORK)


def run(command, **options):
    if "input" not in options:
        options["stdin"] = subprocess.DEVNULL
    return subprocess.run(command, capture_output=True, text=True, **options)


def cpack(folder, *definitions, **options):
    """cpack of the build into `folder`, with CPack settings NAME=VALUE."""
    defines = [word for definition in definitions for word in ("-D", definition)]
    return run([CPACK, "-B", folder, "--config", os.path.join(BUILD, "CPackConfig.cmake"), *defines], **options)


@functools.cache
def installed():
    """The prefix the build is installed into."""
    prefix = os.path.join(WORK, "prefix")
    subprocess.run([CMAKE, "--install", BUILD, "--prefix", prefix], check=True, capture_output=True)
    return prefix


@functools.cache
def packages():
    """The folder the build's packages go into, with the test's maintainer and homepage. Under a builder's
    strict umask, and from a folder outside the source tree: the packages' folders get one mode all the
    same, and their times are the commit's."""
    folder = os.path.join(WORK, "packages")
    packaged = cpack(folder, "CPACK_DEBIAN_PACKAGE_MAINTAINER=" + TEST_MAINTAINER,
                     "CPACK_PACKAGE_HOMEPAGE_URL=" + TEST_HOMEPAGE, cwd=WORK, umask=0o027)
    if packaged.returncode != 0:
        raise AssertionError("cpack builds the package:\n" + packaged.stdout + packaged.stderr)
    return folder


def files_under(root):
    return sorted(os.path.relpath(os.path.join(d, f), root).replace(os.sep, "/")
                  for d, _, names in os.walk(root) for f in names)


def sha256_of(path):
    with open(path, "rb") as file:
        return hashlib.sha256(file.read()).hexdigest()


def version_run(command):
    completed = subprocess.run(command + ["-V"], capture_output=True, stdin=subprocess.DEVNULL)
    return completed.returncode, completed.stdout


class Installed(unittest.TestCase):
    def test_cmake_install_gives_the_files_of_the_build(self):
        self.assertEqual(files_under(installed()), WINDOWS_FILES if WINDOWS else INSTALLED_FILES)

    @not_on_this_build(WINDOWS, "the Windows build installs no manual page for man")
    @needs_programs("man")
    def test_man_finds_the_installed_page(self):
        man = os.path.join(installed(), "share", "man")
        found = run(["man", "-w", "quillet"], env=dict(os.environ, MANPATH=man))
        self.assertEqual(found.stdout, os.path.join(man, "man1", "quillet.1") + "\n", found.stderr)


# --- The .deb -----------------------------------------------------------------------------------

def debian_architecture():
    return run(["dpkg", "--print-architecture"]).stdout.strip()


def control_fields(text):
    """{field: value} of a control paragraph (deb822): a value's continuation lines kept as they stand."""
    fields, name = {}, None
    for line in text.splitlines():
        if line[:1] in (" ", "\t") and name:
            fields[name] += "\n" + line
        elif line:
            name, _, value = line.partition(":")
            fields[name] = value.strip()
    return fields


def expected_control(unpacked, scratch, homepage):
    """Every field the .deb's control file must hold, and nothing else (Debian Policy, chapter 5.3 and 5.6).
    Description: the synopsis, then the long description, each line with one leading space (5.6.13).
    Installed-Size: KiB rounded up (5.6.20), counted as CPack counts it, every file and folder of the
    package at the size this filesystem gives it (the package was staged on the same one).
    Depends: what dpkg-shlibdeps finds the program needs. Homepage: the homepage the package was
    made with, and no field without one (Debian's Homepage is optional, 5.6.23)."""
    with open(os.path.join(BUILD, "generated", "product.json"), encoding="utf-8") as facts:
        product = json.load(facts)
    sizes = [os.lstat(os.path.join(d, name)).st_size
             for d, folders, files in os.walk(os.path.join(unpacked, "usr")) for name in folders + files]
    sizes.append(os.lstat(os.path.join(unpacked, "usr")).st_size)
    shlibdeps = os.path.join(scratch, "shlibdeps")
    os.makedirs(os.path.join(shlibdeps, "debian"))
    open(os.path.join(shlibdeps, "debian", "control"), "w").close()
    depends = run(["dpkg-shlibdeps", "-O", "-e", os.path.join(unpacked, "usr", "bin", "quillet")], cwd=shlibdeps).stdout
    long_lines = product["long_description"].splitlines()
    fields = {
        "Package": "quillet",
        "Version": VERSION,
        "Architecture": debian_architecture(),
        "Maintainer": TEST_MAINTAINER,
        "Installed-Size": str(-(-sum(sizes) // 1024)),
        "Depends": depends.strip().removeprefix("shlibs:Depends="),
        "Section": "net",
        "Priority": "optional",
        "Description": "\n".join([product["description"]] + [" " + line if line else " ." for line in long_lines]),
    }
    return fields | ({"Homepage": homepage} if homepage else {})


def expected_deb_members():
    """Each member of the .deb's file tree, folders included: its mode, owned by root, with the
    commit's time (what SOURCE_DATE_EPOCH gives it)."""
    folders = set()
    for path in PACKAGED_FILES:
        while (path := os.path.dirname(path)) != ".":
            folders.add(path)
    members = {}
    for path in sorted(folders) + PACKAGED_FILES:
        mode = 0o755 if path in folders or path.endswith("/bin/quillet") else 0o644
        members |= {f"{path} mode": oct(mode), f"{path} owner": "root:root 0:0",
                    f"{path} time": commit_time(SOURCE).isoformat()}
    return members


def deb_members(deb):
    tree = subprocess.run(["dpkg-deb", "--fsys-tarfile", deb], capture_output=True, check=True).stdout
    members = {}
    with tarfile.open(fileobj=io.BytesIO(tree)) as archive:
        for member in archive.getmembers():
            path = member.name.rstrip("/")
            members |= {f"{path} mode": oct(member.mode), f"{path} owner": f"{member.uname}:{member.gname} "
                                                                            f"{member.uid}:{member.gid}",
                        f"{path} time": datetime.datetime.fromtimestamp(member.mtime, datetime.timezone.utc)
                        .isoformat()}
    return members


class DebianChecks:
    """What every .deb the test makes is held to: its control fields whole, and lintian's silence."""
    homepage = ""

    def test_control_fields_every_one_as_the_table_says(self):
        control = control_fields(run(["dpkg-deb", "-f", self.deb]).stdout)
        scratch = tempfile.mkdtemp(dir=WORK)
        unpacked = os.path.join(scratch, "unpacked")
        run(["dpkg-deb", "-x", self.deb, unpacked])
        assert_fields(self, "the .deb's control field", expected_control(unpacked, scratch, self.homepage), control)

    @needs_programs("lintian")
    def test_lintian_reports_nothing(self):
        lint = run(["lintian", "--fail-on", "error,warning", self.deb])
        # What building.md says lintian prints: nothing, and as root its one warning about root.
        said = "running with root privileges is not recommended!\n" if os.geteuid() == 0 else ""
        self.assertEqual((lint.returncode, lint.stdout, lint.stderr), (0, "", said))


@not_on_this_build(WINDOWS, "the .deb is the native build's package")
@needs_programs("dpkg", "dpkg-deb", "dpkg-shlibdeps", "dpkg-parsechangelog")
class DebianPackage(DebianChecks, unittest.TestCase):
    homepage = TEST_HOMEPAGE

    @classmethod
    def setUpClass(cls):
        cls.debs = glob.glob(os.path.join(packages(), "*.deb"))
        cls.deb = os.path.join(packages(), f"quillet_{VERSION}_{debian_architecture()}.deb")
        cls.root = os.path.join(WORK, "root")
        run(["dpkg-deb", "-x", cls.deb, cls.root])
        cls.doc = os.path.join(cls.root, "usr", "share", "doc", "quillet")
        cls.page = os.path.join(cls.root, "usr", "share", "man", "man1", "quillet.1.gz")
        cls.program = os.path.join(cls.root, "usr", "bin", "quillet")

    def test_one_deb_named_as_debian_names_a_package(self):
        """name_version_architecture.deb"""
        self.assertEqual(self.debs, [self.deb])

    def test_the_package_holds_its_files(self):
        listing = run(["dpkg-deb", "-c", self.deb]).stdout
        self.assertEqual(sorted(line.split()[-1] for line in listing.splitlines() if not line.startswith("d")),
                         PACKAGED_FILES)

    def test_members_every_one_as_the_table_says(self):
        assert_fields(self, "the .deb's member", expected_deb_members(), deb_members(self.deb))

    def test_compressed_by_gzip_9n(self):
        """Maximum compression, and neither the file's name nor a time stamp in the header."""
        for path in (self.page, os.path.join(self.doc, "changelog.gz")):
            with self.subTest(os.path.basename(path)), open(path, "rb") as packed:
                header = packed.read(10)
                self.assertEqual((header[:3], header[3] & 0x08, header[4:8], header[8]),
                                 (b"\x1f\x8b\x08", 0, b"\0\0\0\0", 2), f"header {header.hex()}")

    def test_the_manual_page_is_the_one_the_build_configured(self):
        """The build's configured copy of docs/quillet.1, its title line filled in."""
        with gzip.open(self.page) as packed, open(os.path.join(BUILD, "generated", "quillet.1"), "rb") as original:
            text = original.read()
            self.assertEqual(packed.read(), text)
        title = text.split(b"\n")[1]
        self.assertIn(f'"quillet {VERSION}"'.encode(), title, "its title line names the version")
        self.assertNotIn(b"@", text, "no placeholder left")

    def test_the_changelog_is_changelog_md(self):
        """A Debian changelog entry per release, whose items are CHANGELOG.md's words."""
        with gzip.open(os.path.join(self.doc, "changelog.gz"), "rt", encoding="utf-8") as packed:
            changelog = packed.read()
        with open(os.path.join(SOURCE, "CHANGELOG.md"), encoding="utf-8") as markdown:
            sections = re.split(r"^## ", markdown.read(), flags=re.M)[1:]
        heading, body = sections[0].split("\n", 1)
        version, date = heading.split()[0], datetime.date.fromisoformat(heading.split()[-1])
        with self.subTest("CHANGELOG.md's latest section is this build's version"):
            self.assertEqual(version, VERSION, heading)
        parsed = run(["dpkg-parsechangelog", "-l", "-"], input=changelog)
        with self.subTest("the changelog parses as a Debian changelog"):
            self.assertEqual((parsed.returncode, parsed.stderr), (0, ""))
        fields = dict(re.findall(r"^(\w+): (.*)$", parsed.stdout, flags=re.M))
        with self.subTest("the latest entry's version, maintainer and date come from CHANGELOG.md"):
            self.assertEqual([fields.get(name) for name in ("Version", "Maintainer", "Date")],
                             [version, TEST_MAINTAINER, date.strftime("%a, %d %b %Y 00:00:00 +0000")])
        changes = run(["dpkg-parsechangelog", "-l", "-", "-S", "Changes"], input=changelog).stdout
        with self.subTest("the entry holds CHANGELOG.md's text"):
            self.assertEqual([word for word in changes.split() if word not in ("*", ".")],
                             [word for word in f"quillet ({version}) unstable; urgency=medium {body}".split()
                              if word != "-"])

    def test_the_copyright_file_whole_from_license(self):
        """Machine-readable copyright (copyright-format 1.0), compared whole: its header, one Files paragraph
        with LICENSE's holder under the Expat licence, and LICENSE's text after its copyright line as the
        License field's formatted text: each line with one leading space, and " ." for the blank line
        between two paragraphs."""
        copyright_text, license_text = read(os.path.join(self.doc, "copyright")), read(os.path.join(SOURCE, "LICENSE"))
        holder = re.search(r"^Copyright \(c\) (.+)$", license_text, flags=re.M)
        paragraphs = re.split(r"\n(?:[ \t]*\n)+", license_text[holder.end():].strip("\n"))
        self.assertEqual(copyright_text,
                         "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
                         "Upstream-Name: quillet\n\n"
                         f"Files: *\nCopyright: {holder.group(1)}\nLicense: Expat\n"
                         + "\n .\n".join(" " + "\n ".join(paragraph.splitlines()) for paragraph in paragraphs) + "\n")

    def test_the_unpacked_program_prints_its_version(self):
        self.assertEqual(version_run([self.program]), (0, BANNER + VERSION_TEXT))

    @not_on_this_build(not HARDENED, "a build without hardening (not Release or MinSizeRel)")
    @needs_programs("hardening-check")
    @needs(OBJDUMP, "needs objdump (Debian package binutils)")
    def test_hardened(self):
        """What Debian's hardening-check sees, the two lines it cannot judge here, and the stack-clash
        protection it has no line for.

        Fortify: every fortifiable libc call is proven in bounds at compile time,
        and libstdc++'s copies are compiler built-ins that fortification never
        wraps, so no __*_chk import can appear. Control flow: Debian 12's C start
        files carry no CET note, so the linked program cannot either; our own code
        must still begin its functions with endbr64.
        """
        built = os.path.join(BUILD, "quillet")
        report = run(["hardening-check", "--nofortify", "--nocfprotection", self.program])
        with self.subTest("hardening-check passes the packaged program"):
            self.assertEqual(report.returncode, 0, report.stdout + report.stderr)
        for line in ("Position Independent Executable: yes", "Stack protected: yes", "Read-only relocations: yes",
                     "Immediate binding: yes"):
            with self.subTest(line):
                self.assertIn(line, report.stdout)
        main = run([OBJDUMP, "-d", "--disassemble=main", built]).stdout
        first = re.search(r"<main>:\n\s*[0-9a-f]+:\s+((?:[0-9a-f]{2} )+)", main)
        with self.subTest("main begins with endbr64"):
            self.assertEqual(first and first.group(1).strip(), "f3 0f 1e fa")
        # Stack-clash protection has one place to show in this program: a call that never returns is
        # preceded by a probe of the stack (pop, push), and the terminate handler makes the one such call.
        handler = run([OBJDUMP, "-d", "--no-show-raw-insn",
                       "--disassemble=_ZN9__gnu_cxx27__verbose_terminate_handlerEv", built]).stdout
        with self.subTest("the terminate handler probes its stack before it calls abort (stack-clash protection)"):
            self.assertEqual(re.findall(r"^\s*[0-9a-f]+:\s+(\w+)", handler, flags=re.M)[:5],
                             ["endbr64", "push", "pop", "push", "call"], handler)


@not_on_this_build(WINDOWS, "the .deb is the native build's package")
@needs_programs("dpkg", "dpkg-deb", "dpkg-shlibdeps")
class DebianPackageWithoutHomepage(DebianChecks, unittest.TestCase):
    """A .deb made without a homepage: no Homepage field, the others as with one; lintian is content."""

    @classmethod
    def setUpClass(cls):
        folder = os.path.join(WORK, "without-homepage")
        packaged = cpack(folder, "CPACK_DEBIAN_PACKAGE_MAINTAINER=" + TEST_MAINTAINER, "CPACK_PACKAGE_HOMEPAGE_URL=",
                         cwd=WORK)
        if packaged.returncode != 0:
            raise AssertionError("cpack builds the package without a homepage:\n" + packaged.stdout + packaged.stderr)
        cls.deb = os.path.join(folder, f"quillet_{VERSION}_{debian_architecture()}.deb")


def dpkg_command(root):
    """dpkg acting on a private root of its own, made empty."""
    admin = os.path.join(root, "var", "lib", "dpkg")
    for directory in ("info", "updates", "triggers"):
        os.makedirs(os.path.join(admin, directory))
    open(os.path.join(admin, "status"), "w").close()
    return ["dpkg", "--root=" + root, "--force-depends"] + ([] if os.geteuid() == 0 else ["--force-not-root"])


@not_on_this_build(WINDOWS, "the .deb is the native build's package")
@needs_programs("dpkg", "dpkg-deb")
class DpkgInstall(unittest.TestCase):
    """dpkg -i into a private root: the files land where the package says, and man and bash find them;
    dpkg -r removes every one."""

    @classmethod
    def setUpClass(cls):
        cls.deb = os.path.join(packages(), f"quillet_{VERSION}_{debian_architecture()}.deb")
        cls.root = os.path.join(WORK, "dpkg-root")
        cls.installed = run(dpkg_command(cls.root) + ["-i", cls.deb])
        if cls.installed.returncode != 0:
            raise AssertionError("dpkg -i installs the package:\n" + cls.installed.stdout + cls.installed.stderr)
        cls.usr = os.path.join(cls.root, "usr")

    def test_the_files_land_where_the_package_says(self):
        self.assertEqual(sorted("./" + os.path.relpath(os.path.join(d, f), self.root)
                                for d, _, names in os.walk(self.usr) for f in names), PACKAGED_FILES)

    @needs_programs("man")
    def test_man_finds_the_page(self):
        found = run(["man", "-w", "quillet"], env=dict(os.environ, MANPATH=os.path.join(self.usr, "share", "man")))
        self.assertTrue(found.stdout.strip().endswith("/usr/share/man/man1/quillet.1.gz"), found.stdout + found.stderr)

    @needs(not shells.missing_shells(), f"needs the Debian packages {' '.join(shells.missing_shells())}")
    def test_bash_completion_loads_the_completion(self):
        """quillet -p local3. and a Tab offer the severities."""
        home = tempfile.mkdtemp(dir=WORK)
        offered = shells.bash_completions(self.usr, home, ["quillet -p local3."])["quillet -p local3."]
        self.assertEqual(offered, [f"local3.{severity}"
                                   for severity in "alert crit debug emerg err info notice warning".split()])

    def test_dpkg_r_removes_every_file(self):
        root = os.path.join(WORK, "dpkg-removed")
        dpkg = dpkg_command(root)
        installed = run(dpkg + ["-i", self.deb])
        self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)
        removed = run(dpkg + ["-r", "quillet"])
        self.assertEqual(removed.returncode, 0, removed.stdout + removed.stderr)
        self.assertFalse(os.path.exists(os.path.join(root, "usr")), files_under(root))


# Maintainers the .deb cannot be made with: none, as a build configured without
# QUILLET_PACKAGE_MAINTAINER has, and a name without an address.
REFUSED_MAINTAINERS = ("", "quillet packager")


@not_on_this_build(WINDOWS, "the .deb is the native build's package")
class MaintainerRefused(unittest.TestCase):
    def test_cpack_refuses_a_maintainer_the_deb_cannot_have(self):
        """cpack stops before it stages anything: the line that names QUILLET_PACKAGE_MAINTAINER comes
        first (after CMake's own heading), and the only line after it is CPack's one word that it
        stopped, with no package made."""
        for number, maintainer in enumerate(REFUSED_MAINTAINERS):
            with self.subTest(maintainer=maintainer):
                folder = os.path.join(WORK, f"refused-{number}")
                refused = cpack(folder, "CPACK_DEBIAN_PACKAGE_MAINTAINER=" + maintainer, cwd=WORK)
                lines = [line.strip() for line in refused.stderr.splitlines() if line.strip()]
                self.assertNotEqual(refused.returncode, 0)
                self.assertEqual(refused.stdout, "")
                self.assertTrue(lines[:1] and lines[0].startswith("CMake Error at "), refused.stderr)
                self.assertEqual(lines[1:], [f'The Debian package needs its maintainer as "Name <address>", got '
                                             f'"{maintainer}": configure with -DQUILLET_PACKAGE_MAINTAINER="Name '
                                             '<address>"', "CPack Error: Cannot initialize the generator DEB"])
                self.assertEqual(glob.glob(os.path.join(folder, "*.deb")), [], "and makes no package")


@not_on_this_build(WINDOWS, "the Windows build's manual page is HTML")
@needs_programs("groff")
class ManualPage(unittest.TestCase):
    def test_renders_without_a_warning(self):
        rendered = run(["groff", "-t", "-man", "-ww", "-z", os.path.join(BUILD, "generated", "quillet.1")])
        self.assertEqual((rendered.returncode, rendered.stderr), (0, ""))


# --- The Windows packages -----------------------------------------------------------------------

def expected_zip_members(prefix):
    """Each member's Unix mode, time (the commit's, in UTC, to the two seconds a ZIP time holds),
    compression, and for a document the bytes `cmake --install` gives it."""
    when = commit_time(SOURCE)
    stamp = datetime.datetime(*when.timetuple()[:5], when.second - when.second % 2).isoformat()
    folders = sorted({name.rsplit("/", 1)[0] + "/" for name in WINDOWS_FILES if "/" in name})
    # In the order of their names' bytes, as strip-nondeterminism leaves them, whatever order cpack wrote.
    members = {"(order)": sorted(folders + WINDOWS_FILES)}
    for folder in folders:
        members |= {f"{folder} mode": oct(0o40755), f"{folder} time": stamp, f"{folder} compression": "stored"}
    for name in WINDOWS_FILES:
        members |= {f"{name} mode": oct(0o100755 if name == ZIP_PROGRAM else 0o100644), f"{name} time": stamp,
                    f"{name} compression": "deflated"}
        if name != ZIP_PROGRAM:
            members[f"{name} bytes"] = sha256_of(os.path.join(prefix, name))
    return members


def zip_members(archive):
    members = {"(order)": archive.namelist()}
    for member in archive.infolist():
        name = member.filename
        members |= {f"{name} mode": oct(member.external_attr >> 16),
                    f"{name} time": datetime.datetime(*member.date_time).isoformat(),
                    f"{name} compression": {zipfile.ZIP_DEFLATED: "deflated", zipfile.ZIP_STORED: "stored"}
                    .get(member.compress_type, member.compress_type)}
        if name != ZIP_PROGRAM and not member.is_dir():
            members[f"{name} bytes"] = hashlib.sha256(archive.read(member)).hexdigest()
    return members


@not_on_this_build(not WINDOWS, "the ZIP is the Windows build's package")
class ZipPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.zips = glob.glob(os.path.join(packages(), "*.zip"))
        cls.unzipped = os.path.join(WORK, "unzipped")
        with zipfile.ZipFile(cls.zips[0]) as archive:
            cls.names = sorted(name for name in archive.namelist() if not name.endswith("/"))
            cls.members = zip_members(archive)
            archive.extractall(cls.unzipped)
        cls.program = os.path.join(cls.unzipped, ZIP_PROGRAM)

    def test_one_zip_built(self):
        self.assertEqual(len(self.zips), 1, self.zips)

    def test_the_zip_holds_the_files_of_the_build(self):
        self.assertEqual(self.names, WINDOWS_FILES)

    def test_members_every_one_as_the_table_says(self):
        assert_fields(self, "the ZIP's member", expected_zip_members(installed()), self.members)

    def test_the_manual_page_is_the_page_rendered_as_html(self):
        manual = read(os.path.join(self.unzipped, "docs", "quillet.1.html"))
        for part in ("<title>QUILLET(1)</title>", 'id="OPTIONS"', "local3.info"):
            with self.subTest(part):
                self.assertIn(part, manual)

    def test_every_link_of_the_documents_leads_inside_the_zip(self):
        self.assertEqual(broken_links(self.unzipped), [])

    def test_the_pages_link_to_the_manual_pages_html(self):
        """Beside them, not to the source."""
        for name, link in (("README.html", 'href="docs/quillet.1.html"'), ("docs/windows.html", 'href="quillet.1.html"'),
                           ("docs/receivers.html", 'href="quillet.1.html"')):
            with self.subTest(name):
                self.assertIn(link, read(os.path.join(self.unzipped, name)))

    def test_the_unzipped_program_prints_its_version(self):
        self.assertEqual(version_run(RUNNER + [self.program]), (0, BANNER + VERSION_TEXT))

    def test_no_link_time_in_the_coff_header(self):
        """TimeDateStamp 0 (the linker's --no-insert-timestamp): the PE format keeps the time of the link
        there, so a build of the same commit at another time would differ in it."""
        with open(self.program, "rb") as image:
            self.assertEqual(pe_image.link_time(image.read()), 0)

    @not_on_this_build(not HARDENED, "a build without hardening (not Release or MinSizeRel)")
    @needs(OBJDUMP, "needs objdump (Debian package binutils-mingw-w64-x86-64)")
    def test_hardened(self):
        """ASLR with high entropy and NX stay on; libssp's stack protector is linked in (the program is
        stripped, so its report text is what shows it)."""
        headers = run([OBJDUMP, "-p", self.program]).stdout
        characteristics = re.search(r"^DllCharacteristics\s+([0-9a-fA-F]+)", headers, flags=re.M)
        flags = int(characteristics.group(1), 16) if characteristics else 0
        for name, bit in (("HIGH_ENTROPY_VA", 0x20), ("DYNAMIC_BASE", 0x40), ("NX_COMPAT", 0x100)):
            with self.subTest(name):
                self.assertTrue(flags & bit, f"DllCharacteristics {flags:#x}")
        with self.subTest("the stack protector"), open(self.program, "rb") as image:
            self.assertIn(b"*** stack smashing detected ***", image.read())


@not_on_this_build(not os.path.exists(os.path.join(BUILD, "msi_settings.cmake")),
                   "the build makes no MSI (configured without wixl and msitools)")
class MsiFiles(unittest.TestCase):
    def test_the_msi_carries_the_zips_documents_byte_for_byte(self):
        """By the same names: those from a docs folder go into the MSI's docs folder (msi_tables.py holds
        it to that)."""
        settings = read(os.path.join(BUILD, "msi_settings.cmake"))
        files = re.search(r"^default\(FILES \[\[(.*)\]\]\)$", settings, flags=re.M).group(1).split(";")
        found = {("docs/" if os.path.basename(os.path.dirname(path)) == "docs" else "") + os.path.basename(path):
                 sha256_of(path) for path in files[1:]}
        expected = {name: sha256_of(os.path.join(installed(), name)) for name in WINDOWS_FILES if name != ZIP_PROGRAM}
        assert_fields(self, "the MSI's document", expected, found)


# How a page the Windows packages carry says each kind of link its source has, so that every link
# leads inside the package (cmake/package_documents.cmake): (document, the link in the source, what the
# Markdown the page is rendered from says in its place), for a package whose pages are made of
# README.md, docs/guide.md and packaging/notes.md (PACKAGE_LAYOUT), which carries LICENSE and the
# manual page docs/quillet.1 as HTML beside them.
PACKAGE_LAYOUT = {"README.md": "README.html", "docs/guide.md": "docs/guide.html", "packaging/notes.md": "notes.html"}
PACKAGE_CARRIED = "docs/quillet.1=docs/quillet.1.html;LICENSE=LICENSE"
PACKAGED_LINKS = [
    ("README.md", "[Guide](docs/guide.md#part-two)", "[Guide](docs/guide.html#part-two)"),
    ("README.md", "[The manual page](docs/quillet.1)", "[The manual page](docs/quillet.1.html)"),
    ("README.md", "[its options](docs/quillet.1#OPTIONS)", "[its options](docs/quillet.1.html#OPTIONS)"),
    ("README.md", "[below](#installing)", "[below](#installing)"),
    ("README.md", "[the site](https://example.org/quillet)", "[the site](https://example.org/quillet)"),
    # RFC 3986's scheme: a letter, then letters, digits, "+", "-" and ".".
    ("README.md", "[a catalogue](z39.50s://example.org/syslog)", "[a catalogue](z39.50s://example.org/syslog)"),
    ("README.md", "[docs/building.md](docs/building.md#releasing)", "`docs/building.md` in quillet's source"),
    ("README.md", "[`CONTRIBUTING.md`](CONTRIBUTING.md)", "`CONTRIBUTING.md` in quillet's source"),
    ("README.md", "[Design](docs/design.md)", "Design (`docs/design.md` in quillet's source)"),
    ("README.md", "[the licence](LICENSE)", "[the licence](LICENSE)"),
    ("docs/guide.md", "[`quillet.1`](quillet.1)", "[`quillet.1`](quillet.1.html)"),
    ("docs/guide.md", "[building.md](building.md#releasing)", "`docs/building.md` in quillet's source"),
    ("docs/guide.md", "[the overview](../README.md#usage)", "[the overview](../README.html#usage)"),
    ("docs/guide.md", "[part two](./guide.md#part-two)", "[part two](guide.html#part-two)"),
    ("docs/guide.md", "[how to help](../CONTRIBUTING.md)", "how to help (`CONTRIBUTING.md` in quillet's source)"),
    ("docs/guide.md", "[the notes](../packaging/notes.md)", "[the notes](../notes.html)"),
    # A document whose page the package puts elsewhere than the source does: its links lead from the page.
    ("packaging/notes.md", "[Guide](../docs/guide.md#part-two)", "[Guide](docs/guide.html#part-two)"),
    ("packaging/notes.md", "[the manual](../docs/quillet.1#OPTIONS)", "[the manual](docs/quillet.1.html#OPTIONS)"),
    ("packaging/notes.md", "[the licence](../LICENSE)", "[the licence](LICENSE)"),
    ("packaging/notes.md", "[the design](../docs/design.md)", "the design (`docs/design.md` in quillet's source)"),
]


@not_on_this_build(not WINDOWS, "the pages are the Windows packages' documents")
@needs_programs("pandoc")
class PackagedLinks(unittest.TestCase):
    """The Markdown of each page is its source, word for word, with each link as PACKAGED_LINKS says;
    pandoc renders each into its page, titled with the source's heading, and the stylesheet lands
    beside the manual page."""

    @classmethod
    def setUpClass(cls):
        given, cls.expected = {}, {}
        for row, (document, link, packaged) in enumerate(PACKAGED_LINKS):
            markdown = PACKAGE_LAYOUT[document].removesuffix(".html") + ".md"
            given[document] = given.get(document, f"# {document}\n") + f"{row}. See {link}, then.\n"
            cls.expected[markdown] = cls.expected.get(markdown, f"# {document}\n") + f"{row}. See {packaged}, then.\n"
        sources = os.path.join(WORK, "link-sources")
        cls.output, cls.markdown = os.path.join(WORK, "link-pages"), os.path.join(WORK, "link-markdown")
        for document, text in given.items() | {("packaging/quillet.css", "body { margin: 0; }\n")}:
            os.makedirs(os.path.dirname(os.path.join(sources, document)), exist_ok=True)
            with open(os.path.join(sources, document), "w", encoding="utf-8") as written:
                written.write(text)
        layout = ";".join(f"{document}={page}" for document, page in PACKAGE_LAYOUT.items())
        made = bounded([CMAKE, f"-DSOURCE_DIR={sources}", f"-DOUTPUT_DIR={cls.output}", f"-DMARKDOWN_DIR={cls.markdown}",
                        f"-DPANDOC={shutil.which('pandoc')}", f"-DDOCUMENTS={layout}", f"-DCARRIED={PACKAGE_CARRIED}",
                        f"-DTEMPLATE={os.path.join(SOURCE, 'packaging', 'page.html')}",
                        "-DSTYLESHEET=packaging/quillet.css=docs/quillet.css",
                        "-P", os.path.join(SOURCE, "cmake", "package_documents.cmake")],
                       capture_output=True, text=True, stdin=subprocess.DEVNULL)
        if made.returncode != 0:
            raise AssertionError("package_documents.cmake writes the pages:\n" + made.stdout + made.stderr)

    def test_the_pages_links_every_kind_as_the_table_says(self):
        found = {document: read(os.path.join(self.markdown, document)) for document in files_under(self.markdown)}
        assert_fields(self, "the Markdown of the page", self.expected, found)

    def test_each_page_titled_with_its_sources_heading(self):
        pages = {page: re.findall(r"<title>(.*)</title>", read(os.path.join(self.output, page)))
                 for page in files_under(self.output) if page.endswith(".html")}
        self.assertEqual(pages, {page: [document] for document, page in PACKAGE_LAYOUT.items()})

    def test_the_stylesheet_beside_the_manual_page(self):
        self.assertEqual(read(os.path.join(self.output, "docs", "quillet.css")), "body { margin: 0; }\n")


# --- A packager's configure ---------------------------------------------------------------------

def generator_dependencies(folder):
    """The files the depfile that ninja reads for the generator of the documents makes it depend on, read
    as ninja reads it: none without one, or when the depfile's target is not the generator (ninja then
    finds it names another and builds the generator again on every build)."""
    edge = re.search(r"^build command_surface\b.*\n(?:  .*\n)*", read(os.path.join(folder, "build.ninja")), flags=re.M)
    depfile = re.search(r"^  depfile = (.*)$", edge.group(0), flags=re.M) if edge else None
    if not depfile or not os.path.exists(depfile.group(1)):
        return []
    targets, prerequisites = make_rule(read(depfile.group(1)))
    generator = os.path.join(folder, "command_surface")
    return prerequisites if [os.path.join(folder, target) for target in targets] == [generator] else []


def step_inputs(folder, target):
    """The inputs of the build step that makes `target` (a path in the build folder), as ninja lists them."""
    query = run(["ninja", "-C", folder, "-t", "query", target])
    if query.returncode != 0:
        raise AssertionError(f"ninja -t query {target}:\n" + query.stdout + query.stderr)
    listed = query.stdout.split("\n  outputs:", 1)[0].splitlines()
    return [line.strip().lstrip("|").strip() for line in listed if line.startswith("    ")]


def make_rule(text):
    """(targets, prerequisites) of the one rule of a compiler's depfile: its lines joined at a backslash
    before the end of the line, its words split at blanks a backslash does not escape."""
    words = re.findall(r"(?:\\[ #]|\$\$|[^\s])+", text.replace("\\\n", " "))
    words = [word.replace("\\ ", " ").replace("\\#", "#").replace("$$", "$") for word in words]
    ends = next((i for i, word in enumerate(words) if word.endswith(":")), None)
    if ends is None:
        return [], []
    return words[:ends] + [words[ends][:-1]], words[ends + 1:]


def installed_files(folder):
    """The files a build folder's install rules take (the FILES of cmake_install.cmake), as absolute paths."""
    taken = re.findall(r'FILES\s+((?:"[^"]*"\s*)+)', read(os.path.join(folder, "cmake_install.cmake")))
    return [path for files in taken for path in re.findall(r'"([^"]*)"', files)]


def generated_outputs(folder):
    """The files under generated/ that a build folder's ninja makes or its install rules take (not what
    an earlier build left there)."""
    targets = run(["ninja", "-C", folder, "-t", "targets", "all"]).stdout
    made = {line.rsplit(": ", 1)[0] for line in targets.splitlines() if line.startswith("generated/")}
    within = os.path.abspath(folder) + os.sep
    made |= {path[len(within):] for path in installed_files(folder) if path.startswith(within + "generated/")}
    return sorted(made)


def generated_files(folder, names):
    """{path: the SHA-256 of its bytes, or None when it is missing} of the named files of a build folder,
    its own path and the source's written as BUILD and SOURCE."""
    digests = {}
    for name in names:
        if not os.path.exists(os.path.join(folder, name)):
            digests[name] = None
            continue
        with open(os.path.join(folder, name), "rb") as written:
            data = written.read().replace(os.path.abspath(folder).encode(), b"BUILD")
            digests[name] = hashlib.sha256(data.replace(os.path.abspath(SOURCE).encode(), b"SOURCE")).hexdigest()
    return digests


def package_settings(folder):
    """{setting: value} of a build folder's CPackConfig.cmake and msi_settings.cmake, its own path and the
    source's written as BUILD and SOURCE, and a program found on the PATH by its name alone."""
    settings = {}
    for name in ("CPackConfig.cmake", "msi_settings.cmake"):
        path = os.path.join(folder, name)
        if os.path.exists(path):
            text = read(path).replace(os.path.abspath(folder), "BUILD").replace(os.path.abspath(SOURCE), "SOURCE")
            settings |= {f"{name} {key}": found_program(value) for key, value in
                         re.findall(r"^(?:set|default)\((\w+) (.*)\)$", text, flags=re.M)}
    return settings


def found_program(value):
    """A setting that holds a program found on the PATH, as the program's name: which copy a search
    finds depends on the PATH of whoever configures (a version manager's shim, say), not on the build."""
    path = value.removeprefix("[[").removesuffix("]]").strip('"')
    if os.path.isabs(path) and os.path.isfile(path) and os.access(path, os.X_OK):
        return f"the program {os.path.basename(path)}"
    return value


@needs_programs("ninja")
class FreshConfigure(unittest.TestCase):
    """A packager's configure step, afresh: the packager's -DQUILLET_PACKAGE_MAINTAINER becomes the
    package's maintainer and -DQUILLET_HOMEPAGE the packages' homepage (in the product facts too,
    which the MSI and the manifests read), and every other setting of the packages (CPackConfig.cmake,
    and the MSI's msi_settings.cmake) is the build's, so a tool or a choice found when configuring
    cannot hide behind what the build's cache kept from an earlier configure."""

    @classmethod
    def setUpClass(cls):
        # What the build under test was configured with: its build type, and its toolchain or compiler
        # (the clang builds name clang++-19, and CMake then finds the LLVM tools beside it).
        chosen = dict(re.findall(r"^(CMAKE_BUILD_TYPE|CMAKE_TOOLCHAIN_FILE|CMAKE_CXX_COMPILER):\w+=(.*)$",
                                 read(os.path.join(BUILD, "CMakeCache.txt")), flags=re.M))
        cls.configured = os.path.join(WORK, "configured")
        configure = run([CMAKE, "-S", SOURCE, "-B", cls.configured, "-G", "Ninja", "-DQUILLET_BUILD_TESTS=OFF",
                         "-DQUILLET_PACKAGE_MAINTAINER=" + TEST_MAINTAINER, "-DQUILLET_HOMEPAGE=" + TEST_HOMEPAGE]
                        + [f"-D{k}={v}" for k, v in chosen.items()])
        if configure.returncode != 0:
            raise AssertionError("a packager's configure step:\n" + configure.stdout + configure.stderr)
        # The documents too, made afresh: a generator the build's folder still holds from an earlier
        # build cannot hide a step that no longer makes it.
        cls.documents = run([CMAKE, "--build", cls.configured, "--target", "quillet_documents"])

    # (setting, the test's value, the package setting it becomes) where the build makes that package.
    NAMED = [("QUILLET_HOMEPAGE", TEST_HOMEPAGE, "CPackConfig.cmake CPACK_PACKAGE_HOMEPAGE_URL")] + (
        [] if WINDOWS else
        [("QUILLET_PACKAGE_MAINTAINER", TEST_MAINTAINER, "CPackConfig.cmake CPACK_DEBIAN_PACKAGE_MAINTAINER")])

    def test_the_packagers_settings_reach_the_package_settings(self):
        fresh = package_settings(self.configured)
        for setting, value, key in self.NAMED:
            with self.subTest(setting):
                self.assertEqual(fresh.get(key), f'"{value}"')

    def test_each_packagers_setting_is_declared_with_its_help(self):
        """Declared, it is a STRING with its help, as cmake -LH and ccmake list it; a -D of a name the
        build never declares stays UNINITIALIZED, with no help."""
        cache = read(os.path.join(self.configured, "CMakeCache.txt"))
        for setting, _, _ in self.NAMED:
            with self.subTest(setting):
                entry = re.search(rf"^//(.*)\n{setting}:(\w+)=", cache, flags=re.M)
                self.assertEqual(entry and entry.group(2), "STRING", entry and entry.group(0))

    def test_quillet_homepage_is_the_product_facts_homepage(self):
        with open(os.path.join(self.configured, "generated", "product.json"), encoding="utf-8") as facts:
            self.assertEqual(json.load(facts)["homepage"], TEST_HOMEPAGE)

    def test_every_other_package_setting_is_the_builds(self):
        fresh, built = package_settings(self.configured), package_settings(BUILD)
        for _, _, key in self.NAMED:
            fresh.pop(key, None)
            built.pop(key, None)
        assert_fields(self, "the fresh configure's setting", built, fresh)

    def test_a_fresh_build_makes_the_builds_documents_byte_for_byte(self):
        self.assertEqual(self.documents.returncode, 0, self.documents.stdout + self.documents.stderr)
        made = generated_outputs(BUILD)
        assert_fields(self, "the SHA-256 of the fresh build's", generated_files(BUILD, made),
                      generated_files(self.configured, made))

    def test_the_packages_take_files_only_from_the_source_and_the_build_folder(self):
        self.assertEqual(sorted(path for path in installed_files(BUILD) if not path.startswith(
            (os.path.abspath(BUILD) + os.sep, os.path.abspath(SOURCE) + os.sep))), [])

    @not_on_this_build(not WINDOWS, "the pages are the Windows packages' documents")
    def test_ninja_makes_each_page_again_when_what_it_is_made_from_changes(self):
        """Its document, and the template, stylesheet and script every page is made with."""
        every_page = ["packaging/page.html", "packaging/quillet.css", "cmake/package_documents.cmake"]
        for page, document in [("README.html", "packaging/README.md"), ("CHANGELOG.html", "CHANGELOG.md"),
                               ("docs/windows.html", "docs/windows.md"), ("docs/receivers.html", "docs/receivers.md")]:
            inputs = step_inputs(self.configured, f"generated/package/{page}")
            for source in [document] + every_page:
                with self.subTest(page=page, source=source):
                    self.assertIn(os.path.join(os.path.abspath(SOURCE), *source.split("/")), inputs)

    def test_ninja_makes_the_generator_again_when_the_command_tables_header_changes(self):
        self.assertIn(os.path.join(os.path.abspath(SOURCE), "src", "cli", "command.h"),
                      generator_dependencies(self.configured))
