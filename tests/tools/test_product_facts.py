#!/usr/bin/env python3
"""cmake/product_facts.cmake run on stand-in facts and documents: the release date and the copyright it
reads, and the product.json it writes for the MSI's script and the release tools, held whole; the
homepage a release names there, or none, and one that no package could carry refused."""

import json
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

SCRIPT = Path(__file__).resolve().parents[2] / "cmake" / "product_facts.cmake"

# The facts CMakeLists.txt gives the script, with the characters JSON must escape (a quote, a backslash,
# a line end) and those it must keep (non-ASCII, a list's semicolon, a variable reference).
FACTS = {"PROJECT_NAME": "quillet", "PROJECT_VERSION": "2.1", "QUILLET_PUBLISHER": 'Ann "Quill" O\'Neil \\ Co; Ltd',
         "QUILLET_ABOUT": "Sends syslog messages — über UDP", "PROJECT_DESCRIPTION": "send one message; ${NOT_A_VARIABLE}",
         "QUILLET_LONG_DESCRIPTION": "First line,\nsecond line \\n, the end.\n\n\tindented",
         "QUILLET_HOMEPAGE": "https://facts-test.example.org:8443/quillet/?a=1&b=(2)#top"}

# The newest section is another version's, and 2x1 and 2.10 are near misses of 2.1.
CHANGELOG = ("# Changelog\n\n## 2.10 — 2031-09-09\n\n- later\n\n## 2x1 — 2031-08-08\n\n"
             "## 2.1 — 2031-04-05\n\n- this one\n\n## 2.0 — 2030-01-02\n")
LICENSE = "MIT License\n\nCopyright (c) 2031 the quillet authors\n\nPermission is hereby granted...\n"

# product.json: every fact under its name, as it is.
EXPECTED = {"name": "quillet", "version": "2.1", "publisher": 'Ann "Quill" O\'Neil \\ Co; Ltd',
            "copyright": "Copyright (c) 2031 the quillet authors", "about": "Sends syslog messages — über UDP",
            "description": "send one message; ${NOT_A_VARIABLE}",
            "long_description": "First line,\nsecond line \\n, the end.\n\n\tindented",
            "homepage": "https://facts-test.example.org:8443/quillet/?a=1&b=(2)#top", "release_date": "2031-04-05"}

# (what the case shows, CHANGELOG.md, LICENSE, words of the error)
REFUSALS = [
    ("no section for the version", CHANGELOG.replace("## 2.1 —", "## 2.1.1 —"), LICENSE,
     'has no section "## 2.1 — YYYY-MM-DD" for the version being built'),
    ("two copyright lines", CHANGELOG, LICENSE + "Copyright (c) 2032 someone else\n",
     'needs one "Copyright (c) YEAR HOLDER" line, has 2'),
]


# Homepages no package could carry as they stand: no scheme, one a browser would not open, no host,
# and a blank, a quote, a semicolon or a line end, which would end a Debian field, a WiX attribute
# or a CMake list item.
REFUSED_HOMEPAGES = ["quillet.example.org", "ftp://quillet.example.org/", "https://", "https://quillet.example.org/a b",
                     'https://quillet.example.org/"', "https://quillet.example.org/a;b", "https://quillet.example.org/\nX"]


def run_script(folder, changelog, license_text, **facts):
    """Runs the script as CMakeLists.txt includes it, the documents in folder/source, FACTS with `facts`
    in their place; returns the run."""
    source, binary = folder / "source", folder / "build"
    source.mkdir()
    (source / "CHANGELOG.md").write_text(changelog, encoding="utf-8")
    (source / "LICENSE").write_text(license_text, encoding="utf-8")
    settings = [f"-D{name}={value}" for name, value in dict(FACTS, **facts).items()]
    return subprocess.run(["cmake", f"-DPROJECT_SOURCE_DIR={source}", f"-DPROJECT_BINARY_DIR={binary}", *settings,
                           "-P", str(SCRIPT)], capture_output=True, text=True, encoding="utf-8")


class ProductFacts(unittest.TestCase):
    def setUp(self):
        self.folder = Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.folder)

    def test_product_json_holds_every_fact(self):
        ran = run_script(self.folder, CHANGELOG, LICENSE)
        self.assertEqual(ran.returncode, 0, ran.stderr)
        written = (self.folder / "build" / "generated" / "product.json").read_text(encoding="utf-8")
        self.assertEqual(json.loads(written), EXPECTED)

    def product(self, **facts):
        """product.json as the script writes it with `facts`."""
        ran = run_script(self.folder, CHANGELOG, LICENSE, **facts)
        self.assertEqual(ran.returncode, 0, ran.stderr)
        return json.loads((self.folder / "build" / "generated" / "product.json").read_text(encoding="utf-8"))

    def test_a_build_that_names_no_homepage_has_none(self):
        self.assertEqual(self.product(QUILLET_HOMEPAGE=""), dict(EXPECTED, homepage=""))

    def test_homepages_no_package_could_carry_are_refused(self):
        for number, homepage in enumerate(REFUSED_HOMEPAGES):
            with self.subTest(homepage=homepage):
                folder = self.folder / str(number)
                folder.mkdir()
                ran = run_script(folder, CHANGELOG, LICENSE, QUILLET_HOMEPAGE=homepage)
                self.assertNotEqual(ran.returncode, 0)
                refusal = f'QUILLET_HOMEPAGE must be an http or https address, got "{homepage}"'
                self.assertIn(" ".join(refusal.split()), " ".join(ran.stderr.split()))
                self.assertFalse((folder / "build" / "generated" / "product.json").exists())

    def test_refusals(self):
        for number, (what, changelog, license_text, words) in enumerate(REFUSALS):
            with self.subTest(what):
                folder = self.folder / str(number)
                folder.mkdir()
                ran = run_script(folder, changelog, license_text)
                self.assertNotEqual(ran.returncode, 0)
                self.assertIn(words, " ".join(ran.stderr.split()))


if __name__ == "__main__":
    unittest.main()
