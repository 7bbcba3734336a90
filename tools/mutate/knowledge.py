"""What the sources tell about themselves: the enums and their enumerators, the
free functions declared side by side with one signature, the character predicates."""

import dataclasses
import re

from .lexer import match_brackets, tokenize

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


def read_sources(root):
    """The knowledge of every source under src/ (the generated tables left out)."""
    texts = {}
    for path in sorted((root / "src").rglob("*")):
        if path.suffix in (".h", ".cpp") and path.name != "unicode_tables.cpp":
            texts[path.relative_to(root).as_posix()] = path.read_text(encoding="utf-8", errors="replace")
    return knowledge_of(texts)


def knowledge_of(texts):
    """From {path: source}: the enums, the sibling functions of each header, the predicates."""
    scoped, unscoped = {}, {}
    for source in texts.values():
        for name, is_scoped, members in enums_of(source):
            if is_scoped:
                scoped[name] = members
            else:
                for m in members:
                    unscoped[m] = members
    for group in SYSTEM_SIBLINGS:
        for m in group:
            unscoped[m] = group
    calls = {a: list(b) for a, b in METHOD_SIBLINGS.items()}
    predicates = {}
    for path, source in texts.items():
        declared = declarations_of(source)
        if path.endswith(".h"):
            for name, siblings in same_signature(declared).items():
                calls.setdefault(name, []).extend(s for s in siblings if s not in calls.get(name, []))
        for name, literal in predicates_of(source, declared).items():
            predicates.setdefault(name, literal)
    return Knowledge(scoped, unscoped, calls, predicates)


# Members and functions of the standard library that stand for each other: a call of the wrong
# end, direction or bound compiles and reads just as well.
METHOD_PAIRS = [
    ("front", "back"), ("begin", "end"), ("cbegin", "cend"), ("rbegin", "rend"), ("find", "rfind"),
    ("find_first_of", "find_last_of"), ("find_first_not_of", "find_last_not_of"), ("min", "max"),
    ("starts_with", "ends_with"), ("remove_prefix", "remove_suffix"), ("lower_bound", "upper_bound"),
    ("min_element", "max_element"),
]
METHOD_SIBLINGS = {a: [b] for a, b in METHOD_PAIRS} | {b: [a] for a, b in METHOD_PAIRS}
WORDS_BEFORE_A_RETURN_TYPE = {"inline", "constexpr", "consteval", "static", "extern", "explicit", "friend", "virtual",
                              "[[nodiscard]]"}


@dataclasses.dataclass
class Declaration:
    name: str
    returns: str  # as written, normalised
    parameters: tuple  # the parameters' types, without names or defaults
    body: tuple = ()  # the tokens of the body, for a definition


def declarations_of(source):
    """The free functions declared or defined at namespace scope, in order."""
    tokens, _ = tokenize(source)
    partner = match_brackets(tokens)
    out = []
    head = 0
    i = 0
    while i < len(tokens):
        t = tokens[i]
        if t.kind == "punct" and t.text in (";", "}"):
            head = i + 1
        elif t.kind == "punct" and t.text == "{":
            words = [u.text for u in tokens[head:i]]
            if words[:1] == ["namespace"] or words[:2] == ["extern", '"C"']:
                head = i + 1  # namespace scope goes on inside
            else:
                head = partner.get(i, len(tokens) - 1) + 1
                i = head - 1
        elif t.kind == "punct" and t.text == "(" and i > head and tokens[i - 1].kind == "id" and i in partner:
            close = partner[i]
            after = close + 1
            while after < len(tokens) and tokens[after].text in ("const", "noexcept", "override"):
                after += 1
            ends = tokens[after].text if after < len(tokens) else ""
            if ends in (";", "{"):
                declaration = _declaration(tokens, head, i, close)
                if declaration:
                    if ends == "{" and after in partner:
                        declaration.body = tuple(tokens[after + 1:partner[after]])
                    out.append(declaration)
                if ends == "{" and after in partner:
                    i = partner[after]
                    head = i + 1
                else:
                    i = after
                    head = after + 1
        i += 1
    return out


def _declaration(tokens, head, open_paren, close_paren):
    words = [u.text for u in tokens[head:open_paren - 1]]
    if words[:1] == ["template"]:
        depth = 0
        for m, w in enumerate(words):
            depth += (w == "<") - (w == ">") - 2 * (w == ">>")
            if depth <= 0 and m > 0:
                words = words[m + 1:]
                break
    words = [w for w in words if w not in WORDS_BEFORE_A_RETURN_TYPE]
    if not words or any(w in ("=", "return", "typedef", "using", "operator", ":") for w in words):
        return None
    parameters, current, depth = [], [], 0
    for u in tokens[open_paren + 1:close_paren]:
        if u.text in "([{<" and u.kind == "punct":
            depth += 1
        elif u.text in ")]}>" and u.kind == "punct":
            depth -= 1
        if depth == 0 and u.text == ",":
            parameters.append(current)
            current = []
        else:
            current.append(u.text)
    if current:
        parameters.append(current)
    types = []
    for p in parameters:
        if "=" in p:
            p = p[:p.index("=")]
        if len(p) > 1 and p[-1].isidentifier() and p[-2] not in ("::", "unsigned", "signed", "long", "short"):
            p = p[:-1]  # the parameter's name
        types.append(" ".join(p))
    if types == ["void"]:
        types = []
    return Declaration(tokens[open_paren - 1].text, " ".join(words), tuple(types))


def same_signature(declarations):
    """name -> the other functions of the list with its return and parameter types
    (overloads, which share a name, left out)."""
    by_signature, names = {}, {}
    for d in declarations:
        names[d.name] = names.get(d.name, 0) + 1
    for d in declarations:
        if names[d.name] == 1:
            by_signature.setdefault((d.returns, d.parameters), []).append(d.name)
    out = {}
    for group in by_signature.values():
        for name in group:
            if len(group) > 1:
                out[name] = [other for other in group if other != name]
    return out


CHARACTER_TYPES = {"char", "char16_t", "char32_t", "wchar_t", "char8_t", "unsigned char", "Char"}


def predicates_of(source, declared):
    """Character predicates defined in the source (bool of one character), each with
    the literal it is first compared with; through another predicate when it
    starts by asking one."""
    out = {}
    for d in declared:
        if d.returns.split()[-1:] != ["bool"] or len(d.parameters) != 1 or not d.body:
            continue
        if d.parameters[0].replace("const ", "") not in CHARACTER_TYPES:
            continue
        literal = None
        for k, u in enumerate(d.body):
            if u.kind == "id" and u.text in out:
                literal = out[u.text]
                break
            if u.kind == "chr":
                literal = u.text
                break
            # "c >= 0xD800 && c <= 0xDBFF": a range's first value
            if u.kind == "num" and k > 0 and d.body[k - 1].text == ">=":
                literal = u.text
                break
        if literal:
            out[d.name] = literal
    return out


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
