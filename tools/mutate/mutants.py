"""A mutant, its key, its diff; every mutant of a file, from the operators."""

import bisect
import dataclasses
import difflib
import re

from . import calls, conditions, operators as first_operators, packaging
from .knowledge import Knowledge, knowledge_of
from .parse import translation_unit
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


# C++ cut into tokens for a key: comments dropped, literals whole.
KEY_TOKEN = re.compile(r"//[^\n]*|/\*.*?\*/|(?:u8|u|U|L)?R\"([^(]*)\(.*?\)\1\"|(?:u8|u|U|L)?\"(?:\\.|[^\"\\])*\""
                       r"|(?:u8|u|U|L)?'(?:\\.|[^'\\])*'|\.?\d(?:[eEpP][+-]|[\w.'])*|\w+"
                       r"|->\*|\.\.\.|<=>|<<=|>>=|::|->|\+\+|--|<<|>>|<=|>=|==|!=|&&|\|\||[-+*/%&|^]=|\S", re.S)
TIGHT_AFTER = {"(", "[", ".", "->", "::", "!", "~", "++", "--"}
TIGHT_BEFORE = {")", "[", "]", ".", "->", "::", ",", ";", "++", "--"}


def canonical(text):
    """C++ text as its tokens, spaced by one rule, so that no reformat changes it."""
    out = []
    for match in KEY_TOKEN.finditer(text):
        word = match.group(0)
        if word.startswith(("//", "/*")):
            continue
        called = word == "(" and out and (out[-1][-1:].isalnum() or out[-1][-1:] in (")", "]", ">", "_"))
        if out and out[-1] not in TIGHT_AFTER and word not in TIGHT_BEFORE and not called:
            out.append(" ")
        out.append(word)
    return "".join(out)


def unit_of(analysis, index):
    """(start, end) of what a key shows of the place of the token at `index`: the smallest statement
    holding it (up to its body for an if, a loop or a block), in an initializer the braces holding it."""
    toks = analysis.tokens
    best = None
    for statement, _, _ in analysis.statements():
        last = statement.last
        if statement.kind in ("control", "block") and statement.children:
            last = statement.children[0].first - 1
        if statement.first <= index <= last and (best is None or last - statement.first < best[1] - best[0]):
            best = (statement.first, last)
    if best is None:
        opening = [k for k in range(index, -1, -1) if toks[k].text == "{" and analysis.partner.get(k, -1) >= index
                   and toks[k].zone == "init"]
        best = (opening[0], analysis.partner[opening[0]]) if opening else (index, index)
    return toks[best[0]].start, toks[best[1]].end


def assign_keys(mutants, source, analysis):
    """A key no reformat and no edit elsewhere changes: the file, the operator, the function (or the
    variable of an initializer), the tokens of the statement before and after, and which of several
    identical ones it is."""
    counts = {}
    starts = [t.start for t in analysis.tokens]
    for m in mutants:
        index = min(bisect.bisect_left(starts, m.start), len(starts) - 1)
        owner = analysis.owner(index)
        if m.operator == "swap":
            later, _, earlier = m.pieces
            change = f"{canonical(_head(analysis, source, *earlier))} <-> {canonical(_head(analysis, source, *later))}"
        else:
            a, b = unit_of(analysis, index)
            a, b = min(a, m.start), max(b, m.end)
            before = canonical(source[a:b])
            after = canonical(source[a:m.start] + m.replacement(source) + source[m.end:b])
            change = f"{before} => {after or '(nothing)'}"
        base = f"{m.path}: {m.operator}: {owner}: {change}"
        n = counts.get(base, 0) + 1
        counts[base] = n
        m.key = base if n == 1 else f"{base} #{n}"


def _head(analysis, source, start, end):
    """A statement of a swap as its key shows it: up to its body."""
    starts = [t.start for t in analysis.tokens]
    a, b = unit_of(analysis, bisect.bisect_left(starts, start))
    return source[a:min(b, end)]


def unified_diff(mutant, source):
    mutated = mutant.apply(source)
    return "".join(difflib.unified_diff(source.splitlines(True), mutated.splitlines(True),
                                        "a/" + mutant.path, "b/" + mutant.path, n=1))


def generate(path, source, operators=None):
    """Every mutant of one file, in the order of the source, each with its key;
    only those of `operators` when given. Mutants that make the same text are
    one, whichever operators are asked for, so a key means the same in every run."""
    if packaging.kind(path):
        found = [Mutant(path, operator, start, end, (replacement,), line, key) for operator, start, end,
                 replacement, line, key in packaging.mutants(path, source, Knowledge.header_constants(source))]
        return [m for m in found if operators is None or m.operator in operators]
    unit = translation_unit(path, source)
    analysis = Analysis(source, unit, path)
    knowledge = knowledge_of(unit, path)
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
    assign_keys(unique, source, analysis)
    return [m for m in unique if operators is None or m.operator in operators]
