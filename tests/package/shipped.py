"""What the checks of shipped artifacts share: each artifact's metadata compared whole with the table
of what it must say (so a field nobody thought of cannot drift: a field the table lacks counts as
wrong too), and the time the artifacts carry."""
import datetime
import os
import subprocess


def differences(what, expected, found):
    """One line for each field that differs, naming it, what the artifact says and what it should say;
    [] when the two tables are the same. Fields missing from either side show as None."""
    return [f"{what} {name}: {found.get(name)!r}, should be {expected.get(name)!r}"
            for name in sorted(expected.keys() | found.keys(), key=str) if expected.get(name) != found.get(name)]


def assert_fields(test, what, expected, found):
    """Each field of the two tables a subTest of `test`: one run names every field that differs, what the
    artifact says and what it should say (None for a field missing from either side)."""
    for name in sorted(expected.keys() | found.keys(), key=str):
        with test.subTest(f"{what} {name}"):
            test.assertEqual(found.get(name), expected.get(name), f"{what} {name}: what it is, then what it should be")


def report(lines):
    """The detail a failed check prints: each differing field on a line of its own."""
    return "".join("\n  " + line for line in lines)


def commit_time(source, environment=os.environ):
    """The time the packages carry: SOURCE_DATE_EPOCH when set, else the commit's (cmake/commit_info.cmake)."""
    epoch = environment.get("SOURCE_DATE_EPOCH") or subprocess.run(
        ["git", "-C", source, "log", "-1", "--format=%ct"], capture_output=True, text=True).stdout
    return datetime.datetime.fromtimestamp(int(epoch), datetime.timezone.utc)
