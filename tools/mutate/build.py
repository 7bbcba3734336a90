"""What the tool knows about the tree, read from the builds: the tests with their
labels and time-outs (from CTest), and which sources each build compiles (from
its compile_commands.json)."""

import collections
import json
import re
import subprocess
from pathlib import Path

from . import ROOT, log, packaging

BUILD_DIRS = {"native": "build", "windows": "build-windows"}
# The labels tests/CMakeLists.txt gives: run first, run last, left out unless asked, only in the Windows build.
FIRST, SLOW, LONG, WINDOWS = "unit", "slow", "long", "windows"
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


# A test as CTest lists it: its labels, its time-out in seconds (or None), its command line.
Test = collections.namedtuple("Test", "labels timeout command")


def tests_of(preset, env=None):
    """{test name: Test} of a configured preset."""
    listed = subprocess.run(["ctest", "--preset", preset, "--show-only=json-v1"], cwd=ROOT, env=env,
                            capture_output=True, text=True, check=True).stdout
    return tests_from_json(json.loads(listed))


def tests_from_json(data):
    out = {}
    for test in data.get("tests", []):
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        timeout = properties.get("TIMEOUT")
        out[test["name"]] = Test(tuple(properties.get("LABELS", ())), float(timeout) if timeout else None,
                                 tuple(test.get("command", ())))
    return out


def names(text, path):
    """Whether a build file or a test's script names a source: by its path, or a script by its name
    (a Python module by its stem, as it is imported)."""
    name = path.rsplit("/", 1)[-1]
    return str(ROOT / path) in text or path in text or re.search(
        rf"\b{re.escape(name.removesuffix('.py') if name.endswith('.py') else name)}\b", text) is not None


def test_modules(names):
    """The files of the tests' Python modules of these names (tests/FOLDER/NAME.py)."""
    return [module for name in names for module in sorted(ROOT.glob(f"tests/*/{name}.py"))]


def scripts(test):
    """The text of the files of the tree a test's command runs or reads: a script it names by its path,
    and a module tests/e2e/run_module.py runs by its name (tests/FOLDER/test_NAME.py) with the tests'
    modules it imports (msi_scenario.py, which test_msi.py runs, names the MSI's script)."""
    files = [Path(argument) for argument in test.command]
    if any(file.name == "run_module.py" for file in files):
        modules = test_modules(name for name in test.command[1:] if re.fullmatch(r"test_\w+", name))
        imported = {name for module in modules for name in
                    re.findall(r"^(?:from|import) (\w+)", module.read_text(encoding="utf-8"), flags=re.M)}
        files += modules + test_modules(sorted(imported))
    return [file.read_text(encoding="utf-8", errors="replace") for file in files
            if file.is_file() and file.is_relative_to(ROOT) and file.suffix in (".py", ".sh", ".cmake")]


def tests_naming(tests, path):
    """The tests whose command line or scripts name a source."""
    return {n for n, test in tests.items() if any(names(text, path) for text in (" ".join(test.command),
                                                                                 *scripts(test)))}


# What a configured build folder holds that names the files it reads: its rules (which list every
# file the configure step read), and what names the scripts run later, by CPack and by the tests.
CONFIGURE_FILES = ("build.ninja",)
LATER_FILES = ("CPackConfig.cmake", "msi_settings.cmake", "tests/CTestTestfile.cmake")


def reaches(preset, path):
    """Whether a configured preset's build reads a packaging source: its build folder names it, or a
    script run later includes it, or one of its tests' scripts names it."""
    folder = ROOT / BUILD_DIRS[preset]

    def text_of(files):
        return "".join((folder / name).read_text(errors="replace") for name in files if (folder / name).exists())

    if str(ROOT / path) in text_of(CONFIGURE_FILES + LATER_FILES):
        return True
    later = text_of(LATER_FILES)
    included = re.compile(rf"^\s*include\([^)]*\b{re.escape(path.rsplit('/', 1)[-1])}", re.M)
    return any(included.search((ROOT / other).read_text()) for other in packaging.sources()
               if str(ROOT / other) in later) or bool(tests_naming(tests_of(preset), path))


def compiled_sources(preset):
    """The files of the tree a configured preset compiles, relative to the top, or None."""
    database = ROOT / BUILD_DIRS[preset] / "compile_commands.json"
    if not database.exists():
        return None
    out = set()
    for entry in json.loads(database.read_text()):
        path = (Path(entry["directory"]) / entry["file"]).resolve()
        if path.is_relative_to(ROOT):
            out.add(path.relative_to(ROOT).as_posix())
    return out


class Sources:
    """Which build compiles a source, and which portable sources code only the
    Windows build compiles calls into (it includes their headers)."""

    def __init__(self, native, windows, read=None):
        read = read or (lambda path: (ROOT / path).read_text(encoding="utf-8", errors="replace"))
        self.native, self.windows = set(native), set(windows)
        self.windows_only = self.windows - self.native
        self.reached_from_windows = set()
        for unit in sorted(self.windows_only):
            self.reached_from_windows |= {"src/" + name for name in INCLUDE.findall(read(unit))}

    def presets_for(self, path):
        """The presets that judge a file, in the order they are tried: the Windows
        build alone for its own sources; the native build for the others, then,
        for a survivor, the Windows build too when its own code calls into them.
        A packaging source: the builds that read it, the native one first."""
        if packaging.kind(path):
            return [preset for preset in BUILD_DIRS if reaches(preset, path)] or list(BUILD_DIRS)
        if path in self.windows_only or _partner(path) in self.windows_only:
            return ["windows"]
        if path not in self.windows and not path.endswith(".h"):
            return ["native"]
        if path in self.reached_from_windows or _partner(path) in self.reached_from_windows:
            return ["native", "windows"]
        return ["native"]


def _partner(path):
    """The header of a source file, the source of a header."""
    stem, dot, suffix = path.rpartition(".")
    return f"{stem}.{'cpp' if suffix == 'h' else 'h'}" if dot else path


def configured_sources(preset):
    """The sources a preset compiles, configuring its build folder first when it has none."""
    sources = compiled_sources(preset)
    if sources is None:
        log(f"configuring the {preset} preset, for the list of sources it compiles")
        status = subprocess.run(["cmake", "--preset", preset], cwd=ROOT, stdout=subprocess.DEVNULL,
                                stderr=subprocess.STDOUT).returncode
        sources = compiled_sources(preset) if status == 0 else None
        if sources is None:
            raise SystemExit(f"mutate: cmake --preset {preset} gave no compile_commands.json")
    return sources
