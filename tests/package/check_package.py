"""Installs and packages a build, then checks what a user would get.

Native: `cmake --install` puts bin/quillet, share/man/man1/quillet.1 (where man
finds it) and the bash, zsh and fish completions under the prefix. The .deb,
built with a maintainer and a homepage of the test's own, holds the program, the compressed
manual page, the completions, the copyright file and the changelog, made from
our own texts; its control fields and the members of its file tree are held
whole, as tables (a field that differs, or one a table lacks, is named);
lintian reports nothing; dpkg installs it into a private root,
where bash-completion's loader finds the bash completion and `quillet -p
local3.` and a Tab offer the severities, and removes every file again; the
program unpacked from it runs. The manual page renders without a warning. A hardened (release) build's
program passes hardening-check. Without a maintainer, or with one that has no address, cpack
stops before it stages anything, and its first word is the line that names the setting. Without
a homepage the .deb has no Homepage field, every other field as before, and lintian still
reports nothing. A packager's fresh configure hands QUILLET_PACKAGE_MAINTAINER and QUILLET_HOMEPAGE
to the packages, each a setting the build declares.
Windows: the ZIP holds quillet.exe, README.html (the package's own README),
LICENSE, CHANGELOG.html, and in docs/ the guides and the manual page as pages
and their stylesheet, every link of which leads inside the ZIP (a link to the
manual page, to its HTML); the MSI's files are the same; each member's mode, time and compression and the documents' bytes are
held whole as a table; the program unpacked from it runs (under the given
runner). A hardened build keeps ASLR with high entropy and NX, and carries the
stack protector.
"""
import argparse
import datetime
import difflib
import glob
import gzip
import hashlib
import io
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tarfile
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import BANNER, VERSION, VERSION_TEXT, bounded  # noqa: E402
from document_links import broken_links, read  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "completion"))
import shells  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from shipped import commit_time, differences, report  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import pe_image  # noqa: E402

# The package test names a maintainer and a homepage of its own: the project has no address, and
# the homepage is the release's.
TEST_MAINTAINER = "quillet package test <package-test@example.org>"
TEST_HOMEPAGE = "https://package-test.example.org/quillet/"


def check(condition, message, details=""):
    if not condition:
        print("FAILED:", message, details)
        sys.exit(1)
    print("ok:", message)


def run_version(command):
    completed = subprocess.run(command + ["-V"], capture_output=True, stdin=subprocess.DEVNULL)
    return completed.returncode, completed.stdout


def main():
    parser = argparse.ArgumentParser()
    for name in ("cmake", "cpack", "build", "source", "runner", "objdump", "hardened"):
        parser.add_argument("--" + name, default="")
    args = parser.parse_args()
    runner = shlex.split(args.runner)
    hardened = args.hardened == "1"
    objdump = args.objdump or "objdump"
    work = tempfile.mkdtemp()
    try:
        windows = os.path.exists(os.path.join(args.build, "quillet.exe"))
        if windows:
            check_packaged_links(args.cmake, args.source, work)
        prefix = os.path.join(work, "prefix")
        subprocess.run([args.cmake, "--install", args.build, "--prefix", prefix], check=True, capture_output=True)
        packages = os.path.join(work, "packages")
        # Under a builder's strict umask, and from a folder outside the source tree: the packages' folders
        # get one mode all the same, and their times are the commit's.
        packaged = subprocess.run([args.cpack, "-B", packages, "--config", os.path.join(args.build, "CPackConfig.cmake"),
                                   "-D", "CPACK_DEBIAN_PACKAGE_MAINTAINER=" + TEST_MAINTAINER,
                                   "-D", "CPACK_PACKAGE_HOMEPAGE_URL=" + TEST_HOMEPAGE],
                                  capture_output=True, text=True, cwd=work, umask=0o027)
        check(packaged.returncode == 0, "cpack builds the package", packaged.stdout + packaged.stderr)
        if windows:
            check_windows(prefix, packages, args.source, runner, work, objdump, hardened)
            check_msi_files(args.build, prefix)
        else:
            check_native(prefix, packages, args.source, args.build, work, objdump, hardened)
            check_homepage_left_out(args.cpack, args.build, work)
            check_maintainer_refused(args.cpack, args.build, work)
        check_fresh_configure(args.cmake, args.source, args.build, work, debian=not windows)
    finally:
        shutil.rmtree(work)


