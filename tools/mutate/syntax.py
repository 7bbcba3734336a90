"""Where in a file mutants may go, from clang's syntax tree: the tokens, the function bodies and
their statements, the initializers at namespace and class scope, and which tokens are operators."""

import bisect
import dataclasses

from . import ROOT
from .parse import Kind, cindex, tokens, translation_unit


@dataclasses.dataclass
class Token:
    kind: str  # id, num, str, chr, punct
    text: str
    start: int  # offsets in the text, in characters
    end: int
    line: int
    zone: str = ""  # "code" in a function body, "init" in an initializer at namespace or class scope
    operator: bool = False  # the operator of a binary expression, built in or overloaded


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
    returns: str  # the return type, "" for constructors
    name: str  # Class::name for a member
    body: Statement = None


FUNCTIONS = {Kind.FUNCTION_DECL, Kind.CXX_METHOD, Kind.CONSTRUCTOR, Kind.DESTRUCTOR, Kind.FUNCTION_TEMPLATE,
             Kind.CONVERSION_FUNCTION}
SCOPES = {Kind.TRANSLATION_UNIT, Kind.NAMESPACE, Kind.CLASS_DECL, Kind.STRUCT_DECL, Kind.UNION_DECL,
          Kind.CLASS_TEMPLATE, Kind.LINKAGE_SPEC}
LOOPS = {Kind.FOR_STMT: "for", Kind.CXX_FOR_RANGE_STMT: "for", Kind.WHILE_STMT: "while", Kind.SWITCH_STMT: "switch"}
SIMPLE = {Kind.DECL_STMT: "decl", Kind.RETURN_STMT: "return", Kind.BREAK_STMT: "break",
          Kind.CONTINUE_STMT: "continue", Kind.NULL_STMT: "empty", Kind.GOTO_STMT: "other",
          Kind.ASM_STMT: "other", Kind.CXX_THROW_EXPR: "other"}
TOKEN_KINDS = {cindex.TokenKind.KEYWORD: "id", cindex.TokenKind.IDENTIFIER: "id",
               cindex.TokenKind.PUNCTUATION: "punct"}


def _literal_kind(text):
    if text[0].isdigit() or text[0] == ".":
        return "num"
    return "chr" if text.lstrip("u8UL")[:1] == "'" else "str"


