"""Reading C and C++ through clang's own parser (Debian's python3-clang-19, libclang 19): the same
compiler the fuzz build uses, whose C++20 concepts level libstdc++ 12's <expected> needs."""

import json
import re
import sys

from . import ROOT

try:
    from clang import cindex
except ImportError:  # a Python of its own on PATH: Debian's package is where Debian's Python looks
    sys.path.append("/usr/lib/python3/dist-packages")
    from clang import cindex


def windows_target():
    """The target triple of the Windows build's compiler (x86_64-w64-mingw32-g++-posix names it), or None."""
    database = ROOT / "build-windows" / "compile_commands.json"
    if not database.exists():
        return None
    compiler = json.loads(database.read_text())[0]["command"].split()[0].rsplit("/", 1)[-1]
    return compiler.split("-g++")[0].split("-gcc")[0] if "-" in compiler else None


def macros(includes, target):
    """The constants #defined by these headers, in the order they are defined there, as the target's
    compiler sees them: {header name: [macro names]}."""
    index = cindex.Index.create()
    text = "".join(f"#include <{name}>\n" for name in includes)
    unit = index.parse("defines.c", args=[f"--target={target}"] if target else [],
                       unsaved_files=[("defines.c", text)],
                       options=cindex.TranslationUnit.PARSE_DETAILED_PROCESSING_RECORD
                       | cindex.TranslationUnit.PARSE_SKIP_FUNCTION_BODIES)
    out = {name: [] for name in includes}
    for cursor in unit.cursor.get_children():
        if cursor.kind == cindex.CursorKind.MACRO_DEFINITION and cursor.location.file:
            header = cursor.location.file.name.rsplit("/", 1)[-1]
            if header in out and re.fullmatch(r"[A-Z][A-Z0-9]*_\w+", cursor.spelling):
                out[header].append(cursor.spelling)
    return out
