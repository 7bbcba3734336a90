#!/usr/bin/env python3
"""Mutation testing for quillet: single realistic faults put into the sources,
one at a time, to find the ones no test notices.

    python3 tools/mutate.py src/cli/parser.cpp src/syslog/priority.cpp
    python3 tools/mutate.py --changed --budget 30
    python3 tools/mutate.py --list src/cli/jaro.cpp

Each mutant is one small edit of one file (a flipped comparison, a boundary
moved, a constant off by one, a lost statement, two statements swapped, a
wrong return value, a sibling enumerator). For each: apply it, rebuild
incrementally, run the suites, put the file back. A mutant that some test
fails on is killed; one that every test passes is a survivor, printed with its
diff and its key. A survivor that changes no behaviour goes, with its key and
the reason, into tests/mutation-equivalents.txt, and is skipped from then on.

Which suites judge a file:
  src/os/*_win32.cpp     the Windows build, its tests under Wine (private prefix)
  src/os/windows_*       first natively (these helpers are built into both
                         programs and unit-tested in both); a survivor there
                         is tried again under Wine; so is src/cli/output.cpp,
                         whose console-attribute writer only Wine reaches
  anything else          the native build and its tests
Under Wine the load module is left out unless asked for: it takes a quarter of
an hour there.

Results are kept in build/mutate-state.json, keyed by the file's content and
the mutant's key, so a stopped run resumes and an edit of the file starts it
afresh. A survivor is tried again once anything else in the tree has changed
(a new test, most likely); a killed mutant stays killed until its file changes.
The tree is never left mutated: the original is journalled before each edit and
put back on every exit, and a run that finds a journal restores from it first.
"""

import argparse
import base64
import dataclasses
import difflib
import fcntl
import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
EQUIVALENTS = Path("tests/mutation-equivalents.txt")
REASON_SEPARATOR = " — "

# ---------------------------------------------------------------------------
# Lexing


@dataclasses.dataclass
class Token:
    kind: str  # id, num, str, chr, punct
    text: str
    start: int
    end: int
    line: int
    zone: str = ""  # "code" in a function body, "init" in an initializer at namespace or class scope
    template: bool = False  # an angle bracket of a template argument list


PUNCTUATORS = sorted(
    """>>= <<= <=> ->* ... :: -> ++ -- << >> <= >= == != && || += -= *= /= %= &= |= ^= .* ## 
    { } [ ] ( ) ; : ? . ~ ! + - * / % ^ & | = < > , #""".split(),
    key=len,
    reverse=True,
)
NUMBER = re.compile(r"\.?\d(?:[eEpP][+-]|'[0-9A-Za-z_]|[0-9A-Za-z_.])*")
IDENTIFIER = re.compile(r"[A-Za-z_]\w*")
RAW_STRING = re.compile(r'(?:u8|u|U|L)?R"([^()\\\s]{0,16})\(')
STRING = re.compile(r'(?:u8|u|U|L)?"')
CHARACTER = re.compile(r"(?:u8|u|U|L)?'")


def _quoted_end(source, position, quote):
    """The offset just past the literal whose opening quote is at `position`."""
    i = position + 1
    while i < len(source):
        c = source[i]
        if c == "\\":
            i += 2
            continue
        if c == quote or c == "\n":
            return i + 1
        i += 1
    return i


def tokenize(source):
    """The tokens of C++ source, and the text with comments and preprocessor
    lines blanked out (newlines kept, so offsets and lines stay the same).

    Comments, preprocessor lines (with their continuations) and everything
    inside #if ... #endif give no tokens: code there may not be built at all."""
    tokens = []
    blank = list(source)
    i, line, n = 0, 1, len(source)
    at_line_start = True
    conditional_depth = 0

    def blank_out(a, b):
        for k in range(a, b):
            if blank[k] != "\n":
                blank[k] = " "

    while i < n:
        c = source[i]
        if c == "\n":
            line += 1
            at_line_start = True
            i += 1
            continue
        if c in " \t\r\f\v":
            i += 1
            continue
        if source.startswith("\\\n", i):
            line += 1
            i += 2
            continue
        if source.startswith("//", i):
            j = source.find("\n", i)
            j = n if j < 0 else j
            blank_out(i, j)
            i = j
            continue
        if source.startswith("/*", i):
            j = source.find("*/", i + 2)
            j = n if j < 0 else j + 2
            blank_out(i, j)
            line += source.count("\n", i, j)
            i = j
            continue
        if at_line_start and c == "#":
            j = i
            while j < n and source[j] != "\n":
                if source.startswith("\\\n", j):
                    j += 2
                    line += 1
                    continue
                if source.startswith("/*", j):
                    k = source.find("*/", j + 2)
                    k = n if k < 0 else k + 2
                    line += source.count("\n", j, k)
                    j = k
                    continue
                j += 1
            directive = re.match(r"#\s*(\w+)", source[i:j])
            word = directive.group(1) if directive else ""
            if word in ("if", "ifdef", "ifndef"):
                conditional_depth += 1
            elif word == "endif":
                conditional_depth = max(0, conditional_depth - 1)
            blank_out(i, j)
            i = j
            continue
        at_line_start = False
        start = i
        m = RAW_STRING.match(source, i)
        if m:
            close = source.find(")" + m.group(1) + '"', m.end())
            i = n if close < 0 else close + len(m.group(1)) + 2
            kind = "str"
        elif STRING.match(source, i):
            i = _quoted_end(source, STRING.match(source, i).end() - 1, '"')
            kind = "str"
        elif CHARACTER.match(source, i):
            i = _quoted_end(source, CHARACTER.match(source, i).end() - 1, "'")
            kind = "chr"
        elif NUMBER.match(source, i):
            i = NUMBER.match(source, i).end()
            kind = "num"
        elif IDENTIFIER.match(source, i):
            i = IDENTIFIER.match(source, i).end()
            kind = "id"
        else:
            for p in PUNCTUATORS:
                if source.startswith(p, i):
                    i += len(p)
                    break
            else:
                i += 1
            kind = "punct"
        if conditional_depth == 0:
            tokens.append(Token(kind, source[start:i], start, i, line))
        else:
            blank_out(start, i)
        line += source.count("\n", start, i)
    return tokens, "".join(blank)


# ---------------------------------------------------------------------------
# Structure: template brackets, function bodies, statements

