"""python3 tools/mutate [FILES] [OPTIONS]: see the package's documentation, or --help."""

import sys
from pathlib import Path

if __package__ in (None, ""):
    # Run as a folder: make the package importable by its name.
    sys.path[0] = str(Path(__file__).resolve().parent.parent)
    from mutate.cli import main
else:
    from .cli import main

sys.exit(main())