# Maintainers the .deb cannot be made with: none, as a build configured without
# QUILLET_PACKAGE_MAINTAINER has, and a name without an address.
REFUSED_MAINTAINERS = ("", "quillet packager")


def check_maintainer_refused(cpack, build, work):
    """cpack with a maintainer the .deb cannot have stops before it stages anything: the line that
    names QUILLET_PACKAGE_MAINTAINER comes first (after CMake's own heading), and the only line
    after it is CPack's one word that it stopped, with no package made."""
    for maintainer in REFUSED_MAINTAINERS:
        packages = os.path.join(work, "refused")
        refused = subprocess.run([cpack, "-B", packages, "--config", os.path.join(build, "CPackConfig.cmake"),
                                  "-D", "CPACK_DEBIAN_PACKAGE_MAINTAINER=" + maintainer],
                                 capture_output=True, text=True, cwd=work)
        lines = [line.strip() for line in refused.stderr.splitlines() if line.strip()]
        refusal = (f'The Debian package needs its maintainer as "Name <address>", got "{maintainer}": '
                   'configure with -DQUILLET_PACKAGE_MAINTAINER="Name <address>"')
        check(refused.returncode != 0 and refused.stdout == "" and lines[:1] and
              lines[0].startswith("CMake Error at ") and lines[1:] == [refusal, "CPack Error: Cannot initialize the "
                                                                       "generator DEB"],
              f"cpack refuses the maintainer {maintainer!r} before anything else, in one line naming the setting",
              refused.stdout + refused.stderr)
        check(not glob.glob(os.path.join(packages, "*.deb")), "and makes no package")


def check_native(prefix, packages, source, build, work, objdump, hardened):
    installed = sorted(os.path.relpath(os.path.join(d, f), prefix) for d, _, files in os.walk(prefix) for f in files)
    check(installed == ["bin/quillet", "share/bash-completion/completions/quillet",
                        "share/fish/vendor_completions.d/quillet.fish", "share/man/man1/quillet.1",
                        "share/zsh/vendor-completions/_quillet"], f"cmake --install gives {installed}")
    found = run(["man", "-w", "quillet"], env=dict(os.environ, MANPATH=os.path.join(prefix, "share", "man")))
    check(found.stdout == os.path.join(prefix, "share", "man", "man1", "quillet.1") + "\n",
          "man finds the installed page", found.stdout + found.stderr)

    debs = glob.glob(os.path.join(packages, "*.deb"))
    deb = os.path.join(packages, f"quillet_{VERSION}_{debian_architecture()}.deb")
    check(debs == [deb], f"one .deb built, named as Debian names a package (name_version_architecture.deb): {debs}")
    listing = run(["dpkg-deb", "-c", deb]).stdout
    files = sorted(line.split()[-1] for line in listing.splitlines() if not line.startswith("d"))
    check(files == PACKAGED_FILES, f"the package holds {files}")
    wrong = differences("the .deb's member", expected_deb_members(source), deb_members(deb))
    check(not wrong, "the .deb's members, every one as its table says", report(wrong))
    check_control(deb, build, os.path.join(work, "control-check"), TEST_HOMEPAGE)
    check_lintian(deb)

    root = os.path.join(work, "root")
    run(["dpkg-deb", "-x", deb, root])
    doc = os.path.join(root, "usr", "share", "doc", "quillet")
    page = os.path.join(root, "usr", "share", "man", "man1", "quillet.1.gz")
    for path in (page, os.path.join(doc, "changelog.gz")):
        check_reproducible_gzip(path)
    # The build's configured copy of docs/quillet.1, its title line filled in.
    manual = os.path.join(build, "generated", "quillet.1")
    with gzip.open(page) as packed, open(manual, "rb") as original:
        text = original.read()
        check(packed.read() == text, "the packaged manual page is docs/quillet.1 as the build configured it")
    check(f'"quillet {VERSION}"'.encode() in text.split(b"\n")[1] and b"@" not in text,
          "its title line names the version, no placeholder left", text.split(b"\n")[1].decode())
    check_changelog(os.path.join(doc, "changelog.gz"), os.path.join(source, "CHANGELOG.md"))
    check_copyright(os.path.join(doc, "copyright"), os.path.join(source, "LICENSE"))

    program = os.path.join(root, "usr", "bin", "quillet")
    status, output = run_version([program])
    check(status == 0 and output == BANNER + VERSION_TEXT, "the unpacked program prints its version", output)
    if hardened:
        check_hardening(program, os.path.join(build, "quillet"), objdump)

    check_dpkg_install_and_remove(deb, work)

    if shutil.which("groff"):
        rendered = subprocess.run(["groff", "-t", "-man", "-ww", "-z", manual],
                                  capture_output=True, text=True)
        check(rendered.returncode == 0 and rendered.stderr == "", f"the manual page renders cleanly {rendered.stderr}")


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


