"""The build's goldens target (cmake/goldens.cmake, tools/regenerate_goldens.py) run over a copy of
tests/expected, in which some texts are spoilt, one is missing and a failure has kept a text: it writes back
the files as they stand, says which it rewrote, touches no other byte and removes what the failure kept. When
the build tool is Ninja, the build's graph also says that the target builds the program and the documents
first, so that it never writes what a stale program wrote.

    check_goldens_target.py CMAKE BUILD BUILD_TOOL PROGRAM   PROGRAM: the program's file name, as the graph has it
"""
import os
import shutil
import subprocess
import sys
import tempfile

EXPECTED = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "expected"))
SPOILT = ("help.colour.txt", os.path.join("sample_errors", "01-unknown-letter.txt"))
MISSING = os.path.join("sample_errors", "04-similar-version.colour.txt")
KEPT = "help.txt.got"


def files(folder):
    return {os.path.relpath(os.path.join(parent, name), folder): os.path.join(parent, name)
            for parent, _, names in os.walk(folder) for name in names}


def read(path):
    with open(path, "rb") as f:
        return f.read()


def main(cmake, build, build_tool, program):
    wrong = []
    with tempfile.TemporaryDirectory() as work:
        copy = os.path.join(work, "expected")
        shutil.copytree(EXPECTED, copy, ignore=shutil.ignore_patterns("*.got"))
        for relative in SPOILT + (KEPT,):
            with open(os.path.join(copy, relative), "wb") as f:
                f.write(b"spoilt\n")
        os.remove(os.path.join(copy, MISSING))
        completed = subprocess.run([cmake, "--build", build, "--target", "goldens"], capture_output=True, text=True,
                                   env=dict(os.environ, QUILLET_EXPECTED_DIR=copy), stdin=subprocess.DEVNULL)
        if completed.returncode != 0:
            sys.exit(f"the goldens target failed ({completed.returncode}):\n{completed.stdout}{completed.stderr}")
        rewritten = sorted(line.removeprefix("rewritten: ") for line in completed.stdout.splitlines()
                           if line.startswith("rewritten: "))
        if rewritten != sorted(SPOILT + (MISSING,)):
            wrong.append(f"it says it rewrote {rewritten}, not {sorted(SPOILT + (MISSING,))}")
        expected = {relative: path for relative, path in files(EXPECTED).items() if not relative.endswith(".got")}
        written = files(copy)
        if sorted(written) != sorted(expected):
            wrong.append(f"it leaves {sorted(set(written) ^ set(expected))} other than tests/expected has them")
        wrong += [f"{relative} differs from tests/expected" for relative in sorted(set(written) & set(expected))
                  if read(written[relative]) != read(expected[relative])]
    if os.path.basename(build_tool).startswith("ninja"):
        inputs = subprocess.run([build_tool, "-C", build, "-t", "inputs", "goldens"], capture_output=True, text=True,
                                check=True).stdout.split()
        wrong += [f"the target does not build {target} first" for target in (program, "quillet_documents")
                  if target not in inputs]
    for line in wrong:
        print(f"wrong: {line}")
    return 1 if wrong else 0


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit("usage: check_goldens_target.py CMAKE BUILD BUILD_TOOL PROGRAM")
    sys.exit(main(*sys.argv[1:]))
