"""The pure parts of tools/mutate: which mutants a piece of C++ (read through clang) or a
packaging source gives, their keys, the equivalents file, and what it reads from the builds."""
import pathlib
import sys
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tools"))
from mutate import build, cli, equivalents, knowledge, mutants, operators, packaging, parse, runner  # noqa: E402

# What the pieces of C++ below use, declared, so that clang reads them as the compiler does.
DECLARED = """\
#include <cstddef>
#include <string_view>
enum class Stream { standard_output, standard_error };
void write_text(Stream stream, std::string_view text);
void g();
void h();
void use(int value);
int size();
int count, out, c, i, length, x;
"""


def generate(source, operators=None):
    return mutants.generate("f.cpp", DECLARED + source, operators)


def changes(source):
    """(operator, the changed statement as it reads after the mutant) for each mutant;
    for a deletion, the statement deleted, for a swap, the two statements."""
    out = []
    for m in generate(source):
        change = m.key.split(": ", 3)[3]
        before, _, after = change.partition(" => ")
        out.append((m.operator, {"delete": before, "swap": change}.get(m.operator, after)))
    return out


class Generation(unittest.TestCase):
    def test_mutants_of_a_function(self):
        source = """\
#include <vector>
bool fits(const std::vector<int>& v, std::size_t limit) {
    if (v.size() < limit && !v.empty()) { // never "a == b" here
        return true;
    }
    write_text(Stream::standard_output, "v.size() > 1");
    count += 1;
    return static_cast<long>(v.size()) == 0x0F;
}
"""
        self.assertEqual(sorted(changes(source)), sorted([
            ("guard", "(nothing)"),
            ("swap", 'if(v.size() < limit && !v.empty()) <-> write_text(Stream::standard_output, "v.size() > 1");'),
            ("boundary", "if(v.size() <= limit && !v.empty())"),
            ("negate", "if(v.size() >= limit && !v.empty())"),
            ("logical", "if(v.size() < limit || !v.empty())"),
            ("not", "if(v.size() < limit && v.empty())"),
            ("delete", "return true;"),
            ("bool", "return false;"),
            ("delete", 'write_text(Stream::standard_output, "v.size() > 1");'),
            ("swap", 'write_text(Stream::standard_output, "v.size() > 1"); <-> count += 1;'),
            ("sibling", 'write_text(Stream::standard_error, "v.size() > 1");'),
            ("delete", "count += 1;"),
            ("constant", "count += 2;"),
            ("constant", "count += 0;"),
            ("return", "return true;"),
            ("return", "return false;"),
            ("negate", "return static_cast < long >(v.size()) != 0x0F;"),
            ("constant", "return static_cast < long >(v.size()) == 0x10;"),
            ("constant", "return static_cast < long >(v.size()) == 0x0E;"),
        ]))

    def test_what_is_left_alone(self):
        cases = {
            "comments, strings, characters, raw strings": (
                'void f() {\n    // if (a < b) return 1;\n    /* a == b */ write_text(Stream::standard_output, R"(x != 2)");\n}\n',
                [("delete", 'write_text(Stream::standard_output, R"(x != 2)");'),
                 ("sibling", 'write_text(Stream::standard_error, R"(x != 2)");')]),
            "preprocessor lines and what #if hides": (
                "#define LIMIT (1 < 2)\n#if 0\nvoid f() { g(a < 1); }\n#endif\n", []),
            "template brackets, and a reference that is no conjunction": (
                "#include <array>\n#include <optional>\n#include <vector>\n"
                "template <typename T, int N> std::optional<T> f(T&& t) {\n"
                "    std::vector<std::array<int, N>> v;\n    auto n = static_cast<long>(std::size(v));\n    return {};\n}\n",
                []),
            "the order of two assignments to different places, neither reading the other": (
                "void f() {\n    out += c;\n    i += length;\n}\n",
                [("delete", "out += c;"), ("delete", "i += length;")]),
            "the last return of a function, and the break that ends a switch": (
                "int f(Stream s) {\n    switch (s) {\n    case Stream::standard_output: g();\n    default: break;\n    }\n"
                "    return x;\n}\n",
                [("sibling", "case Stream::standard_error :"), ("delete", "g();")]),
            "a static_assert, which only the compiler runs": ("static_assert(1 < 2);\n", []),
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
        source = "void f() {\n    if (x) g();\n    h();\n}\n"
        mutant = [m for m in generate(source) if m.operator == "delete"][0]
        self.assertEqual(mutant.apply(DECLARED + source), DECLARED + "void f() {\n    if (x) {}\n    h();\n}\n")


class Keys(unittest.TestCase):
    SOURCE = "int f(int a) {\n    if (a > 2) {\n        return 1;\n    }\n    return a < 2;\n}\n"

    def test_neither_an_edit_elsewhere_nor_a_reformat_changes_the_keys(self):
        keys = [m.key for m in generate(self.SOURCE)]
        for edited in ("// a new first line\n\nint k();\n" + self.SOURCE.replace("{\n    if", "{ // checks\n    if"),
                       "int f(int a)\n{\n  if ( a>2 )\n  {\n    return 1;\n  }\n  return a<2;\n}\n"):
            with self.subTest(edited):
                self.assertEqual(keys, [m.key for m in generate(edited)])
        self.assertIn("f.cpp: boundary: f: if(a > 2) => if(a >= 2)", keys)

    def test_identical_statements_are_told_apart_by_their_order(self):
        source = "void f() {\n    use(1);\n    h();\n    use(1);\n}\n"
        keys = [m.key for m in generate(source) if m.operator == "constant"]
        self.assertEqual(keys, ["f.cpp: constant: f: use(1); => use(2);", "f.cpp: constant: f: use(1); => use(0);",
                                "f.cpp: constant: f: use(1); => use(2); #2", "f.cpp: constant: f: use(1); => use(0); #2"])


class ShiftedInteger(unittest.TestCase):
    def test_keeps_base_width_and_suffix(self):
        for text, up, down in [("0", "1", None), ("1u", "2u", "0u"), ("0x0F", "0x10", "0x0E"), ("0xff", "0x100", "0xfe"),
                               ("1'000", "1001", "999"), ("010", "011", "07"), ("2.5", None, None)]:
            with self.subTest(text):
                self.assertEqual((operators.shifted_integer(text, 1), operators.shifted_integer(text, -1)), (up, down))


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
        e = equivalents.Equivalents(self.TEXT)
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
                         [f"{equivalents.EQUIVALENTS}:6: src/a.cpp: delete: gone(); => (nothing) — no longer in the file"])


