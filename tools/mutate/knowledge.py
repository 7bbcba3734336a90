"""What a source's translation unit declares, as clang reads it: the enums and their enumerators, the
free functions of one header with one signature, the character predicates. Only what our own headers
(src/) declare counts, and only what the file can see; the few pairs no declaration tells are below."""

import dataclasses
import re

from . import ROOT
from .parse import Kind

# Constants of the system headers that are each other's siblings.
SYSTEM_SIBLINGS = [
    ["STDOUT_FILENO", "STDERR_FILENO"],
    ["STD_OUTPUT_HANDLE", "STD_ERROR_HANDLE"],
    ["stdout", "stderr"],
    ["SOCK_DGRAM", "SOCK_STREAM"],
    ["AF_INET", "AF_INET6"],
]
# Members and functions of the standard library that stand for each other: a call of the wrong
# end, direction or bound compiles and reads just as well.
METHOD_PAIRS = [
    ("front", "back"), ("begin", "end"), ("cbegin", "cend"), ("rbegin", "rend"), ("find", "rfind"),
    ("find_first_of", "find_last_of"), ("find_first_not_of", "find_last_not_of"), ("min", "max"),
    ("starts_with", "ends_with"), ("remove_prefix", "remove_suffix"), ("lower_bound", "upper_bound"),
    ("min_element", "max_element"),
]
METHOD_SIBLINGS = {a: [b] for a, b in METHOD_PAIRS} | {b: [a] for a, b in METHOD_PAIRS}
CHARACTER_TYPES = {"char", "char16_t", "char32_t", "wchar_t", "char8_t", "unsigned char", "Char"}
FREE_FUNCTIONS = (Kind.FUNCTION_DECL, Kind.FUNCTION_TEMPLATE)


@dataclasses.dataclass
class Knowledge:
    scoped: dict  # scoped enum name -> its enumerators
    unscoped: dict  # unscoped enumerator -> its enum's enumerators
    calls: dict = dataclasses.field(default_factory=dict)  # function name -> the names that may stand for it
    predicates: dict = dataclasses.field(default_factory=dict)  # character predicate -> the literal it means most

    @staticmethod
    def header_constants(source):
        """The constants the system headers a resource script includes define, in their order there,
        as the Windows build's compiler sees them."""
        includes = re.findall(r"^#include\s*<([^>]+)>", source, flags=re.M)
        if not includes:
            return []
        from . import parse
        found = parse.macros(includes, parse.windows_target())
        return [name for header in includes for name in found[header]]


def ours(cursor, main):
    """The declarations of our own sources (src/, and the file itself), in namespaces and classes, in order."""
    for child in cursor.get_children():
        file = child.location.file
        if file is None or not (file.name == main or file.name.startswith(str(ROOT / "src") + "/")):
            continue
        yield child
        if child.kind in (Kind.NAMESPACE, Kind.CLASS_DECL, Kind.STRUCT_DECL):  # a class's enums count too
            yield from ours(child, main)


def knowledge_of(unit, path):
    """The knowledge of a translation unit: what our headers it includes, and the file itself, declare."""
    scoped, unscoped, headers, predicates = {}, {}, {}, {}
    for group in SYSTEM_SIBLINGS:
        for m in group:
            unscoped[m] = group
    for cursor in ours(unit.cursor, str(ROOT / path)):
        if cursor.kind == Kind.ENUM_DECL and cursor.is_definition():
            members = [c.spelling for c in cursor.get_children() if c.kind == Kind.ENUM_CONSTANT_DECL]
            # A closing "count" enumerator names how many there are, not one of them.
            if len(members) > 2 and "count" in members[-1]:
                members = members[:-1]
            if len(members) > 1:
                if cursor.is_scoped_enum():
                    scoped[cursor.spelling] = members
                else:
                    unscoped.update({m: members for m in members})
        elif cursor.kind in FREE_FUNCTIONS:
            if cursor.location.file.name.endswith(".h"):
                headers.setdefault(cursor.location.file.name, []).append(cursor)
            literal = predicate_literal(cursor, predicates)
            if literal:
                predicates.setdefault(cursor.spelling, literal)
    calls = {a: list(b) for a, b in METHOD_SIBLINGS.items()}
    for declared in headers.values():
        for name, siblings in same_signature(declared).items():
            calls.setdefault(name, []).extend(s for s in siblings if s not in calls.get(name, []))
    return Knowledge(scoped, unscoped, calls, predicates)


def parameters(cursor):
    return [c for c in cursor.get_children() if c.kind == Kind.PARM_DECL]


def same_signature(declared):
    """name -> the other functions of one header with its return and parameter types (overloads, which
    share a name, left out; a function declared twice counts once)."""
    signatures = {}
    for d in declared:
        signatures.setdefault(d.spelling, set()).add((d.result_type.spelling, tuple(p.type.spelling
                                                                                   for p in parameters(d))))
    groups = {}
    for name, found in signatures.items():
        if len(found) == 1:
            groups.setdefault(next(iter(found)), []).append(name)
    return {name: [other for other in group if other != name] for group in groups.values() if len(group) > 1
            for name in group}


def predicate_literal(cursor, known):
    """For a character predicate (bool of one character) defined here, the literal it is first compared
    with; through another predicate when it starts by asking one; None for any other function."""
    given = parameters(cursor)
    body = next((c for c in cursor.get_children() if c.kind == Kind.COMPOUND_STMT), None)
    if body is None or cursor.result_type.spelling != "bool" or len(given) != 1:
        return None
    if given[0].type.spelling.replace("const ", "") not in CHARACTER_TYPES:
        return None
    tokens = list(body.get_tokens())
    for k, t in enumerate(tokens):
        if t.spelling in known:
            return known[t.spelling]
        if t.kind.name == "LITERAL" and t.spelling.lstrip("u8UL")[:1] == "'":
            return t.spelling
        # "c >= 0xD800 && c <= 0xDBFF": a range's first value
        if t.kind.name == "LITERAL" and k and tokens[k - 1].spelling == ">=":
            return t.spelling
    return None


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
