"""What the tool knows about the tree, read from the builds: the tests with their
labels and time-outs (from CTest), and which sources each build compiles (from
its compile_commands.json)."""

import json
import re
import subprocess
from pathlib import Path

from . import ROOT, log

BUILD_DIRS = {"native": "build", "windows": "build-windows"}
# The labels tests/CMakeLists.txt gives: run first, run last, left out unless asked, only in the Windows build.
FIRST, SLOW, LONG, WINDOWS = "unit", "slow", "long", "windows"
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def tests_of(preset, env=None):
    """{test name: (labels, CTest's time-out in seconds or None)} of a configured preset."""
    listed = subprocess.run(["ctest", "--preset", preset, "--show-only=json-v1"], cwd=ROOT, env=env,
                            capture_output=True, text=True, check=True).stdout
    return tests_from_json(json.loads(listed))


def tests_from_json(data):
    out = {}
    for test in data.get("tests", []):
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        timeout = properties.get("TIMEOUT")
        out[test["name"]] = (tuple(properties.get("LABELS", ())), float(timeout) if timeout else None)
    return out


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
        for a survivor, the Windows build too when its own code calls into them."""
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
