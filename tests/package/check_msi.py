"""Installs, upgrades and removes the MSI under Wine, as an administrator would.

Everything happens in a private Wine prefix made for this run. The MSIs are
built with the same script as the msi target: the build's own, one of the same
version from other sources, and a newer version. Checked along the way: the
files in Program Files\\quillet, the system PATH (the old one plus our folder
once, and the old one again after removal), a new `cmd` that finds quillet
through PATH and sends a datagram to a loopback receiver, and the entry in
Apps & features.

Wine's installer leaves the separator of a PATH entry it removes behind (one
trailing ";" per removal, also during an upgrade); Windows removes both. The
PATH checks accept exactly that and nothing else.
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import msi_scenario  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    for name in ("cmake", "script", "settings", "wine"):
        parser.add_argument("--" + name, required=True)
    msi_scenario.run(parser.parse_args())


if __name__ == "__main__":
    main()