TYPE_KEYWORDS = {
    "auto", "bool", "char", "char8_t", "char16_t", "char32_t", "wchar_t", "double", "float", "int", "long",
    "short", "signed", "unsigned", "void",
}
DECLARATION_KEYWORDS = TYPE_KEYWORDS | {
    "const", "constexpr", "constinit", "static", "thread_local", "volatile", "struct", "class", "enum", "union",
    "using", "typedef", "typename", "template", "inline", "extern", "alignas", "register", "namespace",
}
CONTROL = {"if", "for", "while", "switch", "do", "try", "else", "case", "default", "return", "break", "continue",
           "goto", "catch"}
FUNCTION_SUFFIXES = {"const", "noexcept", "override", "final", "mutable", "volatile", "&", "&&"}


def match_brackets(tokens):
    """For each (, [ and { the index of its partner, and the other way round."""
    partner = {}
    stack = []
    pairs = {")": "(", "]": "[", "}": "{"}
    for i, t in enumerate(tokens):
        if t.kind != "punct":
            continue
        if t.text in "([{":
            stack.append(i)
        elif t.text in pairs:
            while stack and tokens[stack[-1]].text != pairs[t.text]:
                stack.pop()
            if stack:
                j = stack.pop()
                partner[i], partner[j] = j, i
    return partner


def mark_templates(tokens, partner):
    """Marks the angle brackets that delimit template arguments, by the usual
    guess: a '<' after a name whose '>' comes before anything that ends an
    expression."""
    stoppers = {";", "{", "}", "&&", "||", "?", "=", ">=", ">>=", "<=", "<<", "<<=", ")", "]"}
    for i, t in enumerate(tokens):
        if t.text != "<" or t.kind != "punct" or i == 0:
            continue
        previous = tokens[i - 1]
        if previous.kind != "id" or previous.text == "operator":
            continue
        depth, j, closers = 1, i + 1, []
        while j < len(tokens):
            u = tokens[j]
            if u.kind == "punct":
                if u.text in "([" and j in partner:
                    j = partner[j] + 1
                    continue
                if u.text == "<" and tokens[j - 1].kind == "id":
                    depth += 1
                elif u.text in (">", ">>"):
                    closers.append(j)
                    depth -= len(u.text)
                    if depth <= 0:
                        t.template = True
                        tokens[j].template = True
                        break
                elif u.text in stoppers:
                    break
            j += 1


@dataclasses.dataclass
class Statement:
    kind: str  # simple: expr, decl, return, break, continue, other; compound: block, control; label, empty
    first: int  # token indexes, inclusive
    last: int
    nested: bool  # inside a block or control statement of the function, not at its top level
    braceless: bool = False  # the whole body of an if, else, for or while, without braces
    children: list = dataclasses.field(default_factory=list)  # for blocks: the statements in it
    names: tuple = ()  # for declarations: the names declared
    role: str = ""  # for the body of a loop or a switch: "for", "while", "do" or "switch"


@dataclasses.dataclass
class Function:
    open: int  # index of the body's {
    close: int
    returns: str  # the return type as written, "" for constructors and lambdas
    body: Statement = None


