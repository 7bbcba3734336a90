"""The equivalents list: keys of mutants that change no behaviour, with the reason."""

from pathlib import Path

# Beside the tool, as a path from the top of the tree (which the keys are too).
EQUIVALENTS = Path("tools/mutate/equivalents.txt")
REASON_SEPARATOR = " — "

# ---------------------------------------------------------------------------
# The equivalents file


class Equivalents:
    """Lines of "<key> — <reason>"; '#' starts a comment line. A key ending in
    "*" is a pattern: it stands for every key that begins with the rest."""

    def __init__(self, text):
        self.exact = []  # (line, line number)
        self.patterns = []  # (prefix, reason, line number)
        self.problems = []
        self.used = set()
        for number, raw in enumerate(text.splitlines(), 1):
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            head, separator, reason = line.partition(REASON_SEPARATOR)
            if not separator or not line.rsplit(REASON_SEPARATOR, 1)[1].strip():
                self.problems.append(f"line {number}: no reason after the key (key — reason)")
            elif head.endswith("*"):
                self.patterns.append((head[:-1], reason.strip(), number))
            else:
                self.exact.append((line, number))

    def match(self, key):
        """(reason, whether a pattern gave it) for the mutant with this key, or None.
        The key is matched whole: the line must go on with " — " after it."""
        prefix = key + REASON_SEPARATOR
        for line, number in self.exact:
            if line.startswith(prefix):
                self.used.add(number)
                return line[len(prefix):].strip(), False
        for head, reason, number in self.patterns:
            if key.startswith(head):
                self.used.add(number)
                return reason, True
        return None

    def unused_for(self, paths):
        """Entries for these files that matched no mutant: stale after an edit."""
        return [f"{EQUIVALENTS}:{number}: {line}" for line, number in self.exact
                if number not in self.used and any(line.startswith(p + ": ") for p in paths)]
