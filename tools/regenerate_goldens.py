"""Rewrites the golden texts under tests/expected from the built program: the banner, the version line, the
help screen and each sample error, plain and as a terminal gets it (colour forced), with the build's facts
turned back into their placeholders. The build runs it with the black-box tests' environment:

    cmake --build build --target goldens

Each argument FROM=TO copies a file the build wrote (FROM, from the build folder) over a golden file (TO,
under tests/expected, or its path in the source) as it is. On an unchanged tree it changes no byte; after a change, `git diff
tests/expected` shows what the program now writes.
"""
import glob
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402

# Where the golden files stand in the source, which a FROM=TO pair may name them by.
SOURCE_EXPECTED = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "expected"))


def write(relative, text):
    """Writes a golden file as it is given; says so when its bytes change, or when it is new."""
    path = os.path.join(harness.EXPECTED_DIR, relative)
    if os.path.exists(path):
        with open(path, "rb") as f:
            if f.read() == text:
                return
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(text)
    print(f"rewritten: {relative}")


def write_golden(relative, text):
    """Writes what the program wrote as a golden file, with its placeholders put back."""
    write(relative, harness.with_placeholders(relative, text))


def after_banner(result, banner):
    if not result.stdout.startswith(banner):
        sys.exit(f"regenerate_goldens: a run's standard output does not begin with the banner: {result.stdout!r}")
    return result.stdout[len(banner):]


def main(copies):
    forced = harness.environment(CLICOLOR_FORCE="1")
    # An empty command line writes the banner alone on standard output (and help on standard error).
    banner = harness.run([]).stdout
    write_golden("banner.txt", banner)
    write_golden("version.txt", after_banner(harness.run(["-V"]), banner))
    write_golden("help.txt", after_banner(harness.run(["-h"]), banner))
    write_golden("help.colour.txt", after_banner(harness.run(["-h"], env=forced), banner))
    for name, arguments in harness.sample_error_arguments().items():
        if arguments == harness.INVALID_TEXT_ARGUMENTS and harness.UNDER_EMULATOR:
            print(f"left as it is: sample_errors/{name} (an emulator cannot pass its argument on)")
            continue
        write_golden(f"sample_errors/{name}.txt", harness.run(arguments).stderr)
        write_golden(f"sample_errors/{name}.colour.txt", harness.run(arguments, env=forced).stderr)
    for copy in copies:
        generated, _, expected = copy.partition("=")
        if os.path.isabs(expected):
            expected = os.path.relpath(expected, SOURCE_EXPECTED)
        with open(generated, "rb") as f:
            write(expected, f.read())
    # What a failed comparison kept (harness.assert_golden) is about the texts just rewritten.
    for kept in glob.glob(os.path.join(glob.escape(harness.EXPECTED_DIR), "**", "*.got"), recursive=True):
        os.remove(kept)


if __name__ == "__main__":
    main(sys.argv[1:])
