"""The pure parts of tools/mutate.py: which mutants a piece of C++ gives, their
keys, and the equivalents file."""
import importlib.util
import pathlib
import sys
import unittest

TOOL = pathlib.Path(__file__).resolve().parents[2] / "tools" / "mutate.py"
spec = importlib.util.spec_from_file_location("mutate", TOOL)
mutate = importlib.util.module_from_spec(spec)
sys.modules["mutate"] = mutate
spec.loader.exec_module(mutate)

SIBLINGS = ({"Stream": ["standard_output", "standard_error"]}, {"STDOUT_FILENO": ["STDOUT_FILENO", "STDERR_FILENO"]})


def changes(source):
    """(operator, the changed line as it reads after the mutant) for each mutant;
    for a deletion, the line deleted, for a swap, the two statements."""
    out = []
    for m in mutate.generate("f.cpp", source, SIBLINGS):
        change = m.key.split(": ", 2)[2]
        before, _, after = change.partition(" => ")
        out.append((m.operator, {"delete": before, "swap": change}.get(m.operator, after)))
    return out


class Generation(unittest.TestCase):
    def test_mutants_of_a_function(self):
        source = """\
#include <vector>
bool fits(const std::vector<int>& v, int limit) {
    if (v.size() < limit && !v.empty()) { // never "a == b" here
        return true;
    }
    write_text(Stream::standard_output, "v.size() > 1");
    count += 1;
    return static_cast<long>(v.size()) == 0x0F;
}
"""
        self.assertEqual(sorted(changes(source)), sorted([
            ("boundary", "if (v.size() <= limit && !v.empty()) {"),
            ("negate", "if (v.size() >= limit && !v.empty()) {"),
            ("logical", "if (v.size() < limit || !v.empty()) {"),
            ("not", "if (v.size() < limit && v.empty()) {"),
            ("bool", "return false;"),
            ("delete", "return true;"),
            ("sibling", 'write_text(Stream::standard_error, "v.size() > 1");'),
            ("delete", 'write_text(Stream::standard_output, "v.size() > 1");'),
            ("swap", 'write_text(Stream::standard_output, "v.size() > 1"); <-> count += 1;'),
            ("constant", "count += 2;"),
            ("constant", "count += 0;"),
            ("delete", "count += 1;"),
            ("return", "return true;"),
            ("return", "return false;"),
            ("negate", "return static_cast<long>(v.size()) != 0x0F;"),
            ("constant", "return static_cast<long>(v.size()) == 0x10;"),
            ("constant", "return static_cast<long>(v.size()) == 0x0E;"),
            ("swap", "if (v.size() < limit && !v.empty()) { <-> write_text(Stream::standard_output, \"v.size() > 1\");"),
        ]))

    def test_what_is_left_alone(self):
        cases = {
            "comments, strings, characters, raw strings": (
                'void f() {\n    // if (a < b) return 1;\n    /* a == b */ g("a < 1", \'<\', R"(x != 2)");\n}\n',
                [("delete", 'g("a < 1", \'<\', R"(x != 2)");')]),
            "preprocessor lines and what #if hides": (
                "#define LIMIT (1 < 2)\n#if 0\nvoid f() { g(a < 1); }\n#endif\n", []),
            "template brackets": (
                "template <typename T> std::optional<T> f() {\n"
                "    std::vector<std::array<int, N>> v;\n    auto n = static_cast<long>(size(v));\n}\n", []),
            "the order of two assignments to different places, neither reading the other": (
                "void f() {\n    out += c;\n    i += length;\n}\n",
                [("delete", "out += c;"), ("delete", "i += length;")]),
            "the last return of a function, and the break that ends a switch": (
                "int f(int x) {\n    switch (x) {\n    case A: g();\n    default: break;\n    }\n    return x;\n}\n",
                [("delete", "case A: g();")]),
        }
        for name, (source, expected) in cases.items():
            with self.subTest(name):
                self.assertEqual(changes(source), expected)

    def test_no_mutant_that_cannot_compile(self):
        cases = {
            # a swap that would use a name before it is declared
            "dependent declaration": "void f() {\n    int n = size();\n    use(n);\n}\n",
            # a case label turned into another label of the same switch
            "duplicate case label": (
                "int f(Stream s) {\n    switch (s) {\n    case Stream::standard_output: return 1;\n"
                "    case Stream::standard_error: return 2;\n    }\n    return 0;\n}\n"),
        }
        for name, source in cases.items():
            with self.subTest(name):
                operators = [op for op, _ in changes(source)]
                self.assertNotIn("swap", operators)
                self.assertNotIn("sibling", operators)

    def test_a_braceless_body_keeps_its_statement_place(self):
        mutant = [m for m in mutate.generate("f.cpp", "void f() {\n    if (x) g();\n    h();\n}\n", SIBLINGS)
                  if m.operator == "delete"][0]
        self.assertEqual(mutant.apply("void f() {\n    if (x) g();\n    h();\n}\n"), "void f() {\n    if (x) {}\n    h();\n}\n")


