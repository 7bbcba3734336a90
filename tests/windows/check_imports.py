"""Checks that quillet.exe imports only DLLs that ship with Windows.

Usage: check_imports.py OBJDUMP QUILLET_EXE
"""
import re
import subprocess
import sys

ALLOWED = {"kernel32.dll", "ws2_32.dll", "msvcrt.dll", "shell32.dll", "advapi32.dll"}


def main():
    objdump, program = sys.argv[1], sys.argv[2]
    listing = subprocess.run([objdump, "-p", program], check=True, capture_output=True, text=True).stdout
    imported = {name.lower() for name in re.findall(r"DLL Name: (\S+)", listing)}
    print("imports:", ", ".join(sorted(imported)))
    unexpected = {name for name in imported if name not in ALLOWED and not name.startswith("api-ms-win-crt-")}
    if not imported or unexpected:
        print("unexpected imports:", ", ".join(sorted(unexpected)) or "none found at all")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
