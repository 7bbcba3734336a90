"""Operators on conditions: a guard dropped with its body kept, and a character
predicate narrowed to the one character it most often means (`!is_blank(c)`
becomes `c != u' '`)."""

NAMES = ("guard", "predicate")

# Tokens around a call between which a comparison needs no parentheses.
OPEN_BEFORE = {"(", ",", "&&", "||", "?", ":", "=", "{", ";", "return", "!"}
OPEN_AFTER = {")", ",", "&&", "||", "?", ":", ";", "]", "}"}
SIMPLE = {".", "->", "::", "*", "[", "]", "(", ")"}


def mutants(a, source, knowledge, add):
    toks = a.tokens
    for statement, _, _ in a.statements():
        first = statement.first
        if statement.kind != "control" or toks[first].text != "if" or len(statement.children) != 1:
            continue  # an if with an else keeps its guard: dropping it runs both branches
        if toks[first + 1].text != "(" or first + 1 not in a.partner:
            continue  # if constexpr, if consteval: decided when compiling
        condition = toks[first + 2:a.partner[first + 1]]
        if any(u.kind == "punct" and u.text in (";", "=") for u in condition):
            continue  # the condition declares what the body uses
        body = statement.children[0]
        add("guard", toks[first].start, toks[body.first].start, [], toks[first].line)

    for k, t in enumerate(toks):
        literal = knowledge.predicates.get(t.text)
        if t.zone != "code" or t.kind != "id" or not literal or k + 1 >= len(toks) or toks[k + 1].text != "(":
            continue
        if k and toks[k - 1].text in (".", "->") or k + 1 not in a.partner:
            continue
        start = k
        while start >= 2 and toks[start - 1].text == "::" and toks[start - 2].kind == "id":
            start -= 2
        close = a.partner[k + 1]
        argument = toks[k + 2:close]
        if not argument or any(u.text == "," for u in argument):
            continue
        text = source[argument[0].start:argument[-1].end]
        if not all(u.kind in ("id", "num") or u.text in SIMPLE for u in argument):
            text = f"({text})"
        negated = start > 0 and toks[start - 1].text == "!" and toks[start - 1].kind == "punct"
        if negated:
            start -= 1
        before = toks[start - 1].text if start else ";"
        after = toks[close + 1].text if close + 1 < len(toks) else ";"
        comparison = f"{text} {'!=' if negated else '=='} {literal}"
        if before not in OPEN_BEFORE or after not in OPEN_AFTER:
            comparison = f"({comparison})"
        add("predicate", toks[start].start, toks[close].end, [comparison], t.line)
