"""The commands and configuration snippets the guides under docs/ give, read out of them.

A guide marks a block it gives to be run or placed with a comment on the line
before it: <!-- snippet: NAME -->. The tests run that block as the guide writes
it, changing only what `substitute` names (a port of the test's own, a path).
"""
import os
import re

DOCS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs")


def snippet(guide, name):
    """The body of the fenced block that follows <!-- snippet: NAME --> in docs/GUIDE, without the
    indent of a block in a list item."""
    with open(os.path.join(DOCS, guide), encoding="utf-8") as f:
        text = f.read()
    found = re.search(r"^( *)<!-- snippet: %s -->\n\1```[^\n]*\n(.*?)^\1```" % re.escape(name), text, re.S | re.M)
    if not found:
        raise AssertionError(f"docs/{guide} has no snippet {name!r}")
    indent = found.group(1)
    return "".join(line[len(indent):] if line.startswith(indent) else line
                   for line in found.group(2).splitlines(keepends=True))


def table(guide, name):
    """{first cell: second cell, its backquotes taken off} of the table that follows
    <!-- snippet: NAME --> in docs/GUIDE, its header row left out."""
    with open(os.path.join(DOCS, guide), encoding="utf-8") as f:
        text = f.read()
    found = re.search(r"<!-- snippet: %s -->\n((?:\|[^\n]*\n)+)" % re.escape(name), text)
    if not found:
        raise AssertionError(f"docs/{guide} has no table {name!r}")
    rows = [[cell.strip() for cell in line.strip("|").split(" | ")] for line in found.group(1).splitlines()[2:]]
    return {row[0]: row[1].strip("`") for row in rows}


def substitute(text, replacements):
    """The text with each key replaced by its value; each key must occur exactly once,
    so a changed snippet fails loudly instead of running something else."""
    for old, new in replacements.items():
        if text.count(old) != 1:
            raise AssertionError(f"expected {old!r} once in {text!r}")
        text = text.replace(old, new)
    return text
