#!/usr/bin/env python3
"""Writes the Debian changelog made from CHANGELOG.md on standard output.

    debian_changelog.py CHANGELOG.md PACKAGE VERSION "Name <address>"

Each "## VERSION — YYYY-MM-DD" section becomes an entry, newest first as in
CHANGELOG.md; its paragraphs and "- " items become "  * " items, and their
continuation lines stay under them. The newest section must be VERSION, the
version being packaged. The dates come from the headings, so the same inputs
always give the same bytes.
"""

import collections
import datetime
import re
import sys

HEADING = re.compile(r"## ([0-9][^ ]*) .* ([0-9]{4})-([0-9]{2})-([0-9]{2})")
BLANK = re.compile(r"[ \t]*")
ITEM = re.compile(r"- (.*)")
SPACE = " \t\n\v\f\r"
# English names whatever the locale, as Debian's date field wants them.
WEEKDAYS = ("Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun")
MONTHS = ("Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec")


# One release: its version, its Debian date, and its lines up to the maintainer's line.
Entry = collections.namedtuple("Entry", "version date lines")


class ChangelogError(Exception):
    pass


def debian_date(year, month, day):
    """"Tue, 15 Dec 2026 00:00:00 +0000" for a calendar date."""
    try:
        weekday = datetime.date(year, month, day).weekday()
    except ValueError as error:
        raise ChangelogError(f"CHANGELOG.md: no such date {year:04}-{month:02}-{day:02}") from error
    return f"{WEEKDAYS[weekday]}, {day:02} {MONTHS[month - 1]} {year:04} 00:00:00 +0000"


def debian_changelog(markdown, package, version, maintainer):
    """The Debian changelog of the text of CHANGELOG.md."""
    text = markdown[:-1] if markdown.endswith("\n") else markdown
    entries = []
    item_open = False
    for line in text.split("\n"):
        heading = HEADING.fullmatch(line)
        if heading:
            release, year, month, day = heading.groups()
            entries.append(Entry(release, debian_date(int(year), int(month), int(day)),
                                 [f"{package} ({release}) unstable; urgency=medium", ""]))
            item_open = False
        elif line.startswith("##"):
            raise ChangelogError(f'CHANGELOG.md: a section heading without "VERSION — YYYY-MM-DD": {line}')
        elif not entries or line.startswith("#"):
            pass  # the title, and anything before the first release
        elif BLANK.fullmatch(line):
            item_open = False
        elif item := ITEM.fullmatch(line):
            entries[-1].lines.append(f"  * {item.group(1)}")
            item_open = True
        elif item_open:
            entries[-1].lines.append(f"    {line.strip(SPACE)}")
        else:
            entries[-1].lines.append(f"  * {line}")
            item_open = True
    newest = entries[0].version if entries else ""
    if newest != version:
        raise ChangelogError(f'CHANGELOG.md\'s latest section is "{newest}", the package is {version}')
    return "\n".join("\n".join(entry.lines) + f"\n\n -- {maintainer}  {entry.date}\n" for entry in entries)


def main(arguments):
    if len(arguments) != 4:
        sys.exit(__doc__.strip())
    path, package, version, maintainer = arguments
    with open(path, "rb") as markdown:
        text = markdown.read().decode("utf-8")
    try:
        changelog = debian_changelog(text, package, version, maintainer)
    except ChangelogError as error:
        sys.exit(str(error))
    sys.stdout.buffer.write(changelog.encode("utf-8"))


if __name__ == "__main__":
    main(sys.argv[1:])