class NewOperators(unittest.TestCase):
    # A header, as clang reads it: what it declares is what the operators may put in place of a call.
    HEADER = """\
#include <string_view>
namespace quillet::os {
enum class Stream { standard_output, standard_error };
enum class StreamKind { terminal, console };
void write_text(Stream stream, std::string_view utf8);
void write_error(Stream stream, std::string_view text = {});
StreamKind stream_kind(Stream stream);
bool is_valid(std::string_view text);
bool is_valid(std::u16string_view text);
bool is_empty(std::string_view text);
template <typename Char> constexpr bool is_ascii_digit(Char c) { return c >= Char('0') && c <= Char('9'); }
template <typename Char> constexpr bool is_ascii_hex_digit(Char c) { return is_ascii_digit(c) || c == Char('a'); }
inline bool is_high_surrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
struct Writer {
    void write_line(Stream stream, std::string_view text);
    void write_word(Stream stream, std::string_view text);
};
}
"""

    def generate(self, source, operators):
        """The mutants of a function `f` placed after the header, in a header of its own."""
        used = "#include <algorithm>\nvoid h(int value);\nbool two(char a, char b);\nint find(std::string_view v, int n);\n"
        found = mutants.generate("src/os/f.h", self.HEADER + used + source, operators)
        return [m for m in found if m.key.split(": ")[2] == "f"]

    def test_what_the_headers_tell(self):
        known = knowledge.knowledge_of(parse.translation_unit("src/os/x.h", self.HEADER), "src/os/x.h")
        self.assertEqual({name: siblings for name, siblings in known.calls.items() if name not in knowledge.METHOD_SIBLINGS},
                         {"write_text": ["write_error"], "write_error": ["write_text"],
                          "is_ascii_digit": ["is_ascii_hex_digit"], "is_ascii_hex_digit": ["is_ascii_digit"]})
        self.assertEqual(known.predicates, {"is_ascii_digit": "'0'", "is_ascii_hex_digit": "'0'",
                                            "is_high_surrogate": "0xD800"})
        self.assertEqual(known.scoped, {"Stream": ["standard_output", "standard_error"],
                                        "StreamKind": ["terminal", "console"]})
        self.assertEqual(known.calls["front"], ["back"])

    def test_one_mutant_of_each_class(self):
        source = """\
namespace quillet {
inline void f(os::Stream target, std::string_view text, os::Stream each, char16_t unit, std::size_t length) {
    char last = 0;
    if (each == target) {
        last = text.front();
    }
    write_text(target, text.substr(0, length));
    if (!os::is_ascii_digit(text[0]) && os::is_high_surrogate(unit)) h(last);
}
}
"""
        new = {"call", "guard", "argument", "predicate"}
        found = [(m.operator, m.key.split(" => ", 1)[1]) for m in self.generate(source, new)]
        self.assertEqual(found, [
            ("guard", "(nothing)"),
            ("call", "last = text.back();"),
            ("call", "write_error(target, text.substr(0, length));"),
            ("argument", "write_text(os::Stream::standard_output, text.substr(0, length));"),
            ("argument", "write_text(os::Stream::standard_error, text.substr(0, length));"),
            ("argument", "write_text(target, text.substr(0, 1));"),
            ("guard", "(nothing)"),
            ("predicate", "if(text[0] != '0' && os::is_high_surrogate(unit))"),
            ("call", "if(!os::is_ascii_hex_digit(text[0]) && os::is_high_surrogate(unit))"),
            ("predicate", "if(!os::is_ascii_digit(text[0]) && unit == 0xD800)"),
        ])

    def test_where_the_new_operators_keep_off(self):
        cases = {
            "an if with an else, or one that declares what its body uses": (
                "void f(bool a, int* p) {\n    if (a) {\n        h(1);\n    } else {\n        h(2);\n    }\n"
                "    if (auto found = p) {\n        h(*found);\n    }\n}\n", {"guard"}),
            "a member function named like a free one, a free one named like a member": (
                "void f(quillet::os::Writer w, std::string_view v) {\n    w.write_line(quillet::os::Stream::standard_output, v);\n"
                "    find(v, 1);\n}\n", {"call"}),
            "a predicate of two arguments": ("void f(char a, char b) {\n    h(two(a, b));\n}\n", {"predicate"}),
            "a length where the type is deduced from it": (
                "void f(std::string_view a, std::size_t length) {\n    h(std::max(a.size(), length));\n}\n", {"argument"}),
        }
        for name, (source, operators) in cases.items():
            with self.subTest(name):
                self.assertEqual([m.key for m in self.generate(source, operators)], [])

    def test_only_the_operators_asked_for_with_the_keys_of_a_full_run(self):
        source = "void f() {\n    if (x < 1) {\n        g();\n    }\n}\n"
        every = {m.key for m in generate(source)}
        chosen = generate(source, operators={"guard", "negate"})
        self.assertEqual({m.operator for m in chosen}, {"guard", "negate"})
        self.assertLessEqual({m.key for m in chosen}, every)