class Analysis:
    """Where in a file mutants may go: its tokens with their zones, function bodies and their statements."""

    def __init__(self, source, unit=None, path="f.cpp"):
        self.source = source
        self.unit = unit or translation_unit(path, source)
        self.file = str(ROOT / path)
        encoded = source.encode("utf-8")
        # Clang counts bytes; the text is characters.
        self._char = None if len(encoded) == len(source) else [k for k, c in enumerate(source) for _ in c.encode()]
        self.tokens, self._bytes = [], []  # and where each starts, in bytes
        for t in tokens(self.unit, path, len(encoded)):
            if t.location.file and t.location.file.name == self.file and t.kind != cindex.TokenKind.COMMENT:
                kind = TOKEN_KINDS.get(t.kind) or _literal_kind(t.spelling)
                self.tokens.append(Token(kind, t.spelling, self._at(t.extent.start.offset),
                                         self._at(t.extent.end.offset), t.location.line))
                self._bytes.append(t.extent.start.offset)
        self.partner = match_brackets(self.tokens)
        self.functions = []
        self.switch_labels = {}  # index of a switch body's { -> list of its case labels (first, last)
        self.initializers = []  # (first, last, the variable's name)
        self._scope(self.unit.cursor)
        for f in self.functions:
            for t in self.tokens[f.open + 1:f.close]:
                t.zone = "code"
        for first, last, _ in self.initializers:
            for t in self.tokens[first:last + 1]:
                t.zone = t.zone or "init"

    def _at(self, offset):
        return offset if self._char is None else (self._char[offset] if offset < len(self._char) else len(self.source))

    def index(self, offset):
        """The index of the first token at or after a byte offset."""
        return bisect.bisect_left(self._bytes, offset)

    def span(self, cursor):
        """(first, last) token indexes of a cursor's extent."""
        first = self.index(cursor.extent.start.offset)
        last = bisect.bisect_left(self._bytes, cursor.extent.end.offset) - 1
        return first, max(first, last)

    def _mine(self, cursor):
        return cursor.location.file is not None and cursor.location.file.name == self.file

    # Namespace and class scope: function bodies and initializers.
    def _scope(self, cursor):
        for child in cursor.get_children():
            if not self._mine(child):
                continue
            if child.kind in SCOPES:
                self._scope(child)
                continue
            if child.kind in FUNCTIONS:
                body = next((c for c in child.get_children() if c.kind == Kind.COMPOUND_STMT), None)
                if body is not None:
                    self._function(child, body)
            elif child.kind in (Kind.VAR_DECL, Kind.FIELD_DECL):
                self._initializer(child)
            self._operators(child)

    def _function(self, cursor, body):
        first, last = self.span(body)
        parent = cursor.semantic_parent
        member = parent is not None and parent.kind in (Kind.CLASS_DECL, Kind.STRUCT_DECL, Kind.CLASS_TEMPLATE)
        name = f"{parent.spelling}::{cursor.spelling}" if member else cursor.spelling
        returns = "" if cursor.kind in (Kind.CONSTRUCTOR, Kind.DESTRUCTOR) else cursor.result_type.spelling
        function = Function(first, last, returns, name)
        function.body = self._block(body, nested=False)
        self.functions.append(function)

    def _initializer(self, cursor):
        """What follows the declared name's "=", or the braces after it, up to the end of the declaration."""
        name = self.index(cursor.location.offset)
        _, last = self.span(cursor)
        after = name + 1
        while after <= last and self.tokens[after].text == "[":  # an array's bound
            after = self.partner.get(after, after) + 1
        if after <= last and self.tokens[after].text == "=":
            self.initializers.append((after + 1, last, cursor.spelling))
        elif after <= last and self.tokens[after].text == "{":
            self.initializers.append((after, self.partner.get(after, last), cursor.spelling))

    def _operators(self, cursor):
        """Marks the operator token of each binary expression under the cursor."""
        for node in cursor.walk_preorder():
            if node.kind in (Kind.BINARY_OPERATOR, Kind.COMPOUND_ASSIGNMENT_OPERATOR):
                children = list(node.get_children())
                if children:
                    k = self.index(children[0].extent.end.offset)
                    if k < len(self.tokens):
                        self.tokens[k].operator = True
            elif node.kind == Kind.CALL_EXPR and node.spelling.startswith("operator"):
                for child in node.get_children():
                    if child.spelling == node.spelling:
                        first, last = self.span(child)
                        if first == last:
                            self.tokens[first].operator = True

    # Function bodies: statements.
    def _block(self, cursor, nested):
        first, last = self.span(cursor)
        block = Statement("block", first, last, nested)
        for child in cursor.get_children():
            block.children += self._statements(child, nested)  # a function's own statements are not nested
        return block

    def _header_close(self, first):
        """The ')' that closes the parenthesis after the keyword at token `first` (if, for, while, switch)."""
        k = first + 1
        while self.tokens[k].text != "(":
            k += 1
        return self.partner[k]

    def _statements(self, cursor, nested, braceless=False):
        """The statements a cursor is: one, or for a case label the label and then its statement."""
        kind = cursor.kind
        if kind in (Kind.CASE_STMT, Kind.DEFAULT_STMT):
            sub = list(cursor.get_children())[-1]
            first = self.span(cursor)[0]
            colon = self.span(sub)[0] - 1
            return [Statement("label", first, colon, nested, braceless)] + self._statements(sub, nested)
        return [self._statement(cursor, nested, braceless)]

    def _statement(self, cursor, nested, braceless=False):
        kind = cursor.kind
        first, last = self.span(cursor)
        if kind == Kind.COMPOUND_STMT:
            block = self._block(cursor, nested=True)
            block.braceless = braceless
            return block
        children = list(cursor.get_children())
        if kind in LOOPS or kind == Kind.IF_STMT:
            close = self._header_close(first)
            bodies = [c for c in children if self.span(c)[0] > close]
            statement = Statement("control", first, last, nested, braceless)
            for number, body in enumerate(bodies if kind == Kind.IF_STMT else bodies[-1:]):
                child = self._statement(body, nested=True, braceless=True)
                child.role = LOOPS.get(kind, "") if number == 0 else ""
                statement.children.append(child)
                if kind == Kind.SWITCH_STMT and child.kind == "block":
                    self.switch_labels[child.first] = [(c.first, c.last) for c in child.children if c.kind == "label"]
            statement.last = statement.children[-1].last
            return statement
        if kind == Kind.DO_STMT:
            body = self._statement(children[0], nested=True, braceless=True)
            body.role = "do"
            return Statement("control", first, self._semicolon(last), nested, braceless, children=[body])
        if kind == Kind.CXX_TRY_STMT:
            statement = Statement("control", first, last, nested, braceless)
            statement.children.append(self._block(children[0], nested=True))
            for handler in children[1:]:
                statement.children.append(self._block(list(handler.get_children())[-1], nested=True))
            return statement
        simple = SIMPLE.get(kind, "expr")
        if kind == Kind.DECL_STMT and all(c.kind == Kind.STATIC_ASSERT for c in children):
            simple = "other"
        names = tuple(c.spelling for c in children if c.kind == Kind.VAR_DECL) if simple == "decl" else ()
        return Statement(simple, first, self._semicolon(last), nested, braceless, names=names)

    def _semicolon(self, last):
        """A simple statement's extent leaves out its ';'."""
        if self.tokens[last].text != ";" and last + 1 < len(self.tokens) and self.tokens[last + 1].text == ";":
            return last + 1
        return last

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

    def owner(self, index):
        """The function whose body holds a token, or the variable whose initializer does: its name."""
        for f in self.functions:
            if f.open < index < f.close:
                return f.name
        return next((name for first, last, name in self.initializers if first <= index <= last), "")


def match_brackets(tokens):
    """For each (, [ and { the index of its partner, and the other way round."""
    partner, stack = {}, []
    pairs = {")": "(", "]": "[", "}": "{"}
    for i, t in enumerate(tokens):
        if t.kind != "punct":
            continue
        if t.text in "([{":
            stack.append(i)
        elif t.text in pairs and stack and tokens[stack[-1]].text == pairs[t.text]:
            j = stack.pop()
            partner[i], partner[j] = j, i
    return partner