class Keys(unittest.TestCase):
    def test_unrelated_edits_keep_the_keys(self):
        source = "int f(int a) {\n    if (a > 2) {\n        return 1;\n    }\n    return a < 2;\n}\n"
        edited = "// a new first line\n\nint g();\n" + source.replace("{\n    if", "{ // checks\n    if")
        keys = [m.key for m in mutate.generate("f.cpp", source, SIBLINGS)]
        self.assertEqual(keys, [m.key for m in mutate.generate("f.cpp", edited, SIBLINGS)])
        self.assertIn("f.cpp: boundary: if (a > 2) { => if (a >= 2) {", keys)

    def test_identical_lines_are_told_apart_by_their_order(self):
        source = "void f() {\n    g(1);\n    h();\n    g(1);\n}\n"
        keys = [m.key for m in mutate.generate("f.cpp", source, SIBLINGS) if m.operator == "constant"]
        self.assertEqual(keys, ["f.cpp: constant: g(1); => g(2);", "f.cpp: constant: g(1); => g(0);",
                                "f.cpp: constant: g(1); => g(2); #2", "f.cpp: constant: g(1); => g(0); #2"])


class ShiftedInteger(unittest.TestCase):
    def test_keeps_base_width_and_suffix(self):
        for text, up, down in [("0", "1", None), ("1u", "2u", "0u"), ("0x0F", "0x10", "0x0E"), ("0xff", "0x100", "0xfe"),
                               ("1'000", "1001", "999"), ("010", "011", "07"), ("2.5", None, None)]:
            with self.subTest(text):
                self.assertEqual((mutate.shifted_integer(text, 1), mutate.shifted_integer(text, -1)), (up, down))


class EquivalentsFile(unittest.TestCase):
    TEXT = """\
# comment
src/a.cpp: constant: g(1); => g(2); — the value is only ever compared with zero
src/a.cpp: swap: x(); <-> y(); — both only read
src/gen.cpp: * — generated tables
src/a.cpp: not: if (!b) { => if (b) {
src/a.cpp: delete: gone(); => (nothing) — no longer in the file
"""

    def test_matching(self):
        e = mutate.Equivalents(self.TEXT)
        cases = [
            ("src/a.cpp: constant: g(1); => g(2);", ("the value is only ever compared with zero", False)),
            ("src/a.cpp: constant: g(1); => g(2); #2", None),  # another site: not covered
            ("src/a.cpp: constant: g(1); => g(", None),  # a key is matched whole
            ("src/a.cpp: swap: x(); <-> y();", ("both only read", False)),
            ("src/gen.cpp: constant: {0x1, 0x2}, => {0x2, 0x2},", ("generated tables", True)),
            ("src/a.cpp: not: if (!b) { => if (b) {", None),  # an entry without a reason counts for nothing
        ]
        for key, expected in cases:
            with self.subTest(key):
                self.assertEqual(e.match(key), expected)
        self.assertEqual(e.problems, ["line 5: no reason after the key (key — reason)"])
        self.assertEqual(e.unused_for(["src/a.cpp"]),
                         [f"{mutate.EQUIVALENTS}:6: src/a.cpp: delete: gone(); => (nothing) — no longer in the file"])


class Presets(unittest.TestCase):
    def test_which_build_judges_a_file(self):
        for path, presets in [("src/cli/parser.cpp", ["native"]), ("src/os/console_win32.cpp", ["windows"]),
                              ("src/os/windows_text.cpp", ["native", "windows"]), ("src/os/console_posix.cpp", ["native"]),
                              ("src/cli/output.cpp", ["native", "windows"])]:
            with self.subTest(path):
                self.assertEqual(mutate.presets_for(path, None), presets)

    def test_the_tests_that_killed_this_files_mutants_go_first(self):
        results = {"a": {"outcome": "killed", "by": ["e2e_console"]},
                   "b": {"outcome": "killed", "by": ["e2e_console (timed out)"]},
                   "c": {"outcome": "killed", "by": ["e2e_delivery"]}, "d": {"outcome": "survived"}}
        kills = mutate.kills_by_test(results)
        self.assertEqual(kills, {"e2e_console": 2, "e2e_delivery": 1})
        durations = {"e2e_console": 20.0, "e2e_delivery": 4.0, "e2e_faults": 1.0, "e2e_peer": 1.0}
        self.assertEqual(mutate.test_order(["e2e_peer", "e2e_faults", "e2e_delivery", "e2e_console"], durations, kills),
                         ["e2e_console", "e2e_delivery", "e2e_faults", "e2e_peer"])
        self.assertEqual(mutate.test_order(["e2e_console", "e2e_delivery"], durations, {}),
                         ["e2e_delivery", "e2e_console"])


if __name__ == "__main__":
    unittest.main()
