"""Reading C and C++ through clang's own parser (Debian's python3-clang-19, libclang 19): the same
compiler the fuzz build uses, whose C++20 concepts level libstdc++ 12's <expected> needs. A source is
parsed with the flags its build compiles it with (compile_commands.json): a file only the Windows build
compiles for that build's target, with clang's own resource directory for its built-in headers."""

import functools
import json
import re
import shlex
import subprocess
import sys
from pathlib import Path

from . import ROOT

try:
    from clang import cindex
except ImportError:  # a Python of its own on PATH: Debian's package is where Debian's Python looks
    sys.path.append("/usr/lib/python3/dist-packages")
    from clang import cindex

Kind = cindex.CursorKind


@functools.cache
def _database(folder):
    path = ROOT / folder / "compile_commands.json"
    return {entry["file"]: entry["command"] for entry in json.loads(path.read_text())} if path.exists() else {}


@functools.cache
def _resource_dir():
    return subprocess.run(["clang-19", "-print-resource-dir"], capture_output=True, text=True).stdout.strip()


def _target(command):
    """The target triple a cross compiler's name carries (x86_64-w64-mingw32-g++-posix), or None."""
    compiler = shlex.split(command)[0].rsplit("/", 1)[-1]
    found = re.match(r"(\w+-\w+-\w+)-(?:g\+\+|gcc|c\+\+)", compiler)
    return found.group(1) if found else None


def windows_target():
    """The target of the Windows build's compiler, or None without that build."""
    commands = _database("build-windows")
    return _target(next(iter(commands.values()))) if commands else None


def flags(path):
    """The flags a build compiles a source with: its own entry, its partner's for a header (the native
    build's first), else those of any source of the native build."""
    stem = path.rsplit(".", 1)[0]
    for folder in ("build", "build-windows"):
        commands = _database(folder)
        for candidate in (path, stem + ".cpp"):
            command = commands.get(str(ROOT / candidate))
            if command:
                return _arguments(command)
    commands = _database("build") or _database("build-windows")
    return _arguments(next(iter(commands.values()))) if commands else ["-std=c++23", f"-I{ROOT / 'src'}"]


def _arguments(command):
    kept = [a for a in shlex.split(command)[1:] if a.startswith(("-I", "-D", "-std=", "-U"))]
    target = _target(command)
    return kept + ([f"--target={target}", "-resource-dir", _resource_dir()] if target else [])


def includer(path):
    """The source a build compiles that a header is read through: its partner, else one that includes it."""
    stem = path.rsplit(".", 1)[0]
    sources = [file for folder in ("build", "build-windows") for file in _database(folder)]
    if str(ROOT / (stem + ".cpp")) in sources:
        return stem + ".cpp"
    name = path.removeprefix("src/")
    for file in sources:
        if file.startswith(str(ROOT / "src")) and f'#include "{name}"' in Path(file).read_text(encoding="utf-8"):
            return file.removeprefix(str(ROOT) + "/")
    return None


def translation_unit(path, source):
    """The parsed source, its text as given, or SystemExit when clang cannot parse it. A header is
    parsed as the source that includes it sees it, or on its own when no source does."""
    through = includer(path) if path.endswith(".h") else None
    main = through or path
    arguments = flags(main) + ([] if through or not path.endswith(".h") else ["-x", "c++-header"])
    unit = cindex.Index.create().parse(str(ROOT / main), args=arguments, unsaved_files=[(str(ROOT / path), source)])
    errors = [d for d in unit.diagnostics if d.severity >= cindex.Diagnostic.Error]
    if errors:
        raise SystemExit(f"mutate: clang cannot parse {path}: {errors[0]}")
    return unit


def tokens(unit, path, length):
    """The tokens of one file of a translation unit, its text being `length` bytes long."""
    file = cindex.File.from_name(unit, str(ROOT / path))
    extent = cindex.SourceRange.from_locations(cindex.SourceLocation.from_offset(unit, file, 0),
                                               cindex.SourceLocation.from_offset(unit, file, length))
    return unit.get_tokens(extent=extent)


def macros(includes, target):
    """The constants #defined by these headers, in the order they are defined there, as the target's
    compiler sees them: {header name: [macro names]}."""
    text = "".join(f"#include <{name}>\n" for name in includes)
    unit = cindex.Index.create().parse("defines.c", args=[f"--target={target}"] if target else [],
                                       unsaved_files=[("defines.c", text)],
                                       options=cindex.TranslationUnit.PARSE_DETAILED_PROCESSING_RECORD
                                       | cindex.TranslationUnit.PARSE_SKIP_FUNCTION_BODIES)
    out = {name: [] for name in includes}
    for cursor in unit.cursor.get_children():
        if cursor.kind == Kind.MACRO_DEFINITION and cursor.location.file:
            header = cursor.location.file.name.rsplit("/", 1)[-1]
            if header in out and re.fullmatch(r"[A-Z][A-Z0-9]*_\w+", cursor.spelling):
                out[header].append(cursor.spelling)
    return out
