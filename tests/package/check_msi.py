"""Installs, upgrades and removes the MSI under Wine, as an administrator would: the
scenario and what it checks are in msi_scenario.py."""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import msi_scenario  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    for name in ("cmake", "script", "settings", "wine", "product", "launch"):
        parser.add_argument("--" + name, required=True)
    msi_scenario.run(parser.parse_args())


if __name__ == "__main__":
    main()