class Analysis:
    """Where in a file mutants may go: zones of tokens, function bodies and their statements."""

    def __init__(self, source):
        self.source = source
        self.tokens, self.blank = tokenize(source)
        self.partner = match_brackets(self.tokens)
        mark_templates(self.tokens, self.partner)
        self.functions = []
        self.switch_labels = {}  # index of a switch body's { -> list of its case labels (first, last)
        self._scope(0, len(self.tokens))
        for f in self.functions:
            self._mark(f.open + 1, f.close, "code")
            f.body = self._block(f.open, nested=False)

    # Namespace and class scope: finds function bodies and initializers.
    def _scope(self, begin, end):
        toks = self.tokens
        head = begin
        i = begin
        while i < end:
            t = toks[i]
            if t.kind == "punct" and t.text == ";":
                self._initializer(head, i)
                head = i + 1
            elif t.kind == "punct" and t.text == "{":
                close = self.partner.get(i, end - 1)
                kind = self._brace_kind(head, i)
                if kind == "scope":
                    self._scope(i + 1, close)
                    head = close + 1
                elif kind == "function":
                    self.functions.append(Function(i, close, self._return_type(head, i)))
                    head = close + 1
                elif kind == "skip":
                    pass  # an enum body: nothing in it to mutate
                else:
                    self._mark(i, close + 1, "init")
                i = close
            elif t.kind == "punct" and t.text == "}":
                head = i + 1
            elif t.kind == "id" and t.text in ("public", "private", "protected") and i + 1 < end \
                    and toks[i + 1].text == ":":
                i += 1
                head = i + 1
            i += 1

    def _words(self, head, brace):
        return [t.text for t in self.tokens[head:brace]]

    def _brace_kind(self, head, brace):
        words = self._words(head, brace)
        if not words:
            return "init"
        if words[0] == "namespace" or words[:2] == ["extern", '"C"']:
            return "scope"
        depth_zero = []
        depth = 0
        for w in words:
            if w in "([":
                depth += 1
            elif w in ")]":
                depth -= 1
            elif depth == 0:
                depth_zero.append(w)
        if "=" in depth_zero:
            return "init"
        if "enum" in depth_zero:
            return "skip"
        if any(w in ("class", "struct", "union") for w in depth_zero) and "(" not in words:
            return "scope"
        if "(" in words:
            k = len(words) - 1
            while k >= 0 and words[k] in FUNCTION_SUFFIXES:
                k -= 1
            if "->" in words[:k + 1] or (k >= 0 and words[k] == ")"):
                return "function"
            # A constructor's member initializers: "Type(...) : member_(value) {".
            if ":" in depth_zero and ")" in words:
                return "function"
        return "init"

    def _return_type(self, head, brace):
        toks = self.tokens[head:brace]
        for k, t in enumerate(toks):
            if t.text == "(" and k > 0 and toks[k - 1].kind == "id":
                name_start = k - 1
                while name_start >= 2 and toks[name_start - 1].text == "::" and toks[name_start - 2].kind == "id":
                    name_start -= 2
                words = [u.text for u in toks[:name_start]
                         if u.text not in ("static", "inline", "constexpr", "explicit", "virtual", "friend")]
                if words[:1] == ["template"]:
                    depth = 0
                    for m, w in enumerate(words):
                        if w == "<":
                            depth += 1
                        elif w == ">":
                            depth -= 1
                            if depth == 0:
                                words = words[m + 1:]
                                break
                return " ".join(words)
        return ""

    def _initializer(self, head, semicolon):
        """At namespace or class scope, what follows '=' up to the ';' is an initializer."""
        toks = self.tokens
        if head < semicolon and toks[head].text in ("static_assert", "using", "typedef", "template", "enum"):
            return
        depth = 0
        for k in range(head, semicolon):
            w = toks[k].text
            if w in "([":
                depth += 1
            elif w in ")]":
                depth -= 1
            elif w == "=" and depth == 0 and toks[k].kind == "punct" and toks[k - 1].text != "operator":
                if k + 1 < semicolon and toks[k + 1].text in ("delete", "default"):
                    return
                self._mark(k + 1, semicolon, "init", keep=True)
                return

    def _mark(self, begin, end, zone, keep=False):
        for t in self.tokens[begin:end]:
            if not (keep and t.zone):
                t.zone = zone

    # Function bodies: statements.
    def _block(self, open_index, nested):
        close = self.partner[open_index]
        block = Statement("block", open_index, close, nested)
        i = open_index + 1
        while i < close:
            statement = self._statement(i, close, nested=True)
            block.children.append(statement)
            i = statement.last + 1
        if not nested:
            for child in block.children:
                child.nested = False
        return block

    def _paren_after(self, i):
        """The index of the ')' closing the '(' at or after token i."""
        while self.tokens[i].text != "(":
            i += 1
        return self.partner[i]

    def _statement(self, i, limit, nested, braceless=False):
        toks = self.tokens
        t = toks[i]
        w = t.text
        if w == "{" and t.kind == "punct":
            block = self._block(i, nested=True)
            return block
        if w == ";":
            return Statement("empty", i, i, nested, braceless)
        if t.kind == "id" and w in ("if", "for", "while", "switch"):
            header_close = self._paren_after(i + 1)
            body = self._statement(header_close + 1, limit, nested=True, braceless=True)
            body.role = w if w != "if" else ""
            statement = Statement("control", i, body.last, nested, braceless, children=[body])
            if w == "switch" and toks[header_close + 1].text == "{":
                self.switch_labels[header_close + 1] = [
                    (c.first, c.last) for c in body.children if c.kind == "label"]
            if w == "if" and body.last + 1 < limit and toks[body.last + 1].text == "else":
                other = self._statement(body.last + 2, limit, nested=True, braceless=True)
                statement.children.append(other)
                statement.last = other.last
            return statement
        if t.kind == "id" and w == "do":
            body = self._statement(i + 1, limit, nested=True, braceless=True)
            body.role = "do"
            end = self._paren_after(body.last + 1) + 1  # "while (...)", then the ';'
            return Statement("control", i, end, nested, braceless, children=[body])
        if t.kind == "id" and w == "try":
            body = self._block(i + 1, nested=True)
            statement = Statement("control", i, body.last, nested, braceless, children=[body])
            while statement.last + 1 < limit and toks[statement.last + 1].text == "catch":
                handler_open = self._paren_after(statement.last + 2) + 1
                handler = self._block(handler_open, nested=True)
                statement.children.append(handler)
                statement.last = handler.last
            return statement
        if t.kind == "id" and w in ("case", "default"):
            j = i + 1
            while j < limit and not (toks[j].text == ":" and toks[j].kind == "punct"):
                j += 1
            return Statement("label", i, j, nested, braceless)
        # A simple statement: up to the ';' outside any bracket.
        j = i
        while j < limit and toks[j].text != ";":
            if toks[j].text in "([{" and toks[j].kind == "punct" and j in self.partner:
                j = self.partner[j]
            j += 1
        kind, names = self._classify(i, j)
        return Statement(kind, i, min(j, limit - 1), nested, braceless, names=names)

    def _classify(self, first, semicolon):
        toks = self.tokens[first:semicolon]
        if not toks:
            return "empty", ()
        w = toks[0].text
        if w in ("return", "co_return"):
            return "return", ()
        if w in ("break", "continue"):
            return w, ()
        if w in ("static_assert", "goto", "asm", "throw"):
            return "other", ()
        if w in DECLARATION_KEYWORDS:
            return "decl", self._declared_names(toks)
        # A type name, then a name: "std::string out;", "HANDLE handle = ...".
        k = 0
        if toks[k].text == "::":
            k += 1
        while k < len(toks) and toks[k].kind == "id":
            k += 1
            if k < len(toks) and toks[k].text == "<" and toks[k].template:
                depth = 0
                while k < len(toks):
                    if toks[k].template:
                        depth += 1 if toks[k].text == "<" else -len(toks[k].text)
                    k += 1
                    if depth <= 0:
                        break
            if k < len(toks) and toks[k].text == "::":
                k += 1
                continue
            break
        while k < len(toks) and toks[k].text in ("*", "&", "const"):
            k += 1
        if k > 0 and k < len(toks) and toks[k].kind == "id" and toks[k - 1].kind in ("id", "punct") \
                and toks[k - 1].text not in (".", "->"):
            return "decl", self._declared_names(toks)
        return "expr", ()

    @staticmethod
    def _declared_names(toks):
        names = []
        depth = 0
        for k, t in enumerate(toks):
            if t.text in "([{":
                depth += 1
            elif t.text in ")]}":
                depth -= 1
            elif depth == 0 and t.kind == "id" and k + 1 < len(toks) and toks[k + 1].text in ("=", "{", "(", ",", "["):
                names.append(t.text)
            elif depth == 0 and t.kind == "id" and k + 1 == len(toks):
                names.append(t.text)
        return tuple(names)

    def statements(self):
        """Every statement of every function body, with its function and its block."""
        out = []

        def walk(statement, function, block):
            out.append((statement, function, block))
            for child in statement.children:
                walk(child, function, statement if statement.kind == "block" else block)

        for f in self.functions:
            for child in f.body.children:
                walk(child, f, f.body)
        return out


# ---------------------------------------------------------------------------
# Enumerators and their siblings

# Constants of the system headers that are each other's siblings.
SYSTEM_SIBLINGS = [
    ["STDOUT_FILENO", "STDERR_FILENO"],
    ["STD_OUTPUT_HANDLE", "STD_ERROR_HANDLE"],
    ["stdout", "stderr"],
    ["SOCK_DGRAM", "SOCK_STREAM"],
    ["AF_INET", "AF_INET6"],
]


