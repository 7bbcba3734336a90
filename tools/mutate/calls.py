"""Operators on calls: a call of its sibling (`back()` for `front()`, one function
of a header for another with the same signature), and an argument replaced by a
constant of its type (an enumerator, `true` or `false`, `1` for a length)."""

import re

from .knowledge import METHOD_SIBLINGS

NAMES = ("call", "argument")

# Standard functions called as free functions (std::min, begin(v)) whose sibling is one too.
FREE_SIBLINGS = {"min", "max", "min_element", "max_element", "begin", "end", "cbegin", "cend", "rbegin", "rend",
                 "lower_bound", "upper_bound"}
# Templates that deduce one type from all their arguments: a literal there does not compile.
DEDUCING = {"min", "max", "clamp"}
NOT_CALLS = {"if", "for", "while", "switch", "return", "catch", "sizeof", "alignof", "decltype", "noexcept",
             "static_assert", "typeid", "requires", "co_return", "throw"}
LENGTH = re.compile(r"^(?:n|length|size|count|\w+_(?:length|size|count))$")
LENGTH_CALLS = {"size", "length"}


def mutants(a, source, knowledge, add):
    toks = a.tokens
    typed = variable_types(toks, knowledge)
    for k, t in enumerate(toks):
        if t.zone != "code" or t.kind != "id" or t.text in NOT_CALLS or k + 1 >= len(toks):
            continue
        if toks[k + 1].text != "(" or k + 1 not in a.partner:
            continue
        previous = toks[k - 1].text if k else ""
        member = previous in (".", "->")
        for sibling in knowledge.calls.get(t.text, ()):
            if t.text in METHOD_SIBLINGS and (member or t.text in FREE_SIBLINGS) or \
                    t.text not in METHOD_SIBLINGS and not member:
                add("call", t.start, t.end, [sibling], t.line)
        for first, last in arguments(toks, a.partner, k + 1):
            for replacement in constants_for(toks, first, last, typed, literal=t.text not in DEDUCING):
                add("argument", toks[first].start, toks[last].end, [replacement], toks[first].line)


def arguments(toks, partner, open_index):
    """(first, last) token indexes of each argument of the call whose '(' is at open_index."""
    close = partner[open_index]
    out, first, k = [], open_index + 1, open_index + 1
    while k < close:
        if toks[k].kind == "punct" and toks[k].text in "([{" and k in partner:
            k = partner[k] + 1
            continue
        if toks[k].text == ",":
            if first < k:
                out.append((first, k - 1))
            first = k + 1
        k += 1
    if first < close:
        out.append((first, close - 1))
    return out


def constants_for(toks, first, last, typed, literal=True):
    """The constants of the argument's type that may stand for it (a literal
    only where the parameter's type is not deduced from it)."""
    words = [toks[m].text for m in range(first, last + 1)]
    if first == last and toks[first].kind == "id" and words[0] in typed:
        return [c for c in typed[words[0]] if c != words[0]]
    a_length = (first == last and toks[first].kind == "id" and LENGTH.match(words[0])) or \
        (len(words) >= 4 and words[-4] in (".", "->") and words[-3] in LENGTH_CALLS and words[-2:] == ["(", ")"])
    return ["1"] if a_length and literal else []


def variable_types(toks, knowledge):
    """Names declared in the file with a scoped enum's type or bool -> the constants
    of that type, written as the declaration writes the type; a name declared with
    two types is left out."""
    found = {}
    for k in range(1, len(toks) - 1):
        t, after = toks[k], toks[k + 1]
        if t.kind != "id" or after.text not in (",", ")", "=", ";", "{", ":"):
            continue
        j = k - 1
        while j > 0 and toks[j].text in ("&", "const"):
            j -= 1
        type_name = toks[j].text
        if toks[j].kind != "id":
            continue
        if type_name == "bool":
            constants = ("true", "false")
        elif type_name in knowledge.scoped:
            start = j
            while start >= 2 and toks[start - 1].text == "::" and toks[start - 2].kind == "id":
                start -= 2
            written = "".join(toks[m].text for m in range(start, j + 1))
            constants = tuple(f"{written}::{member}" for member in knowledge.scoped[type_name])
        else:
            continue
        if found.get(t.text, constants) != constants:
            found[t.text] = None
        else:
            found[t.text] = constants
    return {name: list(constants) for name, constants in found.items() if constants}
