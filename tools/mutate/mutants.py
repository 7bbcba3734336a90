"""A mutant, its key, its diff; every mutant of a file, from the operators."""

import dataclasses
import difflib

from . import calls, conditions, operators as first_operators, packaging
from .syntax import Analysis

# Every operator, in the order mutants of one place are tried.
ALL = first_operators.NAMES + calls.NAMES + conditions.NAMES + packaging.OPERATORS


@dataclasses.dataclass
class Mutant:
    path: str
    operator: str
    start: int
    end: int
    pieces: tuple  # the replacement: strings, or (start, end) spans of the original text
    line: int
    key: str = ""

    def replacement(self, text):
        return "".join(p if isinstance(p, str) else text[p[0]:p[1]] for p in self.pieces)

    def apply(self, text):
        return text[:self.start] + self.replacement(text) + text[self.end:]


def _normal(text):
    return " ".join(text.split())


def _first_line(text, start, end):
    newline = text.find("\n", start, end)
    return _normal(text[start:end if newline < 0 else newline])


def assign_keys(mutants, source, blank):
    """A key that survives edits elsewhere in the file: the file, the operator,
    the lines it touches before and after (comments left out, blanks
    collapsed), and which of several identical ones it is."""
    counts = {}
    for m in mutants:
        line_start = blank.rfind("\n", 0, m.start) + 1
        line_end = blank.find("\n", max(m.end - 1, m.start))
        line_end = len(blank) if line_end < 0 else line_end
        if m.operator == "swap":
            # Two whole statements: their first lines name them well enough.
            later, _, earlier = m.pieces
            change = f"{_first_line(blank, *earlier)} <-> {_first_line(blank, *later)}"
        else:
            before = _normal(blank[line_start:line_end])
            mutated = blank[line_start:m.start] + m.replacement(blank) + blank[m.end:line_end]
            change = f"{before} => {_normal(mutated) or '(nothing)'}"
        base = f"{m.path}: {m.operator}: {change}"
        n = counts.get(base, 0) + 1
        counts[base] = n
        m.key = base if n == 1 else f"{base} #{n}"


def unified_diff(mutant, source):
    mutated = mutant.apply(source)
    return "".join(difflib.unified_diff(source.splitlines(True), mutated.splitlines(True),
                                        "a/" + mutant.path, "b/" + mutant.path, n=1))


def generate(path, source, knowledge, operators=None):
    """Every mutant of one file, in the order of the source, each with its key;
    only those of `operators` when given. Mutants that make the same text are
    one, whichever operators are asked for, so a key means the same in every run."""
    if packaging.kind(path):
        found = [Mutant(path, operator, start, end, (replacement,), line, key) for operator, start, end,
                 replacement, line, key in packaging.mutants(path, source, knowledge.header_constants(source))]
        return [m for m in found if operators is None or m.operator in operators]
    analysis = Analysis(source)
    found = []

    def add(operator, start, end, pieces, line):
        found.append(Mutant(path, operator, start, end, tuple(pieces), line))

    for module in (first_operators, calls, conditions):
        module.mutants(analysis, source, knowledge, add)
    found.sort(key=lambda m: (m.start, m.end, m.operator))
    unique, seen = [], set()
    for m in found:
        content = m.apply(source)
        if content != source and content not in seen:
            seen.add(content)
            unique.append(m)
    assign_keys(unique, source, analysis.blank)
    return [m for m in unique if operators is None or m.operator in operators]