def enums_of(source):
    """(name, scoped, enumerators) for each enum declared in the source."""
    tokens, _ = tokenize(source)
    out = []
    for i, t in enumerate(tokens):
        if t.text != "enum" or t.kind != "id":
            continue
        j = i + 1
        scoped = j < len(tokens) and tokens[j].text in ("class", "struct")
        if scoped:
            j += 1
        name = tokens[j].text if j < len(tokens) and tokens[j].kind == "id" else ""
        while j < len(tokens) and tokens[j].text not in ("{", ";"):
            j += 1
        if j >= len(tokens) or tokens[j].text != "{":
            continue
        members, depth, expect_name = [], 0, True
        j += 1
        while j < len(tokens) and not (depth == 0 and tokens[j].text == "}"):
            u = tokens[j]
            if u.text in "([{":
                depth += 1
            elif u.text in ")]}":
                depth -= 1
            elif depth == 0 and u.text == ",":
                expect_name = True
            elif expect_name and u.kind == "id":
                members.append(u.text)
                expect_name = False
            j += 1
        # A closing "count" enumerator names how many there are, not one of them.
        if len(members) > 2 and "count" in members[-1]:
            members = members[:-1]
        if name and len(members) > 1:
            out.append((name, scoped, members))
    return out


def sibling_table(root):
    """From the enums declared anywhere under src/: scoped enum name -> members,
    and unscoped enumerator -> its enum's members."""
    scoped, unscoped = {}, {}
    for path in sorted((root / "src").rglob("*")):
        if path.suffix not in (".h", ".cpp") or path.name == "unicode_tables.cpp":
            continue
        for name, is_scoped, members in enums_of(path.read_text(encoding="utf-8", errors="replace")):
            if is_scoped:
                scoped[name] = members
            else:
                for m in members:
                    unscoped[m] = members
    for group in SYSTEM_SIBLINGS:
        for m in group:
            unscoped[m] = group
    return scoped, unscoped


def neighbours(members, member):
    """The enumerators declared just before and after `member` (all of them for three or fewer)."""
    k = members.index(member)
    if len(members) <= 3:
        return [m for m in members if m != member]
    out = []
    for m in (members[k - 1], members[(k + 1) % len(members)]):
        if m != member and m not in out:
            out.append(m)
    return out


# ---------------------------------------------------------------------------
# Mutants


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