class Build(unittest.TestCase):
    def test_which_build_judges_a_file(self):
        native = {"src/cli/parser.cpp", "src/cli/output.cpp", "src/os/windows_text.cpp", "src/os/console_posix.cpp",
                  "tests/unit/cli_parser_test.cpp"}
        windows = native - {"src/os/console_posix.cpp"} | {"src/os/console_win32.cpp", "tests/windows/attributes.cpp"}
        includes = {"src/os/console_win32.cpp": '#include "os/console.h"\n#include "os/windows_text.h"\n',
                    "tests/windows/attributes.cpp": '#include <windows.h>\n#include "cli/output.h"\n'}
        sources = build.Sources(native, windows, read=includes.get)
        for path, presets in [("src/cli/parser.cpp", ["native"]), ("src/os/console_win32.cpp", ["windows"]),
                              ("src/os/windows_text.cpp", ["native", "windows"]),
                              ("src/os/windows_text.h", ["native", "windows"]),
                              ("src/os/console_posix.cpp", ["native"]), ("src/cli/output.cpp", ["native", "windows"]),
                              ("src/os/console.h", ["native", "windows"]), ("src/cli/parser.h", ["native"])]:
            with self.subTest(path):
                self.assertEqual(sources.presets_for(path), presets)

    def test_stages_and_time_outs_from_ctest(self):
        listed = {"tests": [
            {"name": "unit", "properties": [{"name": "LABELS", "value": ["unit"]}, {"name": "TIMEOUT", "value": 60.0}]},
            {"name": "e2e_delivery", "properties": [{"name": "TIMEOUT", "value": 120.0}]},
            {"name": "e2e_load", "properties": [{"name": "LABELS", "value": ["slow", "long"]}]},
            {"name": "msi", "properties": [{"name": "LABELS", "value": ["slow", "windows"]}]},
            {"name": "e2e_faults", "properties": []}]}
        tests = build.tests_from_json(listed)
        self.assertEqual(runner.stages(tests), ([["unit"], ["e2e_delivery", "e2e_faults"], ["msi"]],
                                                {"unit": 60.0, "e2e_delivery": 120.0}))
        self.assertEqual(runner.stages(tests, exclude="^e2e_", with_long=True)[0], [["unit"], ["msi"]])
        # CTest's time-out, or five times the usual run (at least the floor) when that is less
        self.assertEqual([runner.test_timeout(limit, usual, 5.0, 30.0)
                          for limit, usual in [(60.0, 2.0), (60.0, 20.0), (None, 20.0), (None, None), (600.0, None)]],
                         [30.0, 60.0, 100.0, 300.0, 600.0])


    def test_a_source_is_named_by_the_modules_that_run_module_runs(self):
        """A module that run_module.py runs by its name names what its file names."""
        run_module = str(build.ROOT / "tests" / "e2e" / "run_module.py")
        tests = {"package_pages": build.Test((), None, ("python3", "-B", run_module, "test_pages")),
                 "e2e_delivery": build.Test((), None, ("python3", "-B", run_module, "test_delivery"))}
        self.assertEqual(build.tests_naming(tests, "packaging/README.md"), {"package_pages"})
        # and what the tests' modules it imports name: the MSI's script, which msi_scenario.py runs
        tests["msi"] = build.Test((), None, ("python3", "-B", run_module, "test_msi"))
        self.assertEqual(build.tests_naming(tests, "cmake/build_msi.cmake"), {"msi"})


