#!/usr/bin/env python3
"""cmake/test_declarations.cmake in a project of its own: each declaration registers its test with the
time-out of the build's kind (the default figures when it gives none), scaled by QUILLET_TIMEOUT_SCALE,
with its environment, labels and skip code, and only on the kinds of build it names; a declaration
with anything misspelt stops configure, naming the test."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

CMAKE_DIR = Path(__file__).resolve().parents[2] / "cmake"
CMAKE, CTEST = shutil.which("cmake"), shutil.which("ctest")

DECLARATIONS = """
quillet_add_test(NAME plain COMMAND true)
quillet_add_test(NAME own COMMAND true TIMEOUT 10 20 30 LABELS slow long)
quillet_add_test(NAME under_wine COMMAND true BUILDS wine)
quillet_add_test(NAME natively COMMAND true BUILDS native sanitize)
quillet_add_test(NAME kept COMMAND true "" "two words" "$<1:evaluated>" ENVIRONMENT A=1 "B=two words"
                 SKIP_RETURN_CODE 77 RUN_SERIAL)
"""

# (the build's kind, what makes it that kind, QUILLET_TIMEOUT_SCALE, {test: its time-out} of the tests it has)
KINDS = [
    ("native", [], "", {"plain": 120, "own": 10, "natively": 120, "kept": 120}),
    ("sanitize", ["-DQUILLET_SANITIZE=ON"], "", {"plain": 300, "own": 20, "natively": 300, "kept": 300}),
    ("wine", ["-DCMAKE_CROSSCOMPILING_EMULATOR=wine"], "", {"plain": 600, "own": 30, "under_wine": 600, "kept": 600}),
    ("native, twice as long", [], "2", {"plain": 240, "own": 20, "natively": 240, "kept": 240}),
    # 10 s times 1.05 is 10.5: a fraction of a second rounds up.
    ("native, a twentieth longer", [], "1.05", {"plain": 126, "own": 11, "natively": 126, "kept": 126}),
]

# (the declaration, words of the error)
REFUSALS = [
    ("quillet_add_test(NAME spelt COMMAND true LABELS slwo)", 'quillet_add_test(spelt): no label is called "slwo"'),
    ("quillet_add_test(NAME spelt COMMAND true BUILDS windows)",
     'quillet_add_test(spelt): no build is of the kind "windows"'),
    ("quillet_add_test(NAME spelt COMMAND true TIMEOUT 120 300)",
     'quillet_add_test(spelt): TIMEOUT takes three whole seconds, for native sanitize wine; it has "120 300"'),
    ("quillet_add_test(NAME spelt COMMAND true TIMEOUT 0 300 600)", 'TIMEOUT takes three whole seconds'),
    ("quillet_add_test(NAME spelt COMMAND true TIMEOUT)", "quillet_add_test(spelt): TIMEOUT with nothing after it"),
    ("quillet_add_test(NAME spelt TIMOUT 1 2 3 COMMAND true)",
     'quillet_add_test(spelt): "TIMOUT 1 2 3" is no part of a declaration'),
    ("quillet_add_test(NAME spelt COMMAND true ENVIRONMENT A=1 LABEL slow)",
     'quillet_add_test(spelt): "LABEL" in its ENVIRONMENT is no NAME=value'),
    ("quillet_add_test(NAME spelt)", "quillet_add_test(spelt): a test needs a NAME and a COMMAND"),
    ("quillet_add_test(NAME spelt COMMAND true TIMOUT 1 2 3)",
     'quillet_add_test(spelt): "TIMOUT" in its COMMAND reads as a misspelt keyword'),
]


def configure(work, declarations, options=(), scale=""):
    """Configures a project of `declarations` in `work`; the completed run."""
    source, build = Path(work) / "source", Path(work) / "build"
    source.mkdir(exist_ok=True)
    (source / "CMakeLists.txt").write_text(
        "cmake_minimum_required(VERSION 3.25)\nproject(fixture NONE)\nenable_testing()\n"
        f"list(APPEND CMAKE_MODULE_PATH [==[{CMAKE_DIR}]==])\ninclude(test_declarations)\n{declarations}\n")
    shutil.rmtree(build, ignore_errors=True)
    env = dict(os.environ, QUILLET_TIMEOUT_SCALE=scale)
    return subprocess.run([CMAKE, "-S", source, "-B", build, *options], env=env, capture_output=True, text=True)


def registered(work):
    """{test: {property: value}, with the command under "command"} as CTest lists the fixture's tests."""
    listed = subprocess.run([CTEST, "--test-dir", Path(work) / "build", "--show-only=json-v1"], capture_output=True,
                            text=True, check=True).stdout
    return {test["name"]: {"command": test["command"][1:],
                           **{p["name"]: p["value"] for p in test.get("properties", [])}}
            for test in json.loads(listed)["tests"]}


@unittest.skipUnless(CMAKE and CTEST, "needs cmake")
class Declarations(unittest.TestCase):
    def test_each_kind_of_build_has_its_tests_with_their_time_outs(self):
        for kind, options, scale, timeouts in KINDS:
            with self.subTest(kind=kind), tempfile.TemporaryDirectory() as work:
                ran = configure(work, DECLARATIONS, options, scale)
                self.assertEqual(ran.returncode, 0, ran.stderr)
                tests = registered(work)
                self.assertEqual({name: test["TIMEOUT"] for name, test in tests.items()}, timeouts)
                self.assertEqual(tests["plain"]["ENVIRONMENT"], [f"QUILLET_TIMEOUT_SCALE={scale or 1}"])

    def test_a_declaration_keeps_its_command_environment_labels_skip_code_and_seriality(self):
        with tempfile.TemporaryDirectory() as work:
            ran = configure(work, DECLARATIONS)
            self.assertEqual(ran.returncode, 0, ran.stderr)
            tests = registered(work)
            self.assertEqual(tests["kept"]["command"], ["", "two words", "evaluated"])
            self.assertEqual(tests["kept"]["ENVIRONMENT"], ["A=1", "B=two words", "QUILLET_TIMEOUT_SCALE=1"])
            self.assertEqual(tests["kept"]["SKIP_RETURN_CODE"], 77)
            self.assertNotIn("LABELS", tests["kept"])
            self.assertNotIn("SKIP_RETURN_CODE", tests["plain"])
            self.assertTrue(tests["kept"]["RUN_SERIAL"])
            self.assertNotIn("RUN_SERIAL", tests["plain"])
            self.assertEqual(sorted(tests["own"]["LABELS"]), ["long", "slow"])

    def test_a_misspelt_declaration_stops_configure_naming_the_test(self):
        for declaration, words in REFUSALS:
            with self.subTest(declaration=declaration), tempfile.TemporaryDirectory() as work:
                ran = configure(work, declaration)
                self.assertNotEqual(ran.returncode, 0, ran.stdout)
                self.assertIn(words, " ".join(ran.stderr.split()))


if __name__ == "__main__":
    unittest.main()
