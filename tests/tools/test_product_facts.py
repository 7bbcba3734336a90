#!/usr/bin/env python3
"""cmake/product_facts.cmake run on stand-in facts and documents: the release date and the copyright it
reads, and the product.json it writes for the MSI's script and the release tools, held whole."""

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
         "PROJECT_HOMEPAGE_URL": "https://quillet.example.org/?a=1&b=\"2\""}

# The newest section is another version's, and 2x1 and 2.10 are near misses of 2.1.
CHANGELOG = ("# Changelog\n\n## 2.10 — 2031-09-09\n\n- later\n\n## 2x1 — 2031-08-08\n\n"
             "## 2.1 — 2031-04-05\n\n- this one\n\n## 2.0 — 2030-01-02\n")
LICENSE = "MIT License\n\nCopyright (c) 2031 the quillet authors\n\nPermission is hereby granted...\n"

# product.json: every fact under its name, as it is.
EXPECTED = {"name": "quillet", "version": "2.1", "publisher": 'Ann "Quill" O\'Neil \\ Co; Ltd',
            "copyright": "Copyright (c) 2031 the quillet authors", "about": "Sends syslog messages — über UDP",
            "description": "send one message; ${NOT_A_VARIABLE}",
            "long_description": "First line,\nsecond line \\n, the end.\n\n\tindented",
            "homepage": "https://quillet.example.org/?a=1&b=\"2\"", "release_date": "2031-04-05"}

# (what the case shows, CHANGELOG.md, LICENSE, words of the error)
REFUSALS = [
    ("no section for the version", CHANGELOG.replace("## 2.1 —", "## 2.1.1 —"), LICENSE,
     'has no section "## 2.1 — YYYY-MM-DD" for the version being built'),
    ("two copyright lines", CHANGELOG, LICENSE + "Copyright (c) 2032 someone else\n",
     'needs one "Copyright (c) YEAR HOLDER" line, has 2'),
]


def run_script(folder, changelog, license_text):
    """Runs the script as CMakeLists.txt includes it, the documents in folder/source; returns the run."""
    source, binary = folder / "source", folder / "build"
    source.mkdir()
    (source / "CHANGELOG.md").write_text(changelog, encoding="utf-8")
    (source / "LICENSE").write_text(license_text, encoding="utf-8")
    settings = [f"-D{name}={value}" for name, value in FACTS.items()]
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
