"""Holds what the build generates to its goldens: each argument is GENERATED=EXPECTED, a text the build
wrote and its golden under tests/expected, which must be the same bytes. The manual's sections are
generated from the program's tables; held as goldens, a changed sentence shows in review. When the
change is meant, `cmake --build BUILD --target goldens` copies each generated text over its golden.

    python3 check_generated.py GENERATED=EXPECTED...   (tests/CMakeLists.txt passes QUILLET_GENERATED_GOLDENS)
"""
import difflib
import os
import sys
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
PAIRS = []


def read(path):
    with open(path, "rb") as f:
        return f.read()


class GeneratedGoldens(unittest.TestCase):
    def test_each_generated_text_is_its_golden(self):
        self.assertTrue(PAIRS, "no GENERATED=EXPECTED pairs given")
        for pair in PAIRS:
            generated, expected = pair.split("=", 1)
            with self.subTest(golden=os.path.relpath(expected, ROOT)):
                made, held = read(generated), read(expected)
                if made != held:
                    diff = difflib.unified_diff(held.decode(errors="replace").splitlines(True),
                                                made.decode(errors="replace").splitlines(True), expected, generated)
                    self.fail(f"the build generates other bytes than its golden holds; if that is meant, "
                              f"`cmake --build BUILD --target goldens` copies them there:\n{''.join(diff)}")


if __name__ == "__main__":
    PAIRS = sys.argv[1:]
    unittest.main(argv=sys.argv[:1], verbosity=2)
