"""Operators for what ships: the packaging sources, read as their own languages write them.

The CMake scripts that make the artifacts, the resource script and the
application manifest (windows/), the MSI's definition (packaging/) and the
release tools. Three operators, each where it fits:
  field   a literal value changed: its last letter or digit moved on by one
          ("net" for "neu", "amd64" for "amd65", 0x0409 for 0x040A); in a
          string of several fields (tabs, semicolons), each field on its own;
          in the resource script a constant for its neighbour in the header
          that defines it (VFT_APP for VFT_DLL, from winver.h through clang)
  flag    a switch flipped (ON, TRUE, yes and the like), or an option
          (-9nf, --strip, -fstack-protector-strong) dropped from a command
  drop    a line of a table dropped (an item of a list that spans lines, an
          element of a manifest, a VALUE of the version resource), or a whole
          statement of a script

Each mutant's key names the file, the operator, where it is (the command and
its first argument, the element and its attribute, the statement) and the
tokens before and after, so reformatting keeps it.
"""

import ast
import re

from . import ROOT

OPERATORS = ("field", "flag", "drop")
SWITCHES = {"ON": "OFF", "OFF": "ON", "TRUE": "FALSE", "FALSE": "TRUE", "YES": "NO", "NO": "YES", "yes": "no",
            "no": "yes", "True": "False", "False": "True", "true": "false", "false": "true"}
OPTION = re.compile(r"-{1,2}[A-Za-z][\w,.=+-]*")
WORD = re.compile(r"[A-Za-z0-9]")
# Parts of a value that the build fills in: ${VAR}, $<...>, @VAR@, $(var.X), [PROPERTY], $name; and escapes.
PLACEHOLDER = re.compile(r"\$\w*\{[^}]*\}|\$<[^>]*>|@\w+@|\$\(\w+(?:\.\w+)?\)|\$\{?\w+\}?|\[\w+\]|\\.")
# Separators of fields inside one string: an IDT row's tabs, a list's semicolons, a line's end.
SEPARATOR = re.compile(r"\\t|\\r|\\n|;|\t")


# Scripts of cmake/ that make nothing that ships: the cross toolchain, the tests' declarations.
NOT_PACKAGING = ("cmake/mingw-w64-x86_64.cmake", "cmake/test_declarations.cmake")


def kind(path):
    """The language of a packaging source, or None for a file that is not one."""
    if path.endswith(".cmake") and path not in NOT_PACKAGING:
        return "cmake"
    if path.endswith(".rc.in"):
        return "rc"
    if path.endswith((".manifest.in", ".wxs")):
        return "xml"
    if path.startswith("tools/") and path.endswith(".sh") and "release" in path:
        return "shell"
    if path.startswith("tools/") and path.endswith(".py") and path in PYTHON_TOOLS:
        return "python"
    return None


# The release tools written in Python: they write the Debian changelog and the package managers' manifests.
PYTHON_TOOLS = ("tools/debian_changelog.py", "tools/release_manifests.py")


def sources():
    """Every packaging source of the tree, in order."""
    found = sorted(p.relative_to(ROOT).as_posix() for folder in ("cmake", "windows", "packaging", "tools")
                   for p in (ROOT / folder).rglob("*") if p.is_file())
    return [p for p in found if kind(p)]


def bumped(text):
    """The text with its last letter or digit moved on by one (z to a, 9 to 0), or None."""
    for k in range(len(text) - 1, -1, -1):
        c = text[k]
        if c.isdigit():
            return text[:k] + str((int(c) + 1) % 10) + text[k + 1:]
        if c.isascii() and c.isalpha():
            base = "a" if c.islower() else "A"
            return text[:k] + chr((ord(c) - ord(base) + 1) % 26 + ord(base)) + text[k + 1:]
    return None


def literal_fields(text, offset):
    """(start, end) of each field of a literal: the runs between separators that hold a letter or a
    digit outside the parts the build fills in."""
    spans, at = [], 0
    for separator in list(SEPARATOR.finditer(text)) + [None]:
        end = separator.start() if separator else len(text)
        piece = text[at:end]
        bare = PLACEHOLDER.sub("", piece)
        if WORD.search(bare):
            # The field's own text: from its first to its last letter or digit outside a placeholder.
            kept = [m.span() for m in re.finditer(r"[A-Za-z0-9]", piece)
                    if not any(p.start() <= m.start() < p.end() for p in PLACEHOLDER.finditer(piece))]
            spans.append((offset + at + kept[0][0], offset + at + kept[-1][1]))
        at = separator.end() if separator else end
    return spans