class ChangedLines(unittest.TestCase):
    def test_the_lines_a_diff_touches(self):
        diff = ("diff --git a/src/a.cpp b/src/a.cpp\n--- a/src/a.cpp\n+++ b/src/a.cpp\n@@ -3 +3 @@\n-x\n+y\n"
                "@@ -10,0 +11,2 @@\n+p\n+q\n@@ -20,3 +22,0 @@\n-gone\n"
                "diff --git a/src/b.h b/src/b.h\ndeleted file mode 100644\n--- a/src/b.h\n+++ /dev/null\n@@ -1 +0,0 @@\n-z\n")
        self.assertEqual(cli.lines_of_diff(diff), {"src/a.cpp": {3, 11, 12}})
        source = "void f() {\n    use(1);\n    use(2);\n}\n"
        text, third = DECLARED + source, DECLARED.count("\n") + 3
        keys = [m.key.split(": ", 1)[1] for m in generate(source) if cli.touches(m, text, {third})]
        self.assertEqual(keys, ["swap: f: use(1); <-> use(2);", "delete: f: use(2); => (nothing)",
                                "constant: f: use(2); => use(3);", "constant: f: use(2); => use(1);"])
        self.assertEqual(len([m for m in generate(source) if cli.touches(m, text, None)]), len(generate(source)))


    def test_a_named_file_it_does_not_mutate_is_refused_in_one_line(self):
        # Read as C++, such a file had ended the run in a parser's traceback.
        args = cli.parse_arguments(["--whole", "--list", str(cli.ROOT / "cmake" / "test_declarations.cmake")])
        with self.assertRaisesRegex(SystemExit, "^mutate: cmake/test_declarations.cmake is none of the sources"):
            cli.chosen_files(args)


class TestOrder(unittest.TestCase):
    def test_the_tests_that_killed_this_files_mutants_go_first(self):
        results = {"a": {"outcome": "killed", "by": ["e2e_console"]},
                   "b": {"outcome": "killed", "by": ["e2e_console (timed out)"]},
                   "c": {"outcome": "killed", "by": ["e2e_delivery"]}, "d": {"outcome": "survived"}}
        kills = runner.kills_by_test(results)
        self.assertEqual(kills, {"e2e_console": 2, "e2e_delivery": 1})
        durations = {"e2e_console": 20.0, "e2e_delivery": 4.0, "e2e_faults": 1.0, "e2e_peer": 1.0}
        self.assertEqual(runner.test_order(["e2e_peer", "e2e_faults", "e2e_delivery", "e2e_console"], durations, kills),
                         ["e2e_console", "e2e_delivery", "e2e_faults", "e2e_peer"])
        self.assertEqual(runner.test_order(["e2e_console", "e2e_delivery"], durations, {}),
                         ["e2e_delivery", "e2e_console"])


        self.assertEqual(runner.test_order(["e2e_console", "e2e_delivery"], durations, {}, first={"e2e_console"}),
                         ["e2e_console", "e2e_delivery"])


