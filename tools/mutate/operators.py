"""The first operators: comparisons, boundaries, constants, logic, lost and swapped
statements, return values, sibling enumerators."""

import re

from .knowledge import neighbours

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


NAMES = ("negate", "boundary", "constant", "logical", "not", "delete", "swap", "return", "bool", "sibling")


def mutants(a, source, knowledge, add):
    """The mutants of these operators in the analysed source, handed to
    add(operator, start, end, pieces, line)."""
    toks = a.tokens
    scoped, unscoped = knowledge.scoped, knowledge.unscoped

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
            if t.text in NEGATION and t.operator:
                add("negate", t.start, t.end, [NEGATION[t.text]], t.line)
                if t.text in BOUNDARY:
                    add("boundary", t.start, t.end, [BOUNDARY[t.text]], t.line)
            elif t.text in ("&&", "||") and t.operator:  # not a reference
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