class Sites:
    """The mutants of one file as they are found: (operator, start, end, replacement, where, token), the
    token being the (start, end) of the whole literal, word or lines the mutant changes, for its key."""

    def __init__(self, source):
        self.source = source
        self.found = []

    def add(self, operator, start, end, replacement, where, token=None):
        self.found.append((operator, start, end, replacement, where, token or (start, end)))

    def field(self, start, end, where, token=None):
        text = self.source[start:end]
        if text in SWITCHES:
            self.add("flag", start, end, SWITCHES[text], where, token)
            return
        for a, b in literal_fields(text, start):
            changed = bumped(self.source[a:b])
            if changed:
                self.add("field", a, b, changed, where, token or (start, end))

    def option(self, start, end, where):
        """An option word dropped, with the blank before it."""
        blank = start
        while blank > 0 and self.source[blank - 1] in " \t":
            blank -= 1
        self.add("flag", blank, end, "", where, (start, end))

    def drop_lines(self, start, end, where):
        """The whole lines from start to end dropped (the text must stand alone on them)."""
        line_start = self.source.rfind("\n", 0, start) + 1
        line_end = self.source.find("\n", end)
        line_end = len(self.source) if line_end < 0 else line_end + 1
        if self.source[line_start:start].strip() == "" and self.source[end:line_end].strip() == "":
            self.add("drop", line_start, line_end, "", where, (start, end))


# ---------------------------------------------------------------------------
# CMake: commands and their arguments

CMAKE_ARGUMENT = re.compile(r'"(?:\\.|[^"\\])*"|\[(=*)\[.*?\]\1\]|#\[(=*)\[.*?\]\2\]|#[^\n]*|[()]|[^\s()"#]+', re.S)
CMAKE_COMMAND = re.compile(r"([A-Za-z_]\w*)[ \t]*\(")
CONTROL = {"if", "elseif", "else", "endif", "foreach", "endforeach", "while", "endwhile", "function", "endfunction",
           "macro", "endmacro", "return", "break", "continue", "block", "endblock"}
# Commands that only report, or read other scripts: neither dropped nor changed.
NOT_FIELDS = {"message", "include", "cmake_minimum_required", "cmake_policy", "include_guard"}
IDENTIFIER = re.compile(r"[A-Za-z_]\w*")
SET_KEYWORDS = {"PARENT_SCOPE", "CACHE", "FORCE", "INTERNAL", "STRING", "BOOL", "PATH", "FILEPATH"}


def cmake_commands(source):
    """(name, start, end, [(argument, start, end)]) of each command, comments left out."""
    out, i = [], 0
    while i < len(source):
        if source[i] == "#":
            bracket = re.match(r"#\[(=*)\[.*?\]\1\]", source[i:], re.S)
            i = i + bracket.end() if bracket else (source.find("\n", i) + 1 or len(source))
            continue
        command = CMAKE_COMMAND.match(source, i)
        if not command or (i and source[i - 1] not in " \t\n"):
            i += 1
            continue
        depth, arguments, j = 1, [], command.end()
        while depth and j < len(source):
            token = CMAKE_ARGUMENT.search(source, j)
            if not token:
                break
            text, j = token.group(0), token.end()
            if text == "(":
                depth += 1
            elif text == ")":
                depth -= 1
            elif not text.startswith("#"):
                arguments.append((text, token.start(), token.end()))
        out.append((command.group(1).lower(), i, j, arguments))
        i = j
    return out


def cmake(source, sites):
    function = ""
    for name, start, end, arguments in cmake_commands(source):
        if name in ("function", "macro") and arguments:
            function = arguments[0][0] + ": "
        elif name in ("endfunction", "endmacro"):
            function = ""
        named = next((k for k, (text, _, _) in enumerate(arguments) if not text.isupper()), len(arguments) - 1)
        where = function + name + "(" + " ".join(text[:40] for text, _, _ in arguments[:min(named, 2) + 1])
        if name in NOT_FIELDS:
            continue
        if name not in CONTROL:
            sites.drop_lines(start, end, where)
        values = arguments[1:] if name in ("set", "list", "option", "default", "find_program") else arguments
        first_line = source.count("\n", 0, start)
        for k, (text, a, b) in enumerate(values):
            if text.startswith('"'):
                sites.field(a + 1, b - 1, where)
            elif text.startswith("["):
                continue
            elif OPTION.fullmatch(text):
                if k + 1 == len(values) or OPTION.fullmatch(values[k + 1][0]):
                    sites.option(a, b, where)  # a switch; an option that takes a value keeps it
            elif text in SWITCHES or (name == "set" and text not in SET_KEYWORDS) or not IDENTIFIER.fullmatch(text):
                sites.field(a, b, where)  # a value, not a keyword or the name of a variable
            if source.count("\n", 0, a) != first_line and source.count("\n", 0, b) != source.count("\n", 0, end):
                sites.drop_lines(a, b, where)  # an item on a line of its own, inside the command