class CacheKept(unittest.TestCase):
    def test_a_cmake_scripts_mutant_leaves_the_cache_as_it_found_it(self):
        import os
        import tempfile
        with tempfile.TemporaryDirectory() as folder:
            cache = pathlib.Path(folder) / "CMakeCache.txt"
            cache.write_text("CPACK_GENERATOR:STRING=ZIP\n")
            with runner.cache_kept(folder, keep=True):
                cache.write_text("CPACK_GENERATOR:STRING=ZIP\nCPACK_BINARY_NSIS:BOOL=ON\n")
            self.assertEqual(cache.read_text(), "CPACK_GENERATOR:STRING=ZIP\n")
            os.utime(cache, (0, 0))
            with runner.cache_kept(folder, keep=True):
                pass  # a cache the mutant did not change is left alone, so nothing configures again
            self.assertEqual(cache.stat().st_mtime, 0)
            with runner.cache_kept(folder, keep=False):
                cache.write_text("changed\n")
            self.assertEqual(cache.read_text(), "changed\n")


class Packaging(unittest.TestCase):
    """The operators for what ships, one language a row: a field changed, a switch flipped or an option
    dropped, a line of a table or a statement dropped; never a comment, a message or a docstring."""
    CASES = {
        'cmake/x.cmake': (
            ('set(CPACK_DEBIAN_PACKAGE_SECTION net)\nset(CPACK_STRIP_FILES TRUE)\n'
             'install(FILES README.md LICENSE\n        CHANGELOG.md DESTINATION .)\n'
             'execute_process(COMMAND gzip -9nf "${path}" RESULT_VARIABLE status)\n'
             'file(WRITE "${dir}/Environment.idt" "PathEntry\\t=-*PATH\\t[~];[INSTALLDIR]\\r\\n")\n'
             'if(NOT status EQUAL 0)\n  message(FATAL_ERROR "gzip failed: ${status}")\nendif()\n'),
            (), [
                'drop: set(CPACK_DEBIAN_PACKAGE_SECTION net: set(CPACK_DEBIAN_PACKAGE_SECTION net) => (nothing)',
                'field: set(CPACK_DEBIAN_PACKAGE_SECTION net: net => neu',
                'drop: set(CPACK_STRIP_FILES TRUE: set(CPACK_STRIP_FILES TRUE) => (nothing)',
                'flag: set(CPACK_STRIP_FILES TRUE: TRUE => FALSE',
                'drop: install(FILES README.md: install(FILES README.md LICENSE CHANGELOG.md DESTINATION .) => (nothing)',
                'field: install(FILES README.md: README.md => README.me',
                'field: install(FILES README.md: CHANGELOG.md => CHANGELOG.me',
                'drop: execute_process(COMMAND gzip: execute_process(COMMAND gzip -9nf "${path}" RESULT_VARIABLE status) => (nothing)',
                'field: execute_process(COMMAND gzip: -9nf => -9ng',
                'drop: file(WRITE "${dir}/Environment.idt": file(WRITE "${dir}/Environment.idt" "PathEntry\\t=-*PATH\\t[~];[INSTALLDIR]\\r\\n") => (nothing)',
                'field: file(WRITE "${dir}/Environment.idt": ${dir}/Environment.idt => ${dir}/Environment.idu',
                'field: file(WRITE "${dir}/Environment.idt": PathEntry\\t=-*PATH\\t[~];[INSTALLDIR]\\r\\n => PathEntrz\\t=-*PATH\\t[~];[INSTALLDIR]\\r\\n',
                'field: file(WRITE "${dir}/Environment.idt": PathEntry\\t=-*PATH\\t[~];[INSTALLDIR]\\r\\n => PathEntry\\t=-*PATI\\t[~];[INSTALLDIR]\\r\\n',
                'field: if(NOT status: 0 => 1',
            ]),
        'windows/x.rc.in': (
            ('#include <winver.h>\nFILETYPE VFT_APP\nBEGIN\n  BLOCK "040904B0"\n  BEGIN\n'
             '    VALUE "CompanyName", "@PUBLISHER@"\n  END\nEND\n'),
            ('VFT_UNKNOWN', 'VFT_APP', 'VFT_DLL'), [
                'field: FILETYPE: VFT_APP => VFT_UNKNOWN',
                'field: FILETYPE: VFT_APP => VFT_DLL',
                'drop: FILETYPE: FILETYPE VFT_APP => (nothing)',
                'field: BLOCK "040904B0": 040904B0 => 040904B1',
                'field: VALUE "CompanyName": CompanyName => CompanyNamf',
                'drop: VALUE "CompanyName": VALUE "CompanyName", "@PUBLISHER@" => (nothing)',
            ]),
        'windows/x.manifest.in': (
            ('<assembly>\n  <assemblyIdentity name="quillet" processorArchitecture="amd64"/>\n'
             '  <activeCodePage>UTF-8</activeCodePage>\n</assembly>\n'),
            (), [
                'field: assembly/assemblyIdentity@name: quillet => quilleu',
                'field: assembly/assemblyIdentity@processorArchitecture: amd64 => amd65',
                'drop: assembly/assemblyIdentity: <assemblyIdentity name="quillet" processorArchitecture="amd64"/> => (nothing)',
                'field: assembly/activeCodePage: UTF-8 => UTF-9',
                'drop: assembly/activeCodePage: <activeCodePage>UTF-8</activeCodePage> => (nothing)',
            ]),
        'packaging/x.wxs': (
            ('<Wix>\n  <!-- <File Id="old"/> -->\n  <Package InstallScope="perMachine" Compressed="yes"/>\n'
             '  <Property Id="ARPHELPLINK" Value="$(var.Homepage)"/>\n</Wix>\n'),
            (), [
                'field: Wix/Package@InstallScope: perMachine => perMachinf',
                'flag: Wix/Package@Compressed: yes => no',
                'drop: Wix/Package: <Package InstallScope="perMachine" Compressed="yes"/> => (nothing)',
                'field: Wix/Property@Id: ARPHELPLINK => ARPHELPLINL',
                'drop: Wix/Property: <Property Id="ARPHELPLINK" Value="$(var.Homepage)"/> => (nothing)',
            ]),
        'tools/release.sh': (
            ('umask 022\ncmake -S . -B "$work" -DCMAKE_BUILD_TYPE=Release >/dev/null\n'
             'cmake --install "$work" --strip --prefix "$stage"\nfail "not --strip"\n'),
            (), [
                'field: umask: 022 => 023',
                'field: cmake: -DCMAKE_BUILD_TYPE=Release => -DCMAKE_BUILD_TYPE=Releasf',
                'flag: cmake: --strip => (nothing)',
            ]),
        'tools/release_manifests.py': (
            ('"""The tool."""\nLICENSE = "MIT"\nTAGS = [\n    "syslog",\n    "udp",\n]\n\n\ndef f():\n'
             '    return "not a field"\n'),
            (), [
                'field: LICENSE: MIT => MIU',
                'drop: TAGS: "syslog", => (nothing)',
                'drop: TAGS: "udp", => (nothing)',
                'field: TAGS: syslog => sysloh',
                'field: TAGS: udp => udq',
            ]),
    }

    def test_the_mutants_of_each_language(self):
        for path, (source, constants, expected) in self.CASES.items():
            with self.subTest(path):
                found = packaging.mutants(path, source, constants)
                self.assertEqual([key.split(": ", 1)[1] for *_, key in found], expected)
                self.assertEqual({key.split(": ", 1)[0] for *_, key in found}, {path})

    def test_a_key_outlives_a_reformat(self):
        source, constants, _ = self.CASES["cmake/x.cmake"]
        reformatted = source.replace("(FILES README.md LICENSE\n        ", "(FILES\n  README.md LICENSE ")
        keys = [key for *_, key in packaging.mutants("cmake/x.cmake", source, constants) if "install(" not in key]
        self.assertEqual(keys, [key for *_, key in packaging.mutants("cmake/x.cmake", reformatted.replace(
            "set(CPACK_STRIP_FILES TRUE)", "set(CPACK_STRIP_FILES\n    TRUE)"), constants) if "install(" not in key])

    def test_the_mutant_applied(self):
        source = self.CASES["cmake/x.cmake"][0]
        mutant = next(m for m in mutants.generate("cmake/x.cmake", source) if "=-*PATI" in m.key)
        self.assertIn('"PathEntry\\t=-*PATI\\t[~];[INSTALLDIR]\\r\\n"', mutant.apply(source))
        self.assertEqual(packaging.kind("cmake/mingw-w64-x86_64.cmake"), None)


if __name__ == "__main__":
    unittest.main()
