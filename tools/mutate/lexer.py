"""Reading C++: its tokens, with comments, preprocessor lines and what #if hides left out,
and which brackets pair up."""

import dataclasses
import re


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