def check_homepage_left_out(cpack, build, work):
    """A .deb made without a homepage: no Homepage field, the others as with one; lintian is content."""
    packages = os.path.join(work, "without-homepage")
    packaged = run([cpack, "-B", packages, "--config", os.path.join(build, "CPackConfig.cmake"),
                    "-D", "CPACK_DEBIAN_PACKAGE_MAINTAINER=" + TEST_MAINTAINER, "-D", "CPACK_PACKAGE_HOMEPAGE_URL="],
                   cwd=work)
    check(packaged.returncode == 0, "cpack builds the package without a homepage", packaged.stdout + packaged.stderr)
    deb = os.path.join(packages, f"quillet_{VERSION}_{debian_architecture()}.deb")
    check_control(deb, build, os.path.join(work, "control-check-without-homepage"), "")
    check_lintian(deb)


def check_control(deb, build, scratch, homepage):
    """The .deb's control fields whole, as expected_control gives them for the homepage ("" for none)."""
    control = control_fields(run(["dpkg-deb", "-f", deb]).stdout)
    unpacked = os.path.join(scratch, "unpacked")
    os.makedirs(scratch)
    run(["dpkg-deb", "-x", deb, unpacked])
    wrong = differences("the .deb's control field", expected_control(build, unpacked, scratch, homepage), control)
    check(not wrong, f"the .deb's control fields, every one as its table says, with the homepage {homepage!r}",
          report(wrong))


def check_lintian(deb):
    lint = run(["lintian", "--fail-on", "error,warning", deb])
    # What building.md says lintian prints: nothing, and as root its one warning about root.
    said = "running with root privileges is not recommended!\n" if os.geteuid() == 0 else ""
    check(lint.returncode == 0 and lint.stdout == "" and lint.stderr == said,
          f"lintian reports nothing on {os.path.basename(os.path.dirname(deb))}/, and says {said!r}",
          lint.stdout + lint.stderr)


