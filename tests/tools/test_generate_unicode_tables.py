"""Checks that src/text/unicode_tables.cpp is exactly what its generator makes
from the Unicode Character Database it names: a table edited by hand, or one
range off by one, changes which characters the quoted form escapes.

Usage: test_generate_unicode_tables.py [UCD_DIR]   (default /usr/share/unicode, Debian's unicode-data)
Exits 77, which the test counts as skipped, when that database is missing or
is another version than the table's.
"""
import difflib
import re
import subprocess
import sys
from pathlib import Path

TOP = Path(__file__).resolve().parent.parent.parent
TABLE = TOP / "src" / "text" / "unicode_tables.cpp"
GENERATOR = TOP / "tools" / "generate_unicode_tables.py"
SKIPPED = 77


def main():
    ucd = Path(sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode")
    if not (ucd / "UnicodeData.txt").is_file():
        print(f"no Unicode Character Database under {ucd} (Debian package unicode-data)")
        return SKIPPED
    checked_in = TABLE.read_text(encoding="utf-8")
    generated = subprocess.run([sys.executable, "-B", str(GENERATOR), str(ucd)], check=True, capture_output=True,
                               text=True).stdout
    version = re.search(r'k_unicode_version\[\] = "([^"]+)"', checked_in).group(1)
    available = re.search(r'k_unicode_version\[\] = "([^"]+)"', generated).group(1)
    if version != available:
        print(f"the table is from Unicode {version}, {ucd} holds {available}")
        return SKIPPED
    if generated != checked_in:
        print(f"{TABLE.relative_to(TOP)} is not what {GENERATOR.relative_to(TOP)} makes from {ucd}:")
        sys.stdout.writelines(difflib.unified_diff(checked_in.splitlines(True), generated.splitlines(True),
                                                   "checked in", "generated", n=1))
        return 1
    print(f"{TABLE.relative_to(TOP)} is the generator's output for Unicode {version}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
