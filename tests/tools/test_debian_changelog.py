#!/usr/bin/env python3
"""CHANGELOG.md texts and the Debian changelogs made from them, byte for byte."""

import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
from debian_changelog import ChangelogError, debian_changelog

MAINTAINER = "Test Maintainer <test@example.org>"

# (what the case shows, CHANGELOG.md, the Debian changelog of version 2.0)
CONVERSIONS = [
    ("items, a paragraph, continuation lines under their item",
     "# Changelog\n\n## 2.0 — 2026-12-15\n\nFirst release.\n\n- Sends one\n  datagram.\n- Reports it.\n",
     "quillet (2.0) unstable; urgency=medium\n\n"
     "  * First release.\n  * Sends one\n    datagram.\n  * Reports it.\n\n"
     " -- Test Maintainer <test@example.org>  Tue, 15 Dec 2026 00:00:00 +0000\n"),
    ("a blank line ends an item: the next paragraph is an item of its own",
     "## 2.0 — 2026-12-15\n- one\n \t\nline two\nwraps\t \n",
     "quillet (2.0) unstable; urgency=medium\n\n  * one\n  * line two\n    wraps\n\n"
     " -- Test Maintainer <test@example.org>  Tue, 15 Dec 2026 00:00:00 +0000\n"),
    ("a continuation line loses every blank around it, form feeds and vertical tabs too, and keeps the rest",
     "## 2.0 — 2026-12-15\n- one\n\f\v logging\\ \t\f\r\n",
     "quillet (2.0) unstable; urgency=medium\n\n  * one\n    logging\\\n\n"
     " -- Test Maintainer <test@example.org>  Tue, 15 Dec 2026 00:00:00 +0000\n"),
    ("entries newest first, one blank line between them; the text before the first release and # lines left out",
     "# Changelog\nNotes.\n- not released\n## 2.0 — 2024-02-29\n- new\n# aside\n## 1.0 beta — 2000-01-01\n",
     "quillet (2.0) unstable; urgency=medium\n\n  * new\n\n"
     " -- Test Maintainer <test@example.org>  Thu, 29 Feb 2024 00:00:00 +0000\n\n"
     "quillet (1.0) unstable; urgency=medium\n\n\n"
     " -- Test Maintainer <test@example.org>  Sat, 01 Jan 2000 00:00:00 +0000\n"),
    ("January and February dates, which count from the year before",
     "## 2.0 — 2023-01-01\n- a\n## 1.1 — 2023-02-28\n- b\n## 1.0 — 2023-03-01\n- c\n",
     "quillet (2.0) unstable; urgency=medium\n\n  * a\n\n"
     " -- Test Maintainer <test@example.org>  Sun, 01 Jan 2023 00:00:00 +0000\n\n"
     "quillet (1.1) unstable; urgency=medium\n\n  * b\n\n"
     " -- Test Maintainer <test@example.org>  Tue, 28 Feb 2023 00:00:00 +0000\n\n"
     "quillet (1.0) unstable; urgency=medium\n\n  * c\n\n"
     " -- Test Maintainer <test@example.org>  Wed, 01 Mar 2023 00:00:00 +0000\n"),
    ("text that means something elsewhere stays as it is",
     "## 2.0 — 2026-06-05\n- `a;b` [c] ${d} @e@ \\f — ü\n",
     "quillet (2.0) unstable; urgency=medium\n\n  * `a;b` [c] ${d} @e@ \\f — ü\n\n"
     " -- Test Maintainer <test@example.org>  Fri, 05 Jun 2026 00:00:00 +0000\n"),
]

# Every month and every weekday by its English name: (CHANGELOG.md's date, the Debian date).
DATES = [("2026-01-05", "Mon, 05 Jan 2026"), ("2026-02-03", "Tue, 03 Feb 2026"), ("2026-03-04", "Wed, 04 Mar 2026"),
         ("2026-04-02", "Thu, 02 Apr 2026"), ("2026-05-01", "Fri, 01 May 2026"), ("2026-06-06", "Sat, 06 Jun 2026"),
         ("2026-07-05", "Sun, 05 Jul 2026"), ("2026-08-03", "Mon, 03 Aug 2026"), ("2026-09-01", "Tue, 01 Sep 2026"),
         ("2026-10-07", "Wed, 07 Oct 2026"), ("2026-11-05", "Thu, 05 Nov 2026"), ("2026-12-04", "Fri, 04 Dec 2026")]

# (what the case shows, CHANGELOG.md, words of the error)
REFUSALS = [
    ("a heading without a date", "## 2.0\n- a\n", 'heading without "VERSION — YYYY-MM-DD": ## 2.0'),
    ("a subsection heading", "## 2.0 — 2026-12-15\n### Added\n", "heading without"),
    ("the newest section is another version", "## 2.1 — 2026-12-15\n## 2.0 — 2026-12-01\n",
     'latest section is "2.1", the package is 2.0'),
    ("no release at all", "# Changelog\n", 'latest section is "", the package is 2.0'),
    ("a date that does not exist", "## 2.0 — 2026-02-30\n", "no such date 2026-02-30"),
]


class DebianChangelogTest(unittest.TestCase):
    def test_conversions(self):
        for case, markdown, expected in CONVERSIONS:
            with self.subTest(case):
                self.assertEqual(debian_changelog(markdown, "quillet", "2.0", MAINTAINER), expected)

    def test_dates(self):
        for date, expected in DATES:
            with self.subTest(date):
                changelog = debian_changelog(f"## 2.0 — {date}\n- a\n", "quillet", "2.0", MAINTAINER)
                self.assertEqual(changelog.splitlines()[-1], f" -- {MAINTAINER}  {expected} 00:00:00 +0000")

    def test_refusals(self):
        for case, markdown, words in REFUSALS:
            with self.subTest(case), self.assertRaisesRegex(ChangelogError, words):
                debian_changelog(markdown, "quillet", "2.0", MAINTAINER)


if __name__ == "__main__":
    unittest.main()
