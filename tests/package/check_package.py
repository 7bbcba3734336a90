"""Installs and packages a build, then checks what a user would get.

Native: `cmake --install` puts bin/quillet and share/man/man1/quillet.1 under the
prefix; the .deb holds exactly /usr/bin/quillet and the manual page, and the
program unpacked from it runs. The manual page renders without a warning.
Windows: the ZIP holds quillet.exe, README.md, LICENSE and CHANGELOG.md, and the
program unpacked from it runs (under the given runner).
"""
import argparse
import glob
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import zipfile


def check(condition, message):
    if not condition:
        print("FAILED:", message)
        sys.exit(1)
    print("ok:", message)


def run_version(command):
    completed = subprocess.run(command + ["-V"], capture_output=True, stdin=subprocess.DEVNULL)
    return completed.returncode, completed.stdout


def main():
    parser = argparse.ArgumentParser()
    for name in ("cmake", "cpack", "build", "source", "runner"):
        parser.add_argument("--" + name, default="")
    args = parser.parse_args()
    runner = shlex.split(args.runner)
    work = tempfile.mkdtemp()
    try:
        windows = os.path.exists(os.path.join(args.build, "quillet.exe"))
        prefix = os.path.join(work, "prefix")
        subprocess.run([args.cmake, "--install", args.build, "--prefix", prefix], check=True, capture_output=True)
        packages = os.path.join(work, "packages")
        subprocess.run([args.cpack, "-B", packages, "--config", os.path.join(args.build, "CPackConfig.cmake")],
                       check=True, capture_output=True)
        if windows:
            check_windows(prefix, packages, runner, work)
        else:
            check_native(prefix, packages, args.source, work)
    finally:
        shutil.rmtree(work)


def check_native(prefix, packages, source, work):
    installed = sorted(os.path.relpath(os.path.join(d, f), prefix) for d, _, files in os.walk(prefix) for f in files)
    check(installed == ["bin/quillet", "share/man/man1/quillet.1"], f"cmake --install gives {installed}")

    debs = glob.glob(os.path.join(packages, "*.deb"))
    check(len(debs) == 1, f"one .deb built: {debs}")
    listing = subprocess.run(["dpkg-deb", "-c", debs[0]], check=True, capture_output=True, text=True).stdout
    files = sorted(line.split()[-1] for line in listing.splitlines() if not line.startswith("d"))
    check(files == ["./usr/bin/quillet", "./usr/share/man/man1/quillet.1"], f"the package holds {files}")
    control = subprocess.run(["dpkg-deb", "-f", debs[0], "Package", "Version", "Depends", "Description"],
                             check=True, capture_output=True, text=True).stdout
    check("Package: quillet" in control and "Version: 1.0" in control and "libc6" in control,
          "package name, version and computed dependencies")

    root = os.path.join(work, "root")
    subprocess.run(["dpkg-deb", "-x", debs[0], root], check=True)
    status, output = run_version([os.path.join(root, "usr", "bin", "quillet")])
    check(status == 0 and output.endswith(b"quillet 1.0\n"), "the unpacked program prints its version")

    if shutil.which("groff"):
        rendered = subprocess.run(["groff", "-t", "-man", "-ww", "-z", os.path.join(source, "docs", "quillet.1")],
                                  capture_output=True, text=True)
        check(rendered.returncode == 0 and rendered.stderr == "", f"the manual page renders cleanly {rendered.stderr}")


def check_windows(prefix, packages, runner, work):
    installed = sorted(os.listdir(prefix))
    check(installed == ["CHANGELOG.md", "LICENSE", "README.md", "quillet.exe"], f"cmake --install gives {installed}")
    zips = glob.glob(os.path.join(packages, "*.zip"))
    check(len(zips) == 1, f"one ZIP built: {zips}")
    with zipfile.ZipFile(zips[0]) as archive:
        names = sorted(archive.namelist())
        check(names == ["CHANGELOG.md", "LICENSE", "README.md", "quillet.exe"], f"the ZIP holds {names}")
        archive.extractall(os.path.join(work, "unzipped"))
    status, output = run_version(runner + [os.path.join(work, "unzipped", "quillet.exe")])
    check(status == 0 and output.endswith(b"quillet 1.0\n"), "the unzipped program prints its version")


if __name__ == "__main__":
    main()