# ---------------------------------------------------------------------------
# XML: elements, their attributes and their text

XML_TAG = re.compile(r"<!--.*?-->|<\?.*?\?>|</([\w:]+)\s*>|<([\w:]+)((?:\s+[\w:]+\s*=\s*\"[^\"]*\")*)\s*(/?)>", re.S)
XML_ATTRIBUTE = re.compile(r"([\w:]+)\s*=\s*\"([^\"]*)\"")


def xml(source, sites):
    path, opened = [], []
    for tag in XML_TAG.finditer(source):
        closing, name, attributes, empty = tag.groups()
        if closing:
            element, start, text_start = opened.pop()
            path.pop()
            text = source[text_start:tag.start()]
            if text.strip() and "<" not in text:
                sites.field(text_start + len(text) - len(text.lstrip()), text_start + len(text.rstrip()),
                            "/".join(path + [element]))
            if source.count("\n", start, tag.end()) == 0:
                sites.drop_lines(start, tag.end(), "/".join(path + [element]))
            continue
        if not name:
            continue
        where = "/".join(path + [name])
        for attribute in XML_ATTRIBUTE.finditer(attributes):
            offset = tag.start(3) + attribute.start(2)
            sites.field(offset, offset + len(attribute.group(2)), f"{where}@{attribute.group(1)}")
        if empty:
            sites.drop_lines(tag.start(), tag.end(), where)
        else:
            path.append(name)
            opened.append((name, tag.start(), tag.end()))


# ---------------------------------------------------------------------------
# The resource script: statements of the VERSIONINFO block and their values

RC_TOKEN = re.compile(r'"(?:[^"]|"")*"|0[xX][0-9A-Fa-f]+|\d+|[A-Za-z_]\w*|//[^\n]*|#[^\n]*|\S')


def rc(source, sites, siblings):
    for line in re.finditer(r"[^\n]*\n?", source):
        tokens = [t for t in RC_TOKEN.finditer(line.group(0)) if not t.group(0).startswith(("//", "#"))]
        if not tokens or tokens[0].group(0) in ("BEGIN", "END"):
            continue
        words = [t.group(0) for t in tokens]
        where = " ".join(words[:2]) if words[0] in ("VALUE", "BLOCK") else words[0]
        offset = line.start()
        for token in tokens[1:]:
            text, a, b = token.group(0), offset + token.start(), offset + token.end()
            if text.startswith('"'):
                sites.field(a + 1, b - 1, where)
            elif text[0].isdigit():
                sites.field(a, b, where)
            elif text in siblings:
                for sibling in siblings[text]:
                    sites.add("field", a, b, sibling, where)
        if words[0] != "BLOCK" and words[-1] != "VERSIONINFO":
            sites.drop_lines(offset + tokens[0].start(), offset + tokens[-1].end(), where)


def neighbours_by_prefix(names):
    """Each constant of a header -> its neighbours: the ones defined just before and after it with the
    same prefix (up to its first underscore), the first and the last being neighbours too."""
    out = {}
    for name in names:
        group = [n for n in names if n.split("_", 1)[0] == name.split("_", 1)[0]]
        k = group.index(name)
        out[name] = [n for n in dict.fromkeys((group[k - 1], group[(k + 1) % len(group)])) if n != name]
    return out


# ---------------------------------------------------------------------------
# The release script: options of its commands, literal values it assigns

SHELL_WORD = re.compile(r"'[^']*'|\"(?:\\.|[^\"\\])*\"|#[^\n]*|[^\s'\"#;|&()<>]+|[;|&()<>]")
NOT_COMMANDS = {"set", "local", "echo", "printf", "fail", "read", "[", "[["}