def expected_control(build, unpacked, scratch, homepage):
    """Every field the .deb's control file must hold, and nothing else (Debian Policy, chapter 5.3 and 5.6).
    Description: the synopsis, then the long description, each line with one leading space (5.6.13).
    Installed-Size: KiB rounded up (5.6.20), counted as CPack counts it, every file and folder of the
    package at the size this filesystem gives it (the package was staged on the same one).
    Depends: what dpkg-shlibdeps finds the program needs. Homepage: the homepage the package was
    made with, and no field without one (Debian's Homepage is optional, 5.6.23)."""
    with open(os.path.join(build, "generated", "product.json"), encoding="utf-8") as facts:
        product = json.load(facts)
    sizes = [os.lstat(os.path.join(d, name)).st_size
             for d, folders, files in os.walk(os.path.join(unpacked, "usr")) for name in folders + files]
    sizes.append(os.lstat(os.path.join(unpacked, "usr")).st_size)
    shlibdeps = os.path.join(scratch, "shlibdeps")
    os.makedirs(os.path.join(shlibdeps, "debian"))
    open(os.path.join(shlibdeps, "debian", "control"), "w").close()
    needs = run(["dpkg-shlibdeps", "-O", "-e", os.path.join(unpacked, "usr", "bin", "quillet")], cwd=shlibdeps).stdout
    long_lines = product["long_description"].splitlines()
    fields = {
        "Package": "quillet",
        "Version": VERSION,
        "Architecture": debian_architecture(),
        "Maintainer": TEST_MAINTAINER,
        "Installed-Size": str(-(-sum(sizes) // 1024)),
        "Depends": needs.strip().removeprefix("shlibs:Depends="),
        "Section": "net",
        "Priority": "optional",
        "Description": "\n".join([product["description"]] + [" " + line if line else " ." for line in long_lines]),
    }
    return fields | ({"Homepage": homepage} if homepage else {})


def expected_deb_members(source):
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
                    f"{path} time": commit_time(source).isoformat()}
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


PACKAGED_FILES = ["./usr/bin/quillet", "./usr/share/bash-completion/completions/quillet",
                  "./usr/share/doc/quillet/changelog.gz", "./usr/share/doc/quillet/copyright",
                  "./usr/share/fish/vendor_completions.d/quillet.fish", "./usr/share/man/man1/quillet.1.gz",
                  "./usr/share/zsh/vendor-completions/_quillet"]


def run(command, **options):
    if "input" not in options:
        options["stdin"] = subprocess.DEVNULL
    return subprocess.run(command, capture_output=True, text=True, **options)


def check_reproducible_gzip(path):
    """gzip -9n: maximum compression, and neither the file's name nor a time stamp in the header."""
    with open(path, "rb") as packed:
        header = packed.read(10)
    name_stored = header[3] & 0x08
    check(header[:3] == b"\x1f\x8b\x08" and not name_stored and header[4:8] == b"\0\0\0\0" and header[8] == 2,
          f"{os.path.basename(path)} is compressed by gzip -9n (header {header.hex()})")


def words(text):
    return text.split()


def check_changelog(path, markdown_path):
    """A Debian changelog entry per release, whose items are CHANGELOG.md's words."""
    with gzip.open(path, "rt", encoding="utf-8") as packed:
        changelog = packed.read()
    with open(markdown_path, encoding="utf-8") as markdown:
        sections = re.split(r"^## ", markdown.read(), flags=re.M)[1:]
    heading, body = sections[0].split("\n", 1)
    version, date = heading.split()[0], datetime.date.fromisoformat(heading.split()[-1])
    check(version == VERSION, f"CHANGELOG.md's latest section is this build's {VERSION}", heading)
    parsed = run(["dpkg-parsechangelog", "-l", "-"], input=changelog)
    check(parsed.returncode == 0 and parsed.stderr == "", "the changelog parses as a Debian changelog", parsed.stderr)
    fields = dict(re.findall(r"^(\w+): (.*)$", parsed.stdout, flags=re.M))
    check([fields.get(name) for name in ("Version", "Maintainer", "Date")]
          == [version, TEST_MAINTAINER, date.strftime("%a, %d %b %Y 00:00:00 +0000")],
          "the latest entry's version, maintainer and date come from CHANGELOG.md", parsed.stdout)
    changes = run(["dpkg-parsechangelog", "-l", "-", "-S", "Changes"], input=changelog).stdout
    items = [word for word in words(changes) if word not in ("*", ".")]
    expected = [word for word in words(f"quillet ({version}) unstable; urgency=medium {body}") if word != "-"]
    check(items == expected, "the entry holds CHANGELOG.md's text", changes)


def check_copyright(path, license_path):
    """Machine-readable copyright (copyright-format 1.0), compared whole: its header, one Files paragraph
    with LICENSE's holder under the Expat licence, and LICENSE's text after its copyright line as the
    License field's formatted text: each line with one leading space, and " ." for the blank line
    between two paragraphs."""
    with open(path, encoding="utf-8") as packaged, open(license_path, encoding="utf-8") as license_file:
        copyright_text, license_text = packaged.read(), license_file.read()
    holder = re.search(r"^Copyright \(c\) (.+)$", license_text, flags=re.M)
    paragraphs = re.split(r"\n(?:[ \t]*\n)+", license_text[holder.end():].strip("\n"))
    expected = ("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
                "Upstream-Name: quillet\n\n"
                f"Files: *\nCopyright: {holder.group(1)}\nLicense: Expat\n"
                + "\n .\n".join(" " + "\n ".join(paragraph.splitlines()) for paragraph in paragraphs) + "\n")
    wrong = difflib.unified_diff(expected.splitlines(True), copyright_text.splitlines(True), "expected", path)
    check(copyright_text == expected, "the copyright file, whole, from LICENSE", "\n" + "".join(wrong))


def check_hardening(packaged, built, objdump):
    """What Debian's hardening-check sees, the two lines it cannot judge here, and the stack-clash
    protection it has no line for.

    Fortify: every fortifiable libc call is proven in bounds at compile time,
    and libstdc++'s copies are compiler built-ins that fortification never
    wraps, so no __*_chk import can appear. Control flow: Debian 12's C start
    files carry no CET note, so the linked program cannot either; our own code
    must still begin its functions with endbr64.
    """
    report = run(["hardening-check", "--nofortify", "--nocfprotection", packaged])
    check(report.returncode == 0, "hardening-check passes the packaged program", report.stdout + report.stderr)
    for line in ("Position Independent Executable: yes", "Stack protected: yes", "Read-only relocations: yes",
                 "Immediate binding: yes"):
        check(line in report.stdout, line)
    main = run([objdump, "-d", "--disassemble=main", built]).stdout
    first = re.search(r"<main>:\n\s*[0-9a-f]+:\s+((?:[0-9a-f]{2} )+)", main)
    check(first is not None and first.group(1).strip() == "f3 0f 1e fa", "main begins with endbr64")
    # Stack-clash protection has one place to show in this program: a call that never returns is
    # preceded by a probe of the stack (pop, push), and the terminate handler makes the one such call.
    handler = run([objdump, "-d", "--no-show-raw-insn", "--disassemble=_ZN9__gnu_cxx27__verbose_terminate_handlerEv",
                   built]).stdout
    steps = re.findall(r"^\s*[0-9a-f]+:\s+(\w+)", handler, flags=re.M)
    check(steps[:5] == ["endbr64", "push", "pop", "push", "call"],
          "the terminate handler probes its stack before it calls abort (stack-clash protection)", handler)


def check_dpkg_install_and_remove(deb, work):
    """dpkg -i into a private root, the files land where the package says; dpkg -r removes every one."""
    root = os.path.join(work, "dpkg-root")
    admin = os.path.join(root, "var", "lib", "dpkg")
    for directory in ("info", "updates", "triggers"):
        os.makedirs(os.path.join(admin, directory))
    open(os.path.join(admin, "status"), "w").close()
    dpkg = ["dpkg", "--root=" + root, "--force-depends"] + ([] if os.geteuid() == 0 else ["--force-not-root"])
    installed = run(dpkg + ["-i", deb])
    check(installed.returncode == 0, "dpkg -i installs the package", installed.stdout + installed.stderr)
    usr = os.path.join(root, "usr")
    files = sorted("./" + os.path.relpath(os.path.join(d, f), root) for d, _, names in os.walk(usr) for f in names)
    check(files == PACKAGED_FILES, f"dpkg -i put {files}")
    found = run(["man", "-w", "quillet"], env=dict(os.environ, MANPATH=os.path.join(usr, "share", "man")))
    check(found.stdout.strip().endswith("/usr/share/man/man1/quillet.1.gz"), "man finds the page dpkg installed", found.stdout + found.stderr)
    if not shells.missing_shells():
        severities = [f"local3.{severity}" for severity in "alert crit debug emerg err info notice warning".split()]
        home = os.path.join(work, "home")
        os.makedirs(home)
        offered = shells.bash_completions(usr, home, ["quillet -p local3."])["quillet -p local3."]
        check(offered == severities, "bash-completion loads the completion dpkg installed: quillet -p local3. "
              f"and a Tab offer {offered}")
    removed = run(dpkg + ["-r", "quillet"])
    check(removed.returncode == 0 and not os.path.exists(usr), "dpkg -r removes every file", removed.stdout + removed.stderr)


def check_fresh_configure(cmake, source, build, work, debian):
    """A packager's configure step, afresh: the packager's -DQUILLET_PACKAGE_MAINTAINER becomes the
    package's maintainer and -DQUILLET_HOMEPAGE the packages' homepage (in the product facts too,
    which the MSI and the manifests read), and every other setting of the packages (CPackConfig.cmake,
    and the MSI's msi_settings.cmake) is the build's, so a tool or a choice found when configuring
    cannot hide behind what the build's cache kept from an earlier configure."""
    # What the build under test was configured with: its build type, and its toolchain or compiler
    # (the clang builds name clang++-19, and CMake then finds the LLVM tools beside it).
    chosen = dict(re.findall(r"^(CMAKE_BUILD_TYPE|CMAKE_TOOLCHAIN_FILE|CMAKE_CXX_COMPILER):\w+=(.*)$",
                             read(os.path.join(build, "CMakeCache.txt")), flags=re.M))
    configured = os.path.join(work, "configured")
    configure = run([cmake, "-S", source, "-B", configured, "-G", "Ninja", "-DQUILLET_BUILD_TESTS=OFF",
                     "-DQUILLET_PACKAGE_MAINTAINER=" + TEST_MAINTAINER, "-DQUILLET_HOMEPAGE=" + TEST_HOMEPAGE]
                    + [f"-D{k}={v}" for k, v in chosen.items()])
    check(configure.returncode == 0, "a packager's configure step", configure.stdout + configure.stderr)
    fresh, built = package_settings(configured, source), package_settings(build, source)
    # (setting, the test's value, the package setting it becomes) where the build makes that package.
    named = [("QUILLET_HOMEPAGE", TEST_HOMEPAGE, "CPackConfig.cmake CPACK_PACKAGE_HOMEPAGE_URL")]
    if debian:
        named.append(("QUILLET_PACKAGE_MAINTAINER", TEST_MAINTAINER, "CPackConfig.cmake CPACK_DEBIAN_PACKAGE_MAINTAINER"))
    cache = read(os.path.join(configured, "CMakeCache.txt"))
    for setting, value, key in named:
        check(fresh.pop(key, None) == f'"{value}"', f"{setting} reaches the package settings")
        built.pop(key, None)
        # Declared, it is a STRING with its help, as cmake -LH and ccmake list it; a -D of a name the
        # build never declares stays UNINITIALIZED, with no help.
        entry = re.search(rf"^//(.*)\n{setting}:(\w+)=", cache, flags=re.M)
        check(entry is not None and entry.group(2) == "STRING",
              f"{setting} is a setting the build declares, with its help", entry and entry.group(0))
    with open(os.path.join(configured, "generated", "product.json"), encoding="utf-8") as facts:
        homepage = json.load(facts)["homepage"]
    check(homepage == TEST_HOMEPAGE, "QUILLET_HOMEPAGE is the product facts' homepage", homepage)
    wrong = differences("the fresh configure's setting", built, fresh)
    check(not wrong, "a fresh configure gives the build's package settings", report(wrong))
    # The documents too, made afresh: a generator the build's folder still holds from an earlier
    # build cannot hide a step that no longer makes it.
    documents = run([cmake, "--build", configured, "--target", "quillet_documents"])
    check(documents.returncode == 0, "a fresh build makes the documents", documents.stdout + documents.stderr)
    outside = sorted(path for path in installed_files(build)
                     if not path.startswith((os.path.abspath(build) + os.sep, os.path.abspath(source) + os.sep)))
    check(not outside, f"the packages take files only from the source and the build folder: {outside}")
    made = generated_outputs(build)
    wrong = differences("the SHA-256 of the fresh build's", generated_files(build, source, made),
                        generated_files(configured, source, made))
    check(not wrong, "a fresh build makes the build's documents, byte for byte", report(wrong))
    header = os.path.join(os.path.abspath(source), "src", "cli", "command.h")
    check(header in generator_dependencies(configured),
          "ninja makes the documents' generator again when the command table's header changes")


def package_settings(folder, source):
    """{setting: value} of a build folder's CPackConfig.cmake and msi_settings.cmake, its own path and the
    source's written as BUILD and SOURCE, and a program found on the PATH by its name alone."""
    settings = {}
    for name in ("CPackConfig.cmake", "msi_settings.cmake"):
        path = os.path.join(folder, name)
        if os.path.exists(path):
            with open(path, encoding="utf-8") as written:
                text = written.read().replace(os.path.abspath(folder), "BUILD").replace(os.path.abspath(source), "SOURCE")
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


def check_packaged_links(cmake, source, work):
    """The Markdown of each page is its source, word for word, with each link as PACKAGED_LINKS says;
    pandoc renders each into its page, titled with the source's heading, and the stylesheet lands
    beside the manual page."""
    given, expected = {}, {}
    for row, (document, link, packaged) in enumerate(PACKAGED_LINKS):
        markdown = PACKAGE_LAYOUT[document].removesuffix(".html") + ".md"
        given[document] = given.get(document, f"# {document}\n") + f"{row}. See {link}, then.\n"
        expected[markdown] = expected.get(markdown, f"# {document}\n") + f"{row}. See {packaged}, then.\n"
    sources = os.path.join(work, "link-sources")
    output, markdown = os.path.join(work, "link-pages"), os.path.join(work, "link-markdown")
    for document, text in given.items() | {("packaging/quillet.css", "body { margin: 0; }\n")}:
        os.makedirs(os.path.dirname(os.path.join(sources, document)), exist_ok=True)
        with open(os.path.join(sources, document), "w", encoding="utf-8") as written:
            written.write(text)
    layout = ";".join(f"{document}={page}" for document, page in PACKAGE_LAYOUT.items())
    made = bounded([cmake, f"-DSOURCE_DIR={sources}", f"-DOUTPUT_DIR={output}", f"-DMARKDOWN_DIR={markdown}",
                    f"-DPANDOC={shutil.which('pandoc')}", f"-DDOCUMENTS={layout}", f"-DCARRIED={PACKAGE_CARRIED}",
                    f"-DTEMPLATE={os.path.join(source, 'packaging', 'page.html')}",
                    "-DSTYLESHEET=packaging/quillet.css=docs/quillet.css",
                    "-P", os.path.join(source, "cmake", "package_documents.cmake")],
                   capture_output=True, text=True, stdin=subprocess.DEVNULL)
    check(made.returncode == 0, "package_documents.cmake writes the pages", made.stdout + made.stderr)
    found = {document: read(os.path.join(markdown, document)) for document in files_under(markdown)}
    wrong = differences("the Markdown of the page", expected, found)
    check(not wrong, "the pages' links, every kind as its table says", report(wrong))
    pages = {page: re.findall(r"<title>(.*)</title>", read(os.path.join(output, page)))
             for page in files_under(output) if page.endswith(".html")}
    check(pages == {page: [document] for document, page in PACKAGE_LAYOUT.items()},
          "each page, titled with its source's heading", str(pages))
    check(read(os.path.join(output, "docs", "quillet.css")) == "body { margin: 0; }\n",
          "the stylesheet beside the manual page")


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


def generated_files(folder, source, names):
    """{path: the SHA-256 of its bytes, or None when it is missing} of the named files of a build folder,
    its own path and the source's written as BUILD and SOURCE."""
    digests = {}
    for name in names:
        if not os.path.exists(os.path.join(folder, name)):
            digests[name] = None
            continue
        with open(os.path.join(folder, name), "rb") as written:
            data = written.read().replace(os.path.abspath(folder).encode(), b"BUILD")
            digests[name] = hashlib.sha256(data.replace(os.path.abspath(source).encode(), b"SOURCE")).hexdigest()
    return digests


WINDOWS_FILES = ["CHANGELOG.html", "LICENSE", "README.html", "docs/quillet.1.html", "docs/quillet.css",
                 "docs/receivers.html", "docs/windows.html", "quillet.exe"]


def files_under(root):
    return sorted(os.path.relpath(os.path.join(d, f), root).replace(os.sep, "/")
                  for d, _, names in os.walk(root) for f in names)


def check_windows(prefix, packages, source, runner, work, objdump, hardened):
    installed = files_under(prefix)
    check(installed == WINDOWS_FILES, f"cmake --install gives {installed}")
    zips = glob.glob(os.path.join(packages, "*.zip"))
    check(len(zips) == 1, f"one ZIP built: {zips}")
    with zipfile.ZipFile(zips[0]) as archive:
        names = sorted(name for name in archive.namelist() if not name.endswith("/"))
        check(names == WINDOWS_FILES, f"the ZIP holds {names}")
        wrong = differences("the ZIP's member", expected_zip_members(prefix, source), zip_members(archive))
        check(not wrong, "the ZIP's members, every one as its table says", report(wrong))
        archive.extractall(os.path.join(work, "unzipped"))
    with open(os.path.join(work, "unzipped", "docs", "quillet.1.html"), encoding="utf-8") as page:
        manual = page.read()
    check("<title>QUILLET(1)</title>" in manual and 'id="OPTIONS"' in manual and "local3.info" in manual,
          "the ZIP's manual page is the page rendered as HTML")
    broken = broken_links(os.path.join(work, "unzipped"))
    check(broken == [], f"every link of the ZIP's documents leads inside it: {broken}")
    # The pages' links to the manual page lead to its HTML beside them, not to the source.
    for name, link in (("README.html", 'href="docs/quillet.1.html"'), ("docs/windows.html", 'href="quillet.1.html"'),
                       ("docs/receivers.html", 'href="quillet.1.html"')):
        with open(os.path.join(work, "unzipped", name), encoding="utf-8") as document:
            check(link in document.read(), f"the ZIP's {name} links to the manual page's HTML")
    status, output = run_version(runner + [os.path.join(work, "unzipped", "quillet.exe")])
    check(status == 0 and output == BANNER + VERSION_TEXT, "the unzipped program prints its version", output)
    check_link_time(os.path.join(work, "unzipped", "quillet.exe"))
    if hardened:
        check_windows_hardening(os.path.join(work, "unzipped", "quillet.exe"), objdump)


ZIP_PROGRAM = "quillet.exe"


def sha256_of(path):
    with open(path, "rb") as file:
        return hashlib.sha256(file.read()).hexdigest()


def check_msi_files(build, prefix):
    """The msi target's documents are the ZIP's, byte for byte, by the same names: those from a docs
    folder go into the MSI's docs folder (msi_tables.py holds it to that)."""
    settings = os.path.join(build, "msi_settings.cmake")
    if not os.path.exists(settings):
        return
    files = re.search(r"^default\(FILES \[\[(.*)\]\]\)$", read(settings), flags=re.M).group(1).split(";")
    found = {("docs/" if os.path.basename(os.path.dirname(path)) == "docs" else "") + os.path.basename(path):
             sha256_of(path) for path in files[1:]}
    expected = {name: sha256_of(os.path.join(prefix, name)) for name in WINDOWS_FILES if name != ZIP_PROGRAM}
    wrong = differences("the MSI's document", expected, found)
    check(not wrong, "the MSI carries the ZIP's documents, byte for byte", report(wrong))


def expected_zip_members(prefix, source):
    """Each member's Unix mode, time (the commit's, in UTC, to the two seconds a ZIP time holds),
    compression, and for a document the bytes `cmake --install` gives it."""
    when = commit_time(source)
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
            with open(os.path.join(prefix, name), "rb") as document:
                members[f"{name} bytes"] = hashlib.sha256(document.read()).hexdigest()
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


def check_link_time(program):
    """The COFF header holds no link time (the linker's --no-insert-timestamp): the PE format keeps the
    time of the link there, so a build of the same commit at another time would differ in it."""
    with open(program, "rb") as image:
        stamp = pe_image.link_time(image.read())
    check(stamp == 0, "quillet.exe's COFF header carries no link time (TimeDateStamp 0)", f"TimeDateStamp {stamp}")


def check_windows_hardening(program, objdump):
    """ASLR with high entropy and NX stay on; libssp's stack protector is linked in (the program is stripped,
    so its report text is what shows it)."""
    headers = run([objdump, "-p", program]).stdout
    characteristics = re.search(r"^DllCharacteristics\s+([0-9a-fA-F]+)", headers, flags=re.M)
    flags = int(characteristics.group(1), 16) if characteristics else 0
    for name, bit in (("HIGH_ENTROPY_VA", 0x20), ("DYNAMIC_BASE", 0x40), ("NX_COMPAT", 0x100)):
        check(flags & bit, f"quillet.exe has {name}")
    with open(program, "rb") as image:
        check(b"*** stack smashing detected ***" in image.read(), "quillet.exe carries the stack protector")


if __name__ == "__main__":
    main()
