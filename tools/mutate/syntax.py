"""Where in a file mutants may go: function bodies, their statements, initializers."""

import dataclasses

from .lexer import match_brackets, mark_templates, tokenize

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