def shell(source, sites):
    """A switch dropped (an option that takes no value: another option or the end follows it), a value
    after "=" in an option or an assignment changed, umask's mask changed."""
    function = ""
    for line in re.finditer(r"(?:[^\n]*\\\n)*[^\n]*\n?", source):
        text, at = line.group(0), line.start()
        named = re.match(r"\s*(\w+)\(\)\s*\{", text)
        if named and not text.rstrip().endswith("}"):
            function = named.group(1) + ": "
        elif text.startswith("}"):
            function = ""
        words = [w for w in SHELL_WORD.finditer(text) if not w.group(0).startswith("#") and w.group(0) != "\\"]
        commands = [w for w in words if not re.match(r"\w+=", w.group(0))]
        if not commands or any(w.group(0) in NOT_COMMANDS for w in words):
            continue
        where = function + commands[0].group(0).strip('"')
        for k, w in enumerate(words):
            word, a, b = w.group(0), at + w.start(), at + w.end()
            value = re.fullmatch(r"-D\w+=([^$`\s\"']+)", word) or (
                len(words) == 1 and re.fullmatch(r"\w+=([^$`\s\"']+)", word))
            if value:
                sites.field(a + value.start(1), b, where, (a, b))  # a setting of the build, or an assignment
            elif OPTION.fullmatch(word) and (k + 1 == len(words) or OPTION.fullmatch(words[k + 1].group(0))
                                             or words[k + 1].group(0) in (";", "|", "&", ">", "<", ")")):
                sites.option(a, b, where)
        if commands[0].group(0) == "umask" and len(commands) > 1:
            sites.field(at + commands[1].start(), at + commands[1].end(), where)


# ---------------------------------------------------------------------------
# The Python release tools: the literals of what they write, the lines of their tables

def python(source, sites):
    """At module level, where the tools keep what they write: each constant (string, number, True and
    False) of an assignment, and each line of a table that spans lines, one item a line."""
    starts = [0] + [m.end() for m in re.finditer(r"\n", source)]

    def offset(line, column):  # ast counts columns in UTF-8 bytes
        return starts[line - 1] + len(source[starts[line - 1]:].encode("utf-8")[:column].decode("utf-8"))

    for statement in ast.parse(source).body:
        if not isinstance(statement, (ast.Assign, ast.AnnAssign)):
            continue
        target = statement.targets[0] if isinstance(statement, ast.Assign) else statement.target
        where = ast.unparse(target)
        for node in ast.walk(statement.value):
            if isinstance(node, ast.Constant) and not isinstance(node.value, bytes):
                a, b = offset(node.lineno, node.col_offset), offset(node.end_lineno, node.end_col_offset)
                quoted = re.fullmatch(r"[rRuU]?('|\")(.*)\1", source[a:b], re.S)
                if quoted:
                    sites.field(a + 1 + (source[a] not in "'\""), b - 1, where)
                elif not isinstance(node.value, str):
                    sites.field(a, b, where)
            items = getattr(node, "elts", None) or getattr(node, "keys", None) or []
            if items and node.lineno != node.end_lineno:
                for item in items:
                    if item is None:
                        continue
                    last = node.values[node.keys.index(item)] if isinstance(node, ast.Dict) else item
                    a, b = offset(item.lineno, item.col_offset), offset(last.end_lineno, last.end_col_offset)
                    if source[b:b + 1] == ",":
                        sites.drop_lines(a, b + 1, where)


def sites_of(path, source, header_constants=()):
    """The sites of every mutant of a packaging source; header_constants: for the resource script, the
    constants of the headers it includes, in the order they are defined."""
    found = Sites(source)
    language = kind(path)
    if language == "rc":
        rc(source, found, neighbours_by_prefix(list(header_constants)))
    else:
        {"cmake": cmake, "xml": xml, "shell": shell, "python": python}[language](source, found)
    return found.found


def mutants(path, source, header_constants=()):
    """(operator, start, end, replacement, line, key) of every mutant of a packaging source. The key:
    the file, the operator, where the mutant is, and the literal, word or lines it changes, before and
    after; the second and later of identical keys numbered."""
    out, counts = [], {}
    for operator, start, end, replacement, where, (a, b) in sites_of(path, source, header_constants):
        before = " ".join(source[a:b].split())
        after = " ".join((source[a:start] + replacement + source[end:b]).split()) if operator != "drop" else ""
        base = f"{path}: {operator}: {where}: {before} => {after or '(nothing)'}"
        counts[base] = counts.get(base, 0) + 1
        key = base if counts[base] == 1 else f"{base} #{counts[base]}"
        out.append((operator, start, end, replacement, source.count("\n", 0, start) + 1, key))
    return out