ASSIGNMENTS = {"=", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>="}
NEGATION = {"==": "!=", "!=": "==", "<": ">=", ">=": "<", ">": "<=", "<=": ">"}
BOUNDARY = {"<": "<=", "<=": "<", ">": ">=", ">=": ">"}
INTEGER = re.compile(r"^(0[xX][0-9a-fA-F']+|0[bB][01']+|0[0-7']*|[1-9][0-9']*)([uUlLzZ]*)$")
FLOAT = re.compile(r"^(\d[\d']*\.\d*|\.\d+|\d[\d']*[eE][+-]?\d+)([eE][+-]?\d+)?[fFlL]?$")


def shifted_integer(text, delta):
    m = INTEGER.match(text)
    if not m:
        return None
    digits, suffix = m.group(1).replace("'", ""), m.group(2)
    if digits[:2] in ("0x", "0X"):
        value = int(digits[2:], 16) + delta
        if value < 0:
            return None
        body = format(value, "X" if any(c in "ABCDEF" for c in digits[2:]) else "x")
        return digits[:2] + body.rjust(len(digits) - 2, "0") + suffix
    if digits[:2] in ("0b", "0B"):
        value = int(digits[2:], 2) + delta
        return None if value < 0 else digits[:2] + format(value, "b").rjust(len(digits) - 2, "0") + suffix
    if len(digits) > 1 and digits[0] == "0":
        value = int(digits, 8) + delta
        return None if value < 0 else "0" + format(value, "o") + suffix
    value = int(digits) + delta
    return None if value < 0 else str(value) + suffix


def _line_extent(text, start, end):
    """Widens a span to whole lines when nothing but blanks shares them."""
    line_start = text.rfind("\n", 0, start) + 1
    line_end = text.find("\n", end)
    line_end = len(text) if line_end < 0 else line_end
    if text[line_start:start].strip() == "" and text[end:line_end].strip() == "":
        return line_start, min(line_end + 1, len(text))
    return start, end


def generate(path, source, siblings):
    """Every mutant of one file, in the order of the source, each with its key."""
    a = Analysis(source)
    toks = a.tokens
    scoped, unscoped = siblings
    mutants = []

    def add(operator, start, end, pieces, line):
        mutants.append(Mutant(path, operator, start, end, tuple(pieces), line))

    case_label_of = {}
    for brace, labels in a.switch_labels.items():
        for first, last in labels:
            for k in range(first, last + 1):
                case_label_of[k] = (brace, first, last)

    def duplicates_case(k, replacement):
        """A case label changed into another label of the same switch would not compile."""
        if k not in case_label_of:
            return False
        brace, first, last = case_label_of[k]
        changed = " ".join(replacement if m == k else toks[m].text for m in range(first + 1, last))
        return any(" ".join(toks[m].text for m in range(f + 1, l)) == changed
                   for f, l in a.switch_labels[brace] if f != first)

    for k, t in enumerate(toks):
        if not t.zone:
            continue
        previous = toks[k - 1] if k else None
        after = toks[k + 1] if k + 1 < len(toks) else None
        if t.kind == "punct":
            if t.text in NEGATION and not t.template and not (previous and previous.text == "operator"):
                add("negate", t.start, t.end, [NEGATION[t.text]], t.line)
                if t.text in BOUNDARY:
                    add("boundary", t.start, t.end, [BOUNDARY[t.text]], t.line)
            elif t.text in ("&&", "||"):
                if t.text == "&&" and previous and (previous.text in TYPE_KEYWORDS | {"const"} or previous.template):
                    continue  # a reference, not a conjunction
                add("logical", t.start, t.end, ["||" if t.text == "&&" else "&&"], t.line)
            elif t.text == "!":
                add("not", t.start, t.end, [], t.line)
        elif t.kind == "num":
            for delta in (1, -1):
                shifted = shifted_integer(t.text, delta)
                if shifted is not None and not duplicates_case(k, shifted):
                    add("constant", t.start, t.end, [shifted], t.line)
        elif t.kind == "id":
            if t.text in ("true", "false"):
                add("bool", t.start, t.end, ["false" if t.text == "true" else "true"], t.line)
                continue
            members = None
            if previous and previous.text == "::" and k >= 2 and toks[k - 2].text in scoped \
                    and t.text in scoped[toks[k - 2].text]:
                members = scoped[toks[k - 2].text]
            elif t.text in unscoped and not (previous and previous.text in (".", "->", "::")):
                members = unscoped[t.text]
            if members:
                for sibling in neighbours(members, t.text):
                    if not duplicates_case(k, sibling):
                        add("sibling", t.start, t.end, [sibling], t.line)

    for statement, function, block in a.statements():
        first, last = toks[statement.first], toks[statement.last]
        if statement.kind in ("break", "continue") and block.role and block.children[-1] is statement:
            continue  # the end of the loop or switch body: leaving it out changes nothing
        if statement.kind in ("expr", "break", "continue") or (statement.kind == "return" and statement.nested):
            if statement.braceless:
                add("delete", first.start, last.end, ["{}"], first.line)
            else:
                start, end = _line_extent(source, first.start, last.end)
                add("delete", start, end, [], first.line)
        if statement.kind == "return" and statement.last > statement.first + 1:
            value = toks[statement.first + 1:statement.last]
            value_start, value_end = value[0].start, value[-1].end
            words = [v.text for v in value]
            if words in (["true"], ["false"]):
                pass  # the bool operator flips these
            elif len(value) == 1 and FLOAT.match(words[0]):
                replacement = "1.0" if float(words[0].rstrip("fFlL").replace("'", "")) == 0 else "0.0"
                add("return", value_start, value_end, [replacement], first.line)
            elif function.returns == "bool":
                for constant in ("true", "false"):
                    add("return", value_start, value_end, [constant], first.line)

    # Two neighbouring statements of one block, swapped.
    def swappable(s):
        return s.kind in ("expr", "decl", "control", "block")

    def mentions(s, names):
        return any(toks[m].text in names for m in range(s.first, s.last + 1))

    def assigned(s):
        """The left side of "left = right;" (or +=, -= ...), as its tokens' texts, or None."""
        if s.kind != "expr":
            return None
        depth = 0
        for m in range(s.first, s.last):
            w = toks[m].text
            if w in "([{":
                depth += 1
            elif w in ")]}":
                depth -= 1
            elif w in ASSIGNMENTS and depth == 0 and toks[m].kind == "punct":
                return [toks[k].text for k in range(s.first, m)]
        return None

    def reads(s, left):
        words = [toks[m].text for m in range(s.first, s.last + 1)]
        return any(words[k:k + len(left)] == left for k in range(len(words)))

    blocks = [f.body for f in a.functions] + [s for s, _, _ in a.statements() if s.kind == "block"]
    for block in blocks:
        children = block.children
        for x, y in zip(children, children[1:]):
            if not (swappable(x) and swappable(y)) or (x.kind == "decl" and y.kind == "decl"):
                continue
            if (x.names and mentions(y, x.names)) or (y.names and mentions(x, y.names)):
                continue
            left_x, left_y = assigned(x), assigned(y)
            if left_x and left_y and not reads(y, left_x) and not reads(x, left_y):
                continue  # two assignments to different places, neither reading the other's
            xs, xe = toks[x.first].start, toks[x.last].end
            ys, ye = toks[y.first].start, toks[y.last].end
            add("swap", xs, ye, [(ys, ye), (xe, ys), (xs, xe)], toks[x.first].line)

    mutants.sort(key=lambda m: (m.start, m.end, m.operator))
    unique, seen = [], set()
    for m in mutants:
        content = m.apply(source)
        if content != source and content not in seen:
            seen.add(content)
            unique.append(m)
    assign_keys(unique, source, a.blank)
    return unique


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


# ---------------------------------------------------------------------------
# Running builds and suites


class Interrupted(Exception):
    pass


def _interrupt(signum, frame):
    raise Interrupted(signal.Signals(signum).name)


current_child = None


def run(command, env=None, timeout=None, cwd=ROOT):
    """Runs a command in its own process group; returns (status, output, timed out).
    The whole group is killed on a timeout or an interruption."""
    global current_child
    process = subprocess.Popen(command, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               stdin=subprocess.DEVNULL, start_new_session=True)
    current_child = process
    try:
        output, _ = process.communicate(timeout=timeout)
        return process.returncode, output.decode("utf-8", "replace"), False
    except subprocess.TimeoutExpired:
        _kill_group(process)
        output, _ = process.communicate()
        return None, output.decode("utf-8", "replace"), True
    except BaseException:
        _kill_group(process)
        raise
    finally:
        current_child = None


def _kill_group(process):
    for sig in (signal.SIGTERM, signal.SIGKILL):
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            return
        try:
            process.wait(timeout=5)
            return
        except subprocess.TimeoutExpired:
            continue


LISTED_TEST = re.compile(r"Test\s+#\d+: (\S+)")
FIRST_TESTS = ("unit",)


class Preset:
    """A CMake preset with its build folder, the environment its tests need, and
    its tests cut into stages: the fast unit tests first, the slow ones last."""

    def __init__(self, name, args):
        self.name = name
        self.wine = name == "windows"
        self.build_dir = ROOT / ("build-windows" if self.wine else "build")
        self.env = dict(os.environ)
        self.args = args
        self.stages = []
        self.timeouts = {}
        self.kills = {}  # test name -> mutants of the file being judged that it killed
        self.wine_home = None

    def prepare(self, log):
        if not (self.build_dir / "build.ninja").exists():
            log(f"configuring the {self.name} preset")
            status, output, _ = run(["cmake", "--preset", self.name], env=self.env)
            if status != 0:
                raise SystemExit(f"mutate: cmake --preset {self.name} failed:\n{output}")
        if self.wine:
            self._start_wine(log)
        status, output, _ = run(["ctest", "--preset", self.name, "-N"], env=self.env)
        names = LISTED_TEST.findall(output)
        for leave_out in (self.args.exclude_tests, self.args.wine_exclude_tests if self.wine else None):
            if leave_out:
                names = [n for n in names if not re.search(leave_out, n)]
        if not names:
            raise SystemExit(f"mutate: no tests to run for the {self.name} preset")
        first = [n for n in names if n in FIRST_TESTS]
        slow = [n for n in names if n not in first and re.fullmatch(self.args.slow_tests, n)]
        middle = [n for n in names if n not in first and n not in slow]
        self.stages = [stage for stage in (first, middle, slow) if stage]

    def _start_wine(self, log):
        """A private Wine prefix and one wineserver kept running for the whole run."""
        self.wine_home = tempfile.mkdtemp(prefix="mutate-wine-")
        prefix = os.path.join(self.wine_home, "prefix")
        os.makedirs(prefix)
        self.env.update(WINEPREFIX=prefix, WINEDEBUG="-all")
        log("starting a private Wine prefix")
        # Sessions of their own: a Ctrl-C at the terminal is for this tool, which stops them itself.
        subprocess.run(["wineserver", "-p"], env=self.env, check=True, start_new_session=True)
        subprocess.run(["wineboot", "--init"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       start_new_session=True)

    def stop(self):
        if self.wine_home:
            subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            shutil.rmtree(self.wine_home, ignore_errors=True)
            self.wine_home = None

    def build(self):
        """(built, output, seconds)."""
        started = time.monotonic()
        status, output, timed_out = run(["cmake", "--build", "--preset", self.name], env=self.env,
                                        timeout=self.args.build_timeout)
        return status == 0 and not timed_out, output, time.monotonic() - started

    def test(self, baseline=False):
        """Runs the stages in order; within a stage, in test_order, `jobs` side
        by side, each in its own ctest. The
        first failure ends the run, and the tests still running are stopped.
        A baseline runs every test. Returns (failed tests, whether a time-out
        was among them, seconds, seconds per test)."""
        started = time.monotonic()
        durations = {}
        failed = []
        for stage in self.stages:
            pending = test_order(stage, self.timeouts, self.kills)
            running = {}  # name -> (process, started, log file)
            try:
                while (pending or running) and (baseline or not failed):
                    while pending and len(running) < self.args.jobs:
                        name = pending.pop(0)
                        output = tempfile.TemporaryFile()
                        process = subprocess.Popen(
                            ["ctest", "--preset", self.name, "-R", f"^{re.escape(name)}$"], cwd=ROOT, env=self.env,
                            stdin=subprocess.DEVNULL, stdout=output, stderr=subprocess.STDOUT, start_new_session=True)
                        running[name] = (process, time.monotonic(), output)
                    time.sleep(0.02)
                    for name, (process, began, output) in list(running.items()):
                        limit = None if baseline else self._test_timeout(name)
                        if process.poll() is None and not (limit and time.monotonic() - began > limit):
                            continue
                        if process.returncode is None:
                            _kill_group(process)
                            failed.append(f"{name} (timed out)")
                        elif process.returncode != 0:
                            failed.append(name)
                            output.seek(0)
                            text = output.read().decode("utf-8", "replace")
                            if baseline:
                                log(text)
                            else:
                                keep_failure(name, text)
                        durations[name] = time.monotonic() - began
                        output.close()
                        del running[name]
            finally:
                for process, _, output in running.values():
                    _kill_group(process)
                    output.close()
            if failed and not baseline:
                break
        return failed, any("timed out" in f for f in failed), time.monotonic() - started, durations

    def _test_timeout(self, name):
        return max(self.args.timeout_floor, self.args.timeout_factor * self.timeouts.get(name, 60.0))


FAILURES = Path("build/mutate-failures")


def keep_failure(test, output):
    """The output of each test's latest failure, to read when a kill looks wrong
    (a test failing for a mutant that cannot change what it checks)."""
    folder = ROOT / FAILURES
    folder.mkdir(parents=True, exist_ok=True)
    (folder / f"{test}.log").write_text(output, encoding="utf-8")


def test_order(names, durations, kills):
    """The tests that killed most of this file's mutants so far first, then the
    quickest: a killed mutant costs only its first failing test."""
    return sorted(names, key=lambda n: (-kills.get(n, 0), durations.get(n, 0.0), n))


def kills_by_test(results):
    """How many of the mutants in `results` each test killed."""
    kills = {}
    for outcome in results.values():
        if outcome.get("outcome") == "killed":
            for name in outcome.get("by", []):
                name = name.removesuffix(" (timed out)")
                kills[name] = kills.get(name, 0) + 1
    return kills


# Portable files holding code that only the Windows build runs: the
# console-attribute writer, which only a Wine console checks, cell by cell.
ALSO_UNDER_WINE = {"src/cli/output.cpp"}


def presets_for(path, forced):
    """The presets that judge a file, in the order they are tried."""
    if forced:
        return [forced]
    name = Path(path).name
    if path.startswith("src/os/") and name.endswith("_win32.cpp"):
        return ["windows"]
    if (path.startswith("src/os/") and name.startswith("windows_")) or path in ALSO_UNDER_WINE:
        return ["native", "windows"]
    return ["native"]


# ---------------------------------------------------------------------------
# State, journal, lock


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def tree_files():
    listed = subprocess.run(["git", "ls-files", "-co", "--exclude-standard", "--", "src", "tests", "cmake",
                             "CMakeLists.txt", "CMakePresets.json"], cwd=ROOT, capture_output=True, text=True,
                            check=True).stdout.split("\n")
    return sorted(p for p in listed if p and (ROOT / p).is_file())


def context_hash(files, leaving_out=None):
    """What else a result depends on: every other source, test and build file."""
    digest = hashlib.sha256()
    for p in files:
        if p == leaving_out or p == str(EQUIVALENTS):
            continue
        digest.update(p.encode() + b"\0" + (ROOT / p).read_bytes() + b"\0")
    return digest.hexdigest()


class Journal:
    """The original of the file being mutated, on disk before the mutant is."""

    def __init__(self, path):
        self.path = path

    def recover(self, log):
        if not self.path.exists():
            return
        entry = json.loads(self.path.read_text())
        target = ROOT / entry["path"]
        original = base64.b64decode(entry["original"])
        if not target.exists() or target.read_bytes() != original:
            target.write_bytes(original)
            log(f"restored {entry['path']} from the journal of an interrupted run")
        self.path.unlink()

    def originals(self):
        """{path: original text} of what the journal holds, without touching the tree."""
        try:
            entry = json.loads(self.path.read_text())
        except (OSError, ValueError):
            return {}
        return {entry["path"]: base64.b64decode(entry["original"]).decode("utf-8")}

    def save(self, relative, original):
        temporary = self.path.with_suffix(".tmp")
        with open(temporary, "w") as f:
            json.dump({"path": relative, "original": base64.b64encode(original).decode()}, f)
            f.flush()
            os.fsync(f.fileno())
        os.replace(temporary, self.path)

    def clear(self):
        self.path.unlink(missing_ok=True)


class State:
    def __init__(self, path, forget=()):
        """`forget`: the files whose results, and the baselines, count for nothing."""
        self.path = path
        self.data = {"files": {}, "baseline": {}}
        if path.exists():
            try:
                self.data = json.loads(path.read_text())
            except ValueError:
                pass
        self.data.setdefault("files", {})
        self.data.setdefault("baseline", {})
        if forget:
            self.data["baseline"] = {}
            for f in forget:
                self.data["files"].pop(f, None)

    def results(self, relative, file_hash):
        entry = self.data["files"].get(relative)
        if not entry or entry.get("hash") != file_hash:
            entry = {"hash": file_hash, "results": {}}
            self.data["files"][relative] = entry
        return entry["results"]

    def save(self):
        temporary = self.path.with_suffix(".tmp")
        temporary.write_text(json.dumps(self.data, indent=1, sort_keys=True))
        os.replace(temporary, self.path)


# ---------------------------------------------------------------------------
# The run


def changed_files(base):
    def git(*args):
        return subprocess.run(["git", *args], cwd=ROOT, capture_output=True, text=True, check=True).stdout.split()

    names = set(git("diff", "--name-only", base, "--", "src/"))
    names |= set(git("ls-files", "--others", "--exclude-standard", "--", "src/"))
    return sorted(n for n in names if n.endswith((".cpp", ".h")) and (ROOT / n).is_file())


def parse_arguments(argv):
    parser = argparse.ArgumentParser(description="Mutation testing of quillet's sources.",
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("files", nargs="*", help="source files to mutate, relative to the top of the tree")
    parser.add_argument("--changed", action="store_true", help="mutate the files of src/ that differ from --base")
    parser.add_argument("--base", default="main", help="the branch --changed compares with (main)")
    parser.add_argument("--budget", type=float, metavar="MINUTES",
                        help="start no mutant after this many minutes; the next run goes on from there")
    parser.add_argument("--list", action="store_true", help="print each mutant's line and key, run nothing")
    parser.add_argument("--preset", choices=("native", "windows"), help="judge every file with this preset only")
    parser.add_argument("--exclude-tests", metavar="REGEX",
                        help="leave out the tests whose names match, e.g. '^e2e_load$' (as ctest -E)")
    parser.add_argument("--wine-exclude-tests", default="^e2e_load$", metavar="REGEX",
                        help="under Wine, leave these out too (default: %(default)s, a quarter of an hour "
                             "there; '' keeps it)")
    parser.add_argument("--slow-tests", default="e2e_load|package|msi", metavar="REGEX",
                        help="the tests run last, once the others passed (default: %(default)s)")
    parser.add_argument("--operators", metavar="LIST", help="only these operators, comma-separated")
    parser.add_argument("--jobs", "-j", type=int, default=2, help="tests run side by side (default: 2)")
    parser.add_argument("--timeout-factor", type=float, default=5.0,
                        help="a test gets this many times its unmutated time before it counts as hung")
    parser.add_argument("--timeout-floor", type=float, default=30.0, help="and at least this many seconds")
    parser.add_argument("--build-timeout", type=float, default=900.0, help="seconds a build may take")
    parser.add_argument("--fresh", action="store_true", help="forget what earlier runs found for these files, and test the unmutated tree again")
    parser.add_argument("--no-baseline", action="store_true",
                        help="trust that the unmutated tree passes; time-outs from the last baseline run")
    parser.add_argument("--verbose", "-v", action="store_true", help="print the output of failed builds")
    args = parser.parse_args(argv)
    if not args.files and not args.changed:
        parser.error("name the files to mutate, or --changed")
    return args


def log(message):
    print(message, file=sys.stderr, flush=True)


OPERATORS = ("negate", "boundary", "constant", "logical", "not", "delete", "swap", "return", "bool", "sibling")


def main(argv=None):
    args = parse_arguments(argv)
    files = list(args.files)
    if args.changed:
        files += [f for f in changed_files(args.base) if f not in files]
    files = [os.path.relpath(os.path.abspath(f), ROOT) if os.path.isabs(f) else f for f in files]
    for f in files:
        if not (ROOT / f).is_file():
            raise SystemExit(f"mutate: no such file: {f}")
    operators = set(args.operators.split(",")) if args.operators else set(OPERATORS)
    if operators - set(OPERATORS):
        raise SystemExit(f"mutate: unknown operators: {', '.join(sorted(operators - set(OPERATORS)))}")

    state_dir = ROOT / "build"
    state_dir.mkdir(exist_ok=True)
    lock = open(state_dir / "mutate.lock", "w")
    journal = Journal(state_dir / "mutate-journal.json")
    try:
        fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        journal.recover(log)
        originals = {}
    except BlockingIOError:
        if not args.list:
            raise SystemExit("mutate: another run is going on in this tree")
        originals = journal.originals()  # that run's mutant is in the tree: list from the original

    equivalents_path = ROOT / EQUIVALENTS
    equivalents = Equivalents(equivalents_path.read_text(encoding="utf-8") if equivalents_path.exists() else "")
    for problem in equivalents.problems:
        log(f"{EQUIVALENTS}: {problem}")

    siblings = sibling_table(ROOT)
    plan = []  # (path, source, mutants)
    for f in files:
        source = originals[f] if f in originals else (ROOT / f).read_text(encoding="utf-8")
        mutants = [m for m in generate(f, source, siblings) if m.operator in operators]
        plan.append((f, source, mutants))

    if args.list:
        for f, source, mutants in plan:
            for m in mutants:
                print(f"{m.path}:{m.line}: {m.key}")
        return 0

    for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, _interrupt)

    state = State(state_dir / "mutate-state.json", forget=files if args.fresh else ())
    deadline = time.monotonic() + args.budget * 60 if args.budget is not None else None
    counts = dict(killed=0, timed_out=0, survived=0, not_compiled=0, equivalent=0, excluded=0, earlier=0, left=0)
    spent = dict(mutants=0, build=0.0, tests=0.0, total=0.0, killed=[], survived=[])
    survivors = []
    presets = {}
    built = set()
    all_files = tree_files()
    status = 0
    try:
        total = sum(len(m) for _, _, m in plan)
        done = 0
        for f, source, mutants in plan:
            original = source.encode("utf-8")
            results = state.results(f, sha256(original))
            context = context_hash(all_files, leaving_out=f)
            for m in mutants:
                done += 1
                matched = equivalents.match(m.key)
                if matched:
                    counts["excluded" if matched[1] else "equivalent"] += 1
                    continue
                earlier = results.get(m.key)
                if earlier and (earlier["outcome"] != "survived" or earlier.get("context") == context):
                    counts["earlier"] += 1
                    record(counts, survivors, m, source, earlier)
                    continue
                if deadline is not None and time.monotonic() >= deadline:
                    counts["left"] += 1
                    continue
                started = time.monotonic()
                timing = dict(build=0.0, tests=0.0)
                judged_by = []
                for name in presets_for(f, args.preset):
                    if name not in presets:
                        # Only once it is needed, and with the tree unmutated: a Wine prefix is slow to make.
                        setting_up = time.monotonic()
                        presets[name] = Preset(name, args)
                        presets[name].prepare(log)
                        baseline(presets[name], state, all_files, log, skip=args.no_baseline)
                        started += time.monotonic() - setting_up  # not the mutant's cost
                    presets[name].kills = kills_by_test(results)
                    journal.save(f, original)
                    try:
                        (ROOT / f).write_bytes(m.apply(source).encode("utf-8"))
                        built.add(name)
                        outcome = judge(presets[name], args, timing)
                    finally:
                        restore(ROOT / f, original, journal)
                    judged_by.append(name)
                    if outcome["outcome"] != "survived":
                        break
                outcome["preset"] = "+".join(judged_by)
                elapsed = time.monotonic() - started
                spent["mutants"] += 1
                spent["total"] += elapsed
                spent["build"] += timing["build"]
                spent["tests"] += timing["tests"]
                if outcome["outcome"] in ("killed", "survived"):
                    spent[outcome["outcome"]].append(elapsed)
                outcome["context"] = context
                results[m.key] = outcome
                state.save()
                record(counts, survivors, m, source, outcome)
                log(f"[{done}/{total}] {m.path}:{m.line} {m.operator}: {describe(outcome)} ({elapsed:.1f} s)")
        stale = equivalents.unused_for(files) if not args.operators else []
        for line in stale:
            log(f"stale equivalents entry (matches no mutant now): {line}")
    except Interrupted as e:
        log(f"mutate: interrupted by {e}; the tree is as it was")
        status = 130
    except KeyboardInterrupt:
        log("mutate: interrupted; the tree is as it was")
        status = 130
    finally:
        for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(signum, signal.SIG_IGN)
        journal.recover(log)  # when a second signal cut the restore short
        if status == 0:
            # Leaves the build folders holding the programs of the unmutated tree again.
            for name in sorted(built):
                presets[name].build()
        for p in presets.values():
            p.stop()
        for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(signum, signal.SIG_DFL)

    if survivors:
        print(f"\n{len(survivors)} surviving mutant{'s' if len(survivors) != 1 else ''}:")
        for m, source, outcome in survivors:
            print(f"\n{m.path}:{m.line}: {m.operator} survived ({outcome['preset']})")
            print(unified_diff(m, source), end="")
            print(f"key: {m.key}")
    print(closing_line(counts, spent))
    return status or (1 if survivors else 0)


def restore(path, original, journal):
    """Puts the original back; no signal may cut this short."""
    blocked = {signal.SIGINT, signal.SIGTERM, signal.SIGHUP}
    signal.pthread_sigmask(signal.SIG_BLOCK, blocked)
    try:
        path.write_bytes(original)
        journal.clear()
    finally:
        signal.pthread_sigmask(signal.SIG_UNBLOCK, blocked)


def baseline(preset, state, all_files, log, skip=False):
    """The unmutated tree must build and pass, once per tree; its test times set the time-outs."""
    key = context_hash(all_files)
    known = state.data["baseline"].get(preset.name) or {}
    tests = {n for stage in preset.stages for n in stage}
    if skip or (known.get("tree") == key and tests <= set(known.get("durations", {}))):
        preset.timeouts = known.get("durations", {})
        return
    log(f"building and testing the unmutated tree with the {preset.name} preset")
    ok, output, _ = preset.build()
    if not ok:
        raise SystemExit(f"mutate: the unmutated tree does not build with the {preset.name} preset:\n{output}")
    failed, _, seconds, durations = preset.test(baseline=True)
    if failed:
        raise SystemExit(f"mutate: the unmutated tree fails {', '.join(failed)} with the {preset.name} preset; "
                         "mutants can only be judged against a passing suite")
    log(f"unmutated {preset.name} suite: {seconds:.1f} s")
    preset.timeouts = durations
    state.data["baseline"][preset.name] = {"tree": key, "durations": durations}
    state.save()


INVALID_WARNINGS = ("control reaches end of non-void function", "no return statement in function returning non-void")


def judge(preset, args, spent):
    """Builds the mutated tree with one preset and runs its tests."""
    ok, output, build_seconds = preset.build()
    spent["build"] += build_seconds
    if not ok:
        if args.verbose:
            log(output)
        return {"outcome": "not compiled"}
    if any(w in output for w in INVALID_WARNINGS):
        return {"outcome": "not compiled", "note": "falls off the end of a function"}
    failed, timed_out, test_seconds, _ = preset.test()
    spent["tests"] += test_seconds
    if failed:
        return {"outcome": "killed", "by": failed, "timed_out": timed_out}
    return {"outcome": "survived"}


def record(counts, survivors, mutant, source, outcome):
    kind = outcome["outcome"]
    if kind == "killed":
        counts["killed"] += 1
        if outcome.get("timed_out"):
            counts["timed_out"] += 1
    elif kind == "survived":
        counts["survived"] += 1
        survivors.append((mutant, source, outcome))
    else:
        counts["not_compiled"] += 1


def describe(outcome):
    kind = outcome["outcome"]
    if kind == "killed":
        return f"killed by {', '.join(outcome['by'])} [{outcome['preset']}]"
    if kind == "not compiled":
        return "does not compile" + (f": {outcome['note']}" if outcome.get("note") else "")
    return f"SURVIVED [{outcome['preset']}]"


def closing_line(counts, spent):
    tried = counts["killed"] + counts["survived"] + counts["not_compiled"]
    line = (f"mutate: {tried} tried: {counts['killed']} killed"
            + (f" ({counts['timed_out']} of them by a time-out)" if counts["timed_out"] else "")
            + f", {counts['survived']} survived, {counts['not_compiled']} did not compile;"
            + f" {counts['equivalent']} skipped as equivalent")
    if counts["excluded"]:
        line += f", {counts['excluded']} left out by a pattern of {EQUIVALENTS}"
    if counts["earlier"]:
        line += f"; {counts['earlier']} of the tried judged in an earlier run"
    if spent["mutants"]:
        n = spent["mutants"]
        each = [f"{kind} {sum(spent[kind]) / len(spent[kind]):.1f} s" for kind in ("killed", "survived") if spent[kind]]
        line += (f"; {spent['total'] / n:.1f} s per mutant run now ({', '.join(each)};"
                 f" of all, build {spent['build'] / n:.1f} s, tests {spent['tests'] / n:.1f} s)")
    if counts["left"]:
        line += f"; budget spent, {counts['left']} left for the next run"
    return line


if __name__ == "__main__":
    sys.exit(main())
